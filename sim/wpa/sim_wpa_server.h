// Serves a simulated wpa_supplicant on its control socket (a Unix datagram socket at
// the path a client opens) and a text control socket (sim_wpa_supplicant.h), either
// from a caller's loop or on a thread of its own for in-process tests.
#pragma once

#include <atomic>
#include <string>
#include <thread>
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
  // Serves on a thread until the object goes.
  void runInBackground();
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
  std::atomic<bool> quit_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qxsim
