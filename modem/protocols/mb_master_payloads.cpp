// Write answers, user payloads, internal payloads and the IMU block they carry.
#include <cstring>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_serial.h"
#include "protocols/user_payload.h"
#include "router/router.h"

namespace {

// Applies what follows from an acknowledged write, passes user payloads on and unpacks IMU blocks.
// A write answer is told apart by the awaited register code, and its effects come from globals
// such as radioModifiedOptions, commandType and addressForChange, which must still hold the
// request's values. An IMU block goes from the internal payload handler to get_imu_telemetry_data,
// where bits of controlSettings[7] choose the raw or fused table and name the parts present. The
// result is built in the shared IMUDataForStream, sent, and then copied to the cache.
constexpr uint8_t RADIO_OPT_REMOVE_FROM_NET = 0x08, RADIO_OPT_REMOVE_AFTER = 0x02, CTRL_REMOVE_AFTER = 0x01;
constexpr uint8_t SUB_IMU = 5, SUB_ULTOMAP_CONFIRM = 7;
constexpr uint8_t RAW_FLAGS = 7, FUSED_FLAGS = 15;
constexpr uint8_t RAW_FLAGS_AT = 18, FUSED_FLAGS_AT = 32;  // after the values

void radioParamsWritten(uint8_t sender) {
  if (radioModifiedOptions & RADIO_OPT_REMOVE_FROM_NET) {
    // The bit is cleared as it is acted on, so a later answer does not repeat the removal.
    radioModifiedOptions &= static_cast<uint8_t>(~RADIO_OPT_REMOVE_FROM_NET);
    router.removeDevice(sender, removeFromNet);
    addModemLockTimeout = getCurrentTimeSec() + MB_ADDRESS_CHANGE_LOCK_SEC;
  }
  // Looked up only after the possible removal above, so no pointer from before it is used.
  Device* dev = router.findDevice(sender);
  // The new address must be free and a device address (not the modem's 0, not 255).
  const uint8_t to = addressForChange;
  if (commandType == 1 && dev && to != 0 && to != MB_NO_ADDRESS && !router.findDevice(to)) {
    router.replaceSubmapDevice(sender, to);
    // The list entry is removed by the old address, so this comes before the record takes the new
    // one and is added again.
    router.devicesList.remove(sender);
    dev->address = to;
    router.devicesList.add(dev);
    router.mapSaveDelay1Sec();
  }
  if (radioModifiedOptions & RADIO_OPT_REMOVE_AFTER) {
    radioModifiedOptions &= static_cast<uint8_t>(~RADIO_OPT_REMOVE_AFTER);
    removeDeviceAfterExchange = sender;
  }
}

// Copies n bytes of the block when they are present; false when the block is short.
struct ImuReader {
  const uint8_t* src;
  uint16_t avail;
  uint16_t pos = 0;
  bool take(uint8_t* dst, uint16_t n) {
    // The sum is an int and cannot wrap at 16 bits; a refused take leaves pos and dst untouched.
    if (pos + n > avail) return false;
    std::memcpy(dst, src + pos, n);
    pos = static_cast<uint16_t>(pos + n);
    return true;
  }
};

struct ImuPart {
  uint8_t control;  // bit in controlSettings[7]
  uint8_t offset;   // in the record's data
  uint8_t size;
  uint8_t flag;     // missing-flag bit cleared when present
  bool keepFlagForDsp;
};

// Offsets are fixed in the record but parts are packed in the block. With control 0xA0 only the
// second raw part is sent: block bytes 0-5 land at record offset 6, and the flags go from 7 to 5.
constexpr ImuPart RAW_PARTS[] = {{0x10, 0, 6, 0x01, false}, {0x20, 6, 6, 0x02, false}, {0x40, 12, 6, 0x04, true}};
constexpr ImuPart FUSED_PARTS[] = {
    {0x01, 0, 12, 0x01, true}, {0x02, 12, 8, 0x02, false}, {0x04, 20, 6, 0x04, true}, {0x08, 26, 6, 0x08, true}};

// Returns false when the block ends before a part it announces.
template <size_t N>
bool takeParts(const ImuPart (&parts)[N], Device* dev, ImuReader& r, uint8_t* flags) {
  uint8_t* data = IMUDataForStream.data;
  const uint8_t control = dev->controlSettings[7];
  const bool raw = control & 0x80;
  for (const ImuPart& p : parts) {
    // A part not announced takes no bytes, stays zero and keeps its missing-flag bit.
    if (!(control & p.control)) continue;
    uint8_t scratch[12];
    // The inverse system leaves the compass out of the record; its bytes are skipped.
    const bool skipped = raw && p.control == 0x40 && isInverseSystem();
    if (!r.take(skipped ? scratch : data + p.offset, p.size)) return false;
    if (raw && p.control == 0x40 && dev->isDSP()) continue;
    if (!raw && p.keepFlagForDsp && dev->isDSP()) continue;
    *flags &= static_cast<uint8_t>(~p.flag);
  }
  return true;
}

}  // namespace

void mb_master_apply_write_answer(const MbAnswer& a, uint16_t awaited) {
  switch (awaited) {
    case 0x0101: radioParamsWritten(a.sender); break;
    case 0x1201:
      if (radioModifiedOptions & CTRL_REMOVE_AFTER) removeDeviceAfterExchange = a.sender;
      break;
    case 0xFA00: {
      Device* dev = router.findDevice(a.sender);
      if (dev && a.holds(4, 2)) dev->device_com.mb_reserved_field_dev = static_cast<uint16_t>(a.frame[4] | (a.frame[5] << 8));
      break;
    }
    default: break;
  }
}

int get_imu_telemetry_data(Device* dev, const uint8_t* bytes, uint16_t avail) {
  // Cleared first because absent parts are not written and would otherwise show the previous
  // device's values.
  std::memset(&IMUDataForStream, 0, sizeof(IMUDataForStream));
  const bool raw = dev->controlSettings[7] & 0x80;
  uint8_t* flags = IMUDataForStream.data + (raw ? RAW_FLAGS_AT : FUSED_FLAGS_AT);
  *flags = raw ? RAW_FLAGS : FUSED_FLAGS;
  ImuReader r{bytes, avail};
  const bool whole = raw ? takeParts(RAW_PARTS, dev, r, flags) : takeParts(FUSED_PARTS, dev, r, flags);
  if (!whole) {
    std::memset(&IMUDataForStream, 0, sizeof(IMUDataForStream));
    return -1;
  }
  // No part was announced: nothing is sent, yet the caller still counts the payload as processed.
  if (r.pos == 0) return 0;
  IMUDataForStream.address = dev->address;
  IMUDataForStream.isRaw = raw ? 1 : 0;
  IMUDataForStream.timestamp = static_cast<uint32_t>(getTimeFromStart() * 1000.0);
  serialSendIMUFrame();
  if (StreamIMUData* cached = router.addImuDataCache()) *cached = IMUDataForStream;
  return r.pos;
}

uint8_t mb_master_process_user_payload(const MbAnswer& a) {
  // The length byte must be known to be present before it is used to check the payload behind it.
  if (!a.holds(3, 1) || !a.holds(4, a.frame[3])) return MBA_REFUSED;
  userPayloadWriteBuffer(a.sender, a.frame[3], a.frame + 4);
  return MBA_PROCESSED;
}

uint8_t mb_master_process_internal_payload(const MbAnswer& a) {
  if (!a.holds(2, 1)) return MBA_REFUSED;
  Device* dev = router.findDevice(a.sender);
  // A confirmation from an unknown sender falls through to the next test and is answered as
  // processed, like other subcodes that are not handled.
  if (dev && a.frame[2] == SUB_ULTOMAP_CONFIRM) return mb_master_process_ultomap_confirmation(a, dev);
  if (a.frame[2] != SUB_IMU) return MBA_PROCESSED;
  // The test keeps the unsigned subtraction from wrapping; with 0 bytes available, the first
  // announced part makes the block refused.
  const uint16_t avail = a.size > MB_CRC_SIZE + 4 ? static_cast<uint16_t>(a.size - MB_CRC_SIZE - 4) : 0;
  if (!dev || get_imu_telemetry_data(dev, a.frame + 4, avail) < 0) return MBA_REFUSED;
  return MBA_PROCESSED;
}
