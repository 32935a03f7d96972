// The simulator's control-line interpreter against any text. Checked: every answer
// ends with "ok" or is one "error <why>" line; a refused command changes nothing the
// board holds (queued items, status word, captures; its log may note why); "quit" and only
// "quit" asks to stop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_clock.h"
#include "sim/mboard/sim_control.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a refused command must leave as it was.
struct Snapshot {
  size_t queued;
  uint32_t status;
  size_t requests;
  uint8_t state;
  bool operator==(const Snapshot& o) const {
    return queued == o.queued && status == o.status && requests == o.requests && state == o.state;
  }
};

Snapshot snapshot(qxsim::SimMotherboard& mb) {
  return {mb.queuedItems(), mb.statusWord(), mb.requests().size(), mb.protocolState()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The board's clock stands still: its UART-busy bit follows time, and a refused
  // command must be judged on what it did, not on a busy period running out meanwhile.
  fuzzStillClock(1000);
  qxsim::SimMotherboard mb;
  mb.injectTimeout(3);  // something to keep or lose
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int lines = 0; lines < 32 && start <= text.size(); lines++) {
    size_t eol = text.find('\n', start);
    std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
    start = eol == std::string::npos ? text.size() + 1 : eol + 1;
    Snapshot before = snapshot(mb);
    bool quit = false;
    std::string answer = qxsim::simControlExecute(mb, line, &quit);
    bool refused = answer.rfind("error ", 0) == 0;
    require(refused ? endsWith(answer, "\n") && answer.find('\n') == answer.size() - 1
                    : answer == "ok\n" || endsWith(answer, "\nok\n"));
    if (refused) require(snapshot(mb) == before && !quit);
    if (quit) require(line.find("quit") != std::string::npos);
  }
  return 0;
}
