// The reply schedules of the inverse system: which beacon slot a stationary beacon
// answers in and which cycles, where the mobile slots start and a mobile's rank.
#include "router/router_schedule_ia.h"

#include <algorithm>
#include <cmath>

#include "Device/device_by_address.h"
#include "Device/device_requests.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/router_ia_state.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint32_t kOwlsChecksumRange = 2000000000u;
constexpr uint8_t kOwlSlotsPerCycle = 4;
constexpr uint8_t kShortReplyLen = 4;
constexpr uint32_t kShortReplyGapUs = 3000;
constexpr uint8_t kJitterAreaMask = 0x3F, kJitterAreaMax = 15;
constexpr float kJitterAreaStep = 3.34f;
constexpr uint8_t kChannelsFromSetting = 0x80;

uint16_t u16Clamped(int32_t v) { return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, 0), 0xFFFF)); }

// The stationary beacons of the list from index 1, and how many come before dev.
void countOwls(const Device* dev, uint8_t* total, uint8_t* before) {
  *total = *before = 0;
  bool reached = false;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* d = router.getDevice(i);
    if (d == dev) reached = true;
    if (!d || !d->isBeacon()) continue;
    ++*total;
    if (!reached) ++*before;
  }
}

uint8_t nimbetRank(const Device* dev) {
  uint8_t rank = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* d = router.getDevice(i);
    if (d && d->isNimbet() && d->address < dev->address) ++rank;
  }
  return rank;
}

uint8_t fillOwlSchedule(Device* dev, uint8_t* b) {
  uint8_t owls = 0, position = 0;
  countOwls(dev, &owls, &position);
  const uint8_t cycles = static_cast<uint8_t>((owls + kOwlSlotsPerCycle - 1) / kOwlSlotsPerCycle);
  const uint8_t cycle = static_cast<uint8_t>(position / kOwlSlotsPerCycle);
  le_put16(b, u16Clamped(timeResetTiming.beaconsReplyStartTime_x10us));
  le_put16(b + 2, u16Clamped(timeResetTiming.beaconReplyTime_x10us));
  b[4] = cycles;
  b[5] = cycle;
  b[6] = static_cast<uint8_t>(position % kOwlSlotsPerCycle);
  b[7] = deviceIsInAnyTrackableSubmap(dev->address) ? 0 : 1;
  fillJitterSettings(b + 8);
  le_put32(b + 10, router.owlsChecksum);
  dev->owlReplySlot = static_cast<uint32_t>(cycles) | (static_cast<uint32_t>(cycle) << 8);
  return INV_OWL_SCHEDULE_SIZE;
}

uint8_t fillNimbetSchedule(Device* dev, uint8_t* b) {
  std::fill(b, b + INV_NIMBET_SCHEDULE_SIZE, 0);
  le_put16(b, u16Clamped(timeResetTiming.nimbetsReplyStartTime_x10us));
  b[2] = (saveable_data_cflash.router_saveable2.freq_group_measure_mode & kChannelsFromSetting) ? 1 : 0;
  le_put16(b + 4, static_cast<uint16_t>(std::min<uint32_t>(getTimeOfNimbetShortReply() / 10, 0xFFFF)));
  b[6] = nimbetRank(dev);
  b[7] = saveable_data_cflash.router_saveable.rssi_trust;
  fillJitterSettings(b + 8);
  le_put32(b + 13, router.getMap()->mapChecksum);
  // The mobile answers in the new slots from now on: the cycle is timed for them again.
  calcTimeResetTimingNeeded();
  setAnswerTimeMismatch_us_ia(0);
  return INV_NIMBET_SCHEDULE_SIZE;
}

}  // namespace

uint8_t fillScheduleRequest(Device* dev, uint8_t kind, uint8_t* bytes) {
  if (!dev || !bytes) return 0;
  if (kind == INV_OWL) return fillOwlSchedule(dev, bytes);
  if (kind == INV_NIMBET) return fillNimbetSchedule(dev, bytes);
  return 0;
}

void fillJitterSettings(uint8_t* bytes) {
  const trouter_saveable& r = saveable_data_cflash.router_saveable;
  const long area = std::lround(static_cast<float>(r.jitterArea & kJitterAreaMask) / kJitterAreaStep);
  const uint8_t areaCode = static_cast<uint8_t>(std::min<long>(area, kJitterAreaMax));
  bytes[0] = static_cast<uint8_t>(areaCode << 4 | (((r.jitterAndTdmaMode >> 4) + 1) & 0x0F));
  bytes[1] = r.jitterAndTdmaMode & 0x0F;
}

uint32_t getTimeOfNimbetShortReply() { return ccRadioEvaluateTimeForPackage(kShortReplyLen) + kShortReplyGapUs; }

void planScheduleRequests(bool owlsOnly) {
  uint8_t tracked = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* d = router.getDevice(i);
    if (!d || (owlsOnly && !d->isBeacon())) continue;
    devicePlanScheduleRequest(d);
    if (deviceIsInAnyTrackableSubmap(d->address)) ++tracked;
  }
  router.getMap()->mapStationaryBeacons4TrackingCount = tracked;
  router.owlsChecksum = rng_random(kOwlsChecksumRange);
}
