// The simulated ulto master against any control text and any packets from its modems.
// Input: byte 0 bit 0 chooses: control lines (the rest as text), or packets [cmd][n][n
// bytes] handed to the master as board 0 received them (a live-map fetch and a file
// send to board 0 are under way). Checked: every control answer ends with "ok" or is one
// "error" line and a refused line queues nothing on either board; a fetched live map is
// never longer than the largest size a packet announced; acknowledged items never
// exceed the items of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_clock.h"
#include "sim/ulto/sim_ulto_master.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void controlLines(qxsim::SimUltoMaster& master, qxsim::SimMotherboard* boards, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const size_t before = boards[0].queuedItems() + boards[1].queuedItems();
    bool quit = false;
    const std::string answer = master.control(line, &quit);
    const bool refused = answer.rfind("error", 0) == 0;
    require(endsWith(answer, "ok\n") || (refused && answer.find('\n') == answer.size() - 1));
    if (refused) require(boards[0].queuedItems() + boards[1].queuedItems() == before);
  }
}

void packets(qxsim::SimUltoMaster& master, qxsim::SimMotherboard& board, const uint8_t* data, size_t size) {
  master.fetchLiveMap(0, 3, 1000.0);
  master.sendFile(0, 2, qxsim::Bytes(250, 7), 1000.0);
  uint32_t largest = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    qxsim::SimRequest rq;
    rq.time = 1000.0;
    rq.cmd = data[at];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    rq.payload.assign(data + at + 2, data + at + 2 + n);
    at += 2 + n;
    // [size][code lo][code hi][cpu id 3][file id 2][file size 4]...
    if (rq.payload.size() >= 12) {
      const uint8_t* s = &rq.payload[8];
      largest = std::max(largest, static_cast<uint32_t>(s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24));
    }
    board.world()->onRequest(board, rq);
  }
  require(!master.fetchDone(0) || master.fetched(0).size() <= largest);
  size_t acked = 0, total = 0, resent = 0;
  master.sendProgress(0, &acked, &total, &resent);
  require(acked <= total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzStillClock(1000);
  if (size < 1 || size > 8192) return 0;
  qxsim::SimMotherboard boards[2];
  qxsim::SimUltoMaster master;
  master.addModem(&boards[0], 0xA10001);
  master.addModem(&boards[1], 0xA20002);
  if (data[0] & 1)
    packets(master, boards[0], data + 1, size - 1);
  else
    controlLines(master, boards, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
