// The simulated host application: sends one request over a road and collects the
// answers that come back on it (the modem's own, and device answers the motherboard
// relays), waiting up to a time-out.
#pragma once

#include <vector>

#include "sim/host/host_transport.h"

namespace qxsim {

class SimHost {
 public:
  explicit SimHost(HostTransport& transport) : transport_(transport) {}

  // Sends request and waits until `want` answers arrived on its road or timeoutSec
  // passed (want 0: collect for the whole time-out). False when the road refused it.
  bool request(uint8_t road, const Bytes& extra, const Bytes& request, size_t want, double timeoutSec,
               std::vector<HostAnswer>* answers);

 private:
  HostTransport& transport_;
};

}  // namespace qxsim
