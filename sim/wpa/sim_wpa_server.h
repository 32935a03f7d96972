// Serves a simulated wpa_supplicant on its control socket (a Unix datagram socket at
// the path a client opens) and a text control socket (sim_wpa_supplicant.h) from the
// caller's loop. In-process tests reach the peer through the platform's control hook.
#pragma once

#include <string>
#include <vector>

#include "sim/wpa/sim_wpa_supplicant.h"

namespace qxsim {

class SimWpaServer {
 public:
  SimWpaServer() = default;
  ~SimWpaServer();
  SimWpaServer(const SimWpaServer&) = delete;
  SimWpaServer& operator=(const SimWpaServer&) = delete;

  // Creates the socket folder if needed and binds both sockets (control may be empty).
  bool start(const std::string& ctrlSocket, const std::string& controlSocket);
  void serveOnce(int timeoutMs);
  bool quitRequested() const { return quit_; }
  SimWpaSupplicant& peer() { return peer_; }

 private:
  void serveRequest();
  void serveControlClient(size_t i);

  SimWpaSupplicant peer_;
  int ctrlFd_ = -1;
  int ctlListen_ = -1;
  struct Client {
    int fd;
    std::string pending;
  };
  std::vector<Client> clients_;
  std::string ctrlPath_, ctlPath_;
  bool quit_ = false;
};

}  // namespace qxsim
