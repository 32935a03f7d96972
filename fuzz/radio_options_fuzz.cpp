// The radio parameter option walk against any block. Checked: the walk stays inside
// the block and stops on an item boundary; the modem's walk and the simulated device's
// own reading agree on the new address and the channel; the write is refused, with the
// frame left as it was, exactly when the block names address 0 or 255, and otherwise
// carries the block unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocols/mb_master_frames.h"
#include "sim/radio/sim_radio_frame.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Bytes of whole items from the start: the walk's own rule, restated.
size_t wholeItems(const std::vector<uint8_t>& b) {
  size_t at = 0;
  while (at < b.size() && b[at] < 16) {
    const size_t n = b[at] == 1 || b[at] == 8 ? 3 : b[at] == 7 ? 4 : 2;
    if (at + n > b.size()) break;
    at += n;
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MB_WRITE_DATA_MAX) return 0;
  const std::vector<uint8_t> block(data, data + size);
  const uint8_t n = static_cast<uint8_t>(size);
  const MbRadioOptions o = mb_master_walk_radio_options(block.data(), n);
  require(o.walked <= size && o.walked == wholeItems(block));
  const qxsim::SimRadioOptionChange device = qxsim::simReadRadioOptions(block);
  require(device.newAddress == (o.newAddress ? o.address : -1));
  require(device.channel == (o.channel ? o.channelNumber : -1));

  MbMasterFrame f;
  std::memset(f.bytes, 0xA5, sizeof f.bytes);
  f.length = 0x33;
  const MbMasterFrame before = f;
  const bool refused = o.newAddress && (o.address == 0 || o.address == 255);
  const bool built = mb_master_build_radio_params(&f, 5, 1, block.data(), n);
  require(built != refused);
  if (!built) {
    require(std::memcmp(f.bytes, before.bytes, sizeof f.bytes) == 0 && f.length == before.length);
    return 0;
  }
  require(f.length == size + 7 && f.bytes[6] == size);
  require(size == 0 || std::memcmp(f.bytes + 7, block.data(), size) == 0);
  for (size_t i = 7 + size; i < MB_FRAME_SIZE; i++) require(f.bytes[i] == 0);
  return 0;
}
