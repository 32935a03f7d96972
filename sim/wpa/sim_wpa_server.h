// Serves a simulated wpa_supplicant on its control socket (a Unix datagram socket at
// the path a client opens) and a text control socket (sim_wpa_supplicant.h) from the
// caller's loop. In-process tests reach the peer through the platform's control hook.
#pragma once

#include <string>
#include <vector>

#include "sim/common/sim_control_socket.h"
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

  SimWpaSupplicant peer_;
  int ctrlFd_ = -1;
  SimControlSocket control_;
  bool controlOpen_ = false;
  std::string ctrlPath_;
  bool quit_ = false;
};

}  // namespace qxsim
