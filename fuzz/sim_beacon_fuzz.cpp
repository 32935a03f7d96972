// The simulated beacon against any bytes from the robot, fed in two pieces, and any
// control line. Checked: the captured frames, joined, are exactly the bytes taken and
// whatever is left waits as the start of an unfinished frame; each answer is one
// well-formed host read answer (53 or 13 bytes) to a register read among the captures;
// and a refused control line neither changes the beacon nor sends a byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocols/mb_frame.h"
#include "sim/robot/sim_beacon.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

size_t registerReads(const qxsim::SimBeacon& b) {
  size_t n = 0;
  for (const qxsim::BeaconCapture& c : b.captures())
    if (c.bytes.size() == 8 && c.bytes[0] == 0xFF && c.bytes[1] == MBF_READ && mb_frame_crc_ok(c.bytes.data(), 8)) n++;
  return n;
}

void checkAnswers(const qxsim::BeaconBytes& answers, size_t reads) {
  size_t at = 0, count = 0;
  while (at < answers.size()) {
    require(answers.size() - at >= 13);
    const size_t size = answers[at + 2] + 5u;
    require((size == 53 || size == 13) && at + size <= answers.size());
    require(mb_frame_crc_ok(answers.data() + at, static_cast<uint16_t>(size)));
    at += size;
    count++;
  }
  require(count <= reads);
}

void checkReceive(const uint8_t* data, size_t size) {
  qxsim::SimBeacon b;
  const size_t cut = size / 2;
  qxsim::BeaconBytes answers = b.receive(data, cut, 1.0);
  const qxsim::BeaconBytes more = b.receive(data + cut, size - cut, 2.0);
  answers.insert(answers.end(), more.begin(), more.end());
  qxsim::BeaconBytes joined;
  for (const qxsim::BeaconCapture& c : b.captures()) {
    require(!c.bytes.empty());
    joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
  }
  require(joined.size() <= size && std::equal(joined.begin(), joined.end(), data));
  const size_t left = size - joined.size();
  if (left > 0) {
    const size_t len = qxsim::robotFrameLength(data + joined.size(), left);
    require(len == 0 || len > left);
  }
  checkAnswers(answers, registerReads(b));
}

void checkControl(const uint8_t* data, size_t size) {
  qxsim::SimBeacon b;
  b.setRadio({12, true, 4, 36});
  const std::string line(reinterpret_cast<const char*>(data), size);
  qxsim::BeaconBytes out;
  const std::string answer = b.execute(line, 1.0, &out);
  require(answer == "ok\n" || answer.rfind("error ", 0) == 0 || answer.find("\nok\n") != std::string::npos);
  if (answer.rfind("error ", 0) != 0) return;
  require(out.empty());
  require(b.untilDue(1.0) < 0);
  qxsim::SimBeacon fresh;
  fresh.setRadio({12, true, 4, 36});
  require(b.positionFrame(1.0) == fresh.positionFrame(1.0));
  require(b.answer(0x0102) == fresh.answer(0x0102) && b.answer(0x1201) == fresh.answer(0x1201));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses: robot bytes or one control line.
  if (data[0] & 1)
    checkReceive(data + 1, size - 1);
  else
    checkControl(data + 1, size - 1);
  return 0;
}
