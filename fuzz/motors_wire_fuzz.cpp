// The motors line's frame decoder and the simulated motors board against any bytes.
// Checked: every frame taken is a slice of the input that encodes back to itself, the
// decoder never grows the stream, and the board answers every request it takes with
// exactly one well-formed answer frame whose payload fits the library's 64-byte buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/robot/motors_wire.h"
#include "sim/robot/sim_motors_board.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

size_t takeAll(const uint8_t* data, size_t size, uint8_t start) {
  std::vector<uint8_t> stream(data, data + size);
  std::vector<uint8_t> input = stream;
  size_t frames = 0;
  qxsim::MotorsWireFrame f;
  while (qxsim::motorsWireTake(stream, start, f)) {
    require(f.start == start && f.payload.size() <= qxsim::MOTORS_WIRE_MAX_PAYLOAD);
    std::vector<uint8_t> again = qxsim::motorsWireEncode(f);
    require(std::search(input.begin(), input.end(), again.begin(), again.end()) != input.end());
    frames++;
  }
  require(stream.size() <= size);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t requests = takeAll(data, size, qxsim::MOTORS_WIRE_REQUEST);
  takeAll(data, size, qxsim::MOTORS_WIRE_ANSWER);
  qxsim::SimMotorsBoard board;
  std::vector<uint8_t> answers = board.receive(data, size);
  size_t taken = 0;
  qxsim::MotorsWireFrame f;
  while (qxsim::motorsWireTake(answers, qxsim::MOTORS_WIRE_ANSWER, f)) {
    require(f.status <= 1 && f.payload.size() <= 64);
    taken++;
  }
  require(answers.empty() && taken == requests && board.captures().size() == requests);
  return 0;
}
