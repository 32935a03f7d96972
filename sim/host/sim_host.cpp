#include "sim/host/sim_host.h"

#include <chrono>

namespace qxsim {

bool SimHost::request(uint8_t road, const Bytes& extra, const Bytes& rq, size_t want, double timeoutSec,
                      std::vector<HostAnswer>* answers) {
  answers->clear();
  transport_.take();  // what came before this request is not its answer
  if (!transport_.send(road, extra, rq)) return false;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(timeoutSec);
  for (;;) {
    for (HostAnswer& a : transport_.take())
      if (a.road == road) answers->push_back(std::move(a));
    if (want && answers->size() >= want) return true;
    if (Clock::now() >= end) return true;
    transport_.idle();
  }
}

}  // namespace qxsim
