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
  // Adds the answers that arrive on road within seconds to *answers.
  void collect(uint8_t road, double seconds, std::vector<HostAnswer>* answers);

 private:
  // Collects on road until `want` answers are in *answers (0: never) or seconds passed.
  void collectUntil(uint8_t road, size_t want, double seconds, std::vector<HostAnswer>* answers);

  HostTransport& transport_;
};

}  // namespace qxsim
