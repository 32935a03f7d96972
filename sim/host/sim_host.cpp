/*
 * Sends a request through a HostTransport and polls it for answers until enough have come or the
 * time is up.
 */
#include "sim/host/sim_host.h"

#include <chrono>

namespace qxsim {

bool SimHost::request(uint8_t road, const Bytes& extra, const Bytes& rq, size_t want, double timeoutSec,
                      std::vector<HostAnswer>* answers) {
  answers->clear();
  transport_.take();  // what came before this request is not its answer
  if (!transport_.send(road, extra, rq)) return false;
  collectUntil(road, want, timeoutSec, answers);
  return true;
}

void SimHost::collect(uint8_t road, double seconds, std::vector<HostAnswer>* answers) {
  collectUntil(road, 0, seconds, answers);
}

void SimHost::collectUntil(uint8_t road, size_t want, double seconds, std::vector<HostAnswer>* answers) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Collecting before looking at the clock gives even a zero time-out one collection. Answers
    // from other roads are dropped here, not kept for a later call.
    for (HostAnswer& a : transport_.take())
      if (a.road == road) answers->push_back(std::move(a));
    if (want && answers->size() >= want) return;
    if (Clock::now() >= end) return;
    transport_.idle();
  }
}

}  // namespace qxsim
