// The LAN around an orbinode end-to-end run: the simulated wpa_supplicant bringing the
// network up on loopback, the stream listener, and the stream options that open the
// UDP API on a free port. Host only: it forks.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "sim/host/host_udp.h"
#include "support/udp_peer.h"
#include "support/wpasim_process.h"

namespace qxtest {

class LanModem {
 public:
  // Writes the network and stream options under folder/root and starts the daemon;
  // false when something failed. Call before the modem starts.
  bool prepare(const std::string& folder) {
    if (!listener.ok() || !wpa.start(folder)) return false;
    for (const char* d : {"/root", "/root/boot", "/root/etc"}) mkdir((folder + d).c_str(), 0755);
    std::ofstream(folder + "/root/boot/network_options")
        << "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\nwifi_timeout=5\n";
    apiPort = freeUdpPort();
    std::ofstream(folder + "/root/boot/stream_options")
        << "udp_destination_ip=127.0.0.1\nudp_destination_port=" << listener.port() << "\nudp_api_port=" << apiPort
        << "\n";
    return apiPort != 0 && wpa.ok("set ip 127.0.0.1");
  }

  qxsim::UdpEndpoint listener;
  WpasimProcess wpa;
  uint16_t apiPort = 0;
};

}  // namespace qxtest
