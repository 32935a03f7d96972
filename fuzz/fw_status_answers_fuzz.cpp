// Function-119 answers (a device's blocks mask) from listed and unknown senders: the
// input is [sender pick][flags][payload...]; the frame [sender][119][payload][CRC] is
// copied to a buffer of exactly its size. Flags bit 0 spoils the CRC, bit 1 sets the
// error bit of the function code. Checked: the result is one of the codes; no device is
// added or removed; only a processed answer of a listed sender changes a mask, and then
// exactly that sender's, to payload bytes 2-5; a refused or unknown one changes none.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr uint8_t kListed[] = {5, 6, 7};
constexpr uint8_t kSenders[] = {5, 6, 7, 40, 0, 255};
constexpr uint8_t kFlagBadCrc = 0x01, kFlagErrorBit = 0x02;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  for (uint8_t a : kListed) router.addDevice(a, amActiveVisible, nullptr)->version.device_type = 22;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  saveable_data_cflash.mode_saveable.protocol_flags = 1;
  if (size < 2 || size > 64) return 0;
  setUp();
  mb_master_answers_init();
  const uint8_t pick = data[0];
  const uint8_t sender = pick < 2 * sizeof kSenders ? kSenders[pick % sizeof kSenders] : pick;
  std::vector<uint8_t> frame = {sender, static_cast<uint8_t>(119 | ((data[1] & kFlagErrorBit) ? 0x80 : 0))};
  frame.insert(frame.end(), data + 2, data + size);
  const uint16_t crc = calc_crc16(frame.data(), static_cast<uint16_t>(frame.size()));
  frame.push_back(static_cast<uint8_t>(crc ^ ((data[1] & kFlagBadCrc) ? 0x5A : 0)));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  uint32_t masks[sizeof kListed];
  for (size_t i = 0; i < sizeof kListed; ++i) {
    Device* d = router.findDevice(kListed[i]);
    require(d != nullptr);
    d->transmitPacketBlocksMask = 0xA5A5A5A5u;
    masks[i] = d->transmitPacketBlocksMask;
  }
  const uint8_t count = router.getDevicesCount();

  const uint8_t r = mb_master_process_frame(frame.data(), static_cast<uint16_t>(frame.size()));
  require(r <= MBA_REFUSED || r == MBA_DEVICE_ERROR || r == MBA_ANNOUNCEMENT);
  require(router.getDevicesCount() == count);
  for (size_t i = 0; i < sizeof kListed; ++i) {
    const Device* d = router.findDevice(kListed[i]);
    require(d != nullptr);
    const bool mine = r == MBA_PROCESSED && kListed[i] == sender;
    if (!mine) {
      require(d->transmitPacketBlocksMask == masks[i]);
      continue;
    }
    require(frame.size() >= 10);
    require(d->transmitPacketBlocksMask == le32(&frame[4]));
  }
  return 0;
}
