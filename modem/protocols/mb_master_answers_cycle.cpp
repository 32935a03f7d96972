// Answers of the non-inverse measurement cycle's transmitter: its answer to the time
// reset (function 81) and the position a mobile beacon with its own position source
// reports (function 102). Each size is checked before a byte is read.
#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_cycle.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/router_nia.h"
#include "router/router_output.h"

namespace {

constexpr uint8_t TR_FLAGS_AT = 2, TR_ANSWER_FLAGS_AT = 3, TR_TELEMETRY_AT = 4, TR_MODE_AT = 12, TR_BLOCKS_AT = 13;
constexpr uint8_t TR_FLAG_PLAIN = 0x01, TR_FLAG_BEACONS_PACK = 0x02;
constexpr uint8_t TR_MODE_ANGLE = 0x01, TR_MODE_IMU = 0x02;
constexpr uint8_t ANGLE_BLOCK_SIZE = 6, ANGLE_VALUE_AT = 4;
constexpr uint8_t PAIR_TYPE_ANGLE = 1;
constexpr uint16_t IMU_POS_SIZE = 18;
constexpr uint8_t IMU_POS_SOURCE_AT = 2, IMU_POS_SOURCE_OWN = 1;

// The angle block of a mobile beacon that is one of a pair of type 1 sets its angle.
void takeAngleBlock(const Device* dev, const uint8_t* block) {
  if (!dev->isNimbet()) return;
  BeaconsCombination* comb = beaconsCombinations.findCombination(dev->address);
  if (!comb || comb->combTypeId != PAIR_TYPE_ANGLE) return;
  comb->angleFromBeacon = static_cast<uint16_t>(block[ANGLE_VALUE_AT] | (block[ANGLE_VALUE_AT + 1] << 8));
}

// The telemetry part of the answer: checked whole before the device changes.
bool takeTelemetry(Device* dev, const MbAnswer& a) {
  if (!a.holds(TR_ANSWER_FLAGS_AT, TR_MODE_AT + 1 - TR_ANSWER_FLAGS_AT)) return false;
  const uint8_t mode = a.frame[TR_MODE_AT];
  uint16_t at = TR_BLOCKS_AT;
  if ((mode & TR_MODE_ANGLE) && !a.holds(at, ANGLE_BLOCK_SIZE)) return false;
  const uint16_t imuAt = (mode & TR_MODE_ANGLE) ? at + ANGLE_BLOCK_SIZE : at;
  const uint16_t avail = static_cast<uint16_t>(a.size - MB_CRC_SIZE - imuAt);
  // The IMU block goes first: one that runs past the frame is refused before the
  // device changes (its reader only reads the device).
  if ((mode & TR_MODE_IMU) && get_imu_telemetry_data(dev, a.frame + imuAt, avail) < 0) return false;
  time_reset_process_answer_nia(dev);
  dev->beaconShortTelemetry.timeResetAnswerFlags = a.frame[TR_ANSWER_FLAGS_AT];
  get_short_telemetry_data(dev, a.frame + TR_TELEMETRY_AT);
  if (mode & TR_MODE_ANGLE) takeAngleBlock(dev, a.frame + at);
  return true;
}

}  // namespace

uint8_t mb_master_process_time_reset_answer_nia(const MbAnswer& a) {
  if (isInverseSystem()) return MBA_NOT_APPLICABLE;
  if (!a.holds(TR_FLAGS_AT, 1)) return MBA_REFUSED;
  Device* dev = router.findDevice(a.sender);
  if (!dev) return MBA_NOT_LISTED;
  const uint8_t flags = a.frame[TR_FLAGS_AT];
  if (flags & TR_FLAG_BEACONS_PACK) {
    router_output_beacons_coord_send_prepare_nia();
  } else if (!(flags & TR_FLAG_PLAIN)) {
    if (!takeTelemetry(dev, a)) return MBA_REFUSED;
    if (!router.is_MFNIA_Active()) clear_router_num_ranges_was_read_nia();
    router.updatePrevCycleNimbet(false);
  }
  // The oscilloscope reads the range only once the cycle's transmitter has answered; a
  // refused answer is not one.
  mb_master_set_oscill_tx_answered(true);
  return MBA_PROCESSED;
}

uint8_t mb_master_process_imu_pos_answer(const MbAnswer& a) {
  if (a.size != IMU_POS_SIZE || a.frame[IMU_POS_SOURCE_AT] != IMU_POS_SOURCE_OWN) return MBA_REFUSED;
  Device* dev = router.findDevice(a.sender);
  auto* mobile = dynamic_cast<MobileDevice*>(dev);
  if (!mobile || !mobile->isNimbet()) return MBA_REFUSED;
  if (isInverseSystem())
    time_reset_process_IMU_pos_answer_ia(mobile, a.frame);
  else
    time_reset_process_IMU_pos_answer_nia(mobile, a.frame);
  return MBA_PROCESSED;
}
