// The simulated host on the LAN as a peer with a text control socket: it sends UDP API
// requests from any loopback address with the index it is told, keeps every reply that
// comes back (index, sender byte, source port, answer) and, once told to listen, every
// stream datagram, decoded. Control lines (answers end in "ok" or "error <why>"):
//   send <index> <from address> <hex>      the request frame, its CRC appended
//   raw <from address> <hex>               a whole datagram as given
//   replies [after]                        "<seq> <from> index <i> sender <s> port <p>: <hex>"
//   listen <port>                          stream datagrams arriving there are kept
//   streams [after]                        "<seq> <decoded datagram>"
//   clear | quit
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/common/sim_control_socket.h"
#include "sim/host/host_udp.h"

namespace qxsim {

class SimUdpHost {
 public:
  SimUdpHost(const std::string& modemAddress, uint16_t apiPort);

  std::string control(const std::string& line, bool* quit);
  // Takes in every reply and stream datagram that has arrived.
  void collect();

  struct Reply {
    uint32_t seq;
    std::string from;  // the host address it answered
    HostAnswer answer;
  };
  const std::vector<Reply>& replies() const { return replies_; }

 private:
  UdpEndpoint* sender(const std::string& address);
  std::string send(const std::vector<std::string>& w, bool withCrc);
  std::string listen(const std::vector<std::string>& w);
  std::string list(const std::vector<std::string>& w, bool streams) const;
  void take(const std::string& from, const UdpEndpoint& socket);

  std::string modem_;
  uint16_t apiPort_;
  std::map<std::string, std::unique_ptr<UdpEndpoint>> senders_;
  std::unique_ptr<UdpEndpoint> listener_;
  std::vector<Reply> replies_;
  std::vector<std::pair<uint32_t, std::string>> streams_;
  uint32_t seq_ = 0;
};

// qx_hostsim's server: the peer for the API at "<address>:<port>" and its control socket.
class SimUdpHostServer {
 public:
  bool start(const std::string& modemApi, const std::string& controlSocket);
  void serveOnce(int timeoutMs);
  bool quitRequested() const { return quit_; }
  SimUdpHost* peer() { return peer_.get(); }

 private:
  std::unique_ptr<SimUdpHost> peer_;
  SimControlSocket control_;
  bool controlOpen_ = false;
  bool quit_ = false;
};

}  // namespace qxsim
