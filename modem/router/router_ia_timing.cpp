// The inverse cycle's timing record: the measuring distance, the mobiles' calculation
// delay, their serial stream time, the beacon and mobile slots, and the cycle length
// they add up to.
#include <algorithm>
#include <cmath>

#include "Math/math_consts.h"
#include "map/map.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_ia_state.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

// Plans the slots of an inverse cycle and adds up its length. computeTiming scans the devices once
// for what they need, then fills a fresh record in a fixed order, because later fields are
// computed from earlier ones. calcTimeResetTiming_ia swaps that record into the shared
// timeResetTiming only if something differs, and can have the schedules planned again. A changed
// setting merely raises a flag in ia, which the next calculation clears. The record counts in
// 10-us units, while packet times and the cycle length are in microseconds.
TimeResetTimingIa timeResetTiming;

namespace {

constexpr uint8_t kDistanceLimitOn = 0x80, kDistanceLimitMetres = 0x7F;
constexpr uint32_t kBeaconMarginMm = 4000;

constexpr uint8_t kChannelsFromSetting = 0x80, kChannelsMask = 0x7F;
constexpr uint8_t kMaxCountedChannels = 9;
constexpr float kDspPerChannel = 0.43f, kImuDspFactor = 1.03f, kDspBaseX10us = 300.0f;
// These are in microseconds, unlike the signal processing base above, so evaluateReceiverCalcDelay
// divides them by ten before adding the two parts.
constexpr float kSubmapPeriodUs = 1000.0f, kJitterSubmapUs = 110.0f, kBaseCalcUs = 3000.0f, kTailUs = 2000.0f;
constexpr uint8_t kJitterSubmapsMax = 10;
constexpr float kThreeBeaconsFactor = 20.0f, kThreeBeaconsMinUs = 20000.0f;

constexpr uint8_t kStreamModeShift = 5, kStreamModeMask = 0x03, kStreamSpeedMask = 0x0F;
constexpr uint8_t kProtocolMask = 0x0F, kProtocolNmea = 1, kProtocolLong = 2;
constexpr uint32_t kStreamFastBps = 500000;
// Indexed by the speed code, so the order matters. Codes past the end of the table fall back to
// 500000.
constexpr uint32_t kStreamBps[] = {500000, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kNmeaBytesPerSentence = 80, kLongBytes = 100, kShortBytes = 70, kExtraBytes = 30,
                   kProtocolLongBytes = 400;
constexpr uint32_t kStreamChunkBytes = 64, kStreamChunkExtra = 2;
constexpr double kStreamChunkSec = 0.0008, kX10usPerSec = 100000.0;

constexpr uint32_t kJitterStartX10us = 500;
constexpr uint8_t kOwlAnswerLen = 11;
constexpr int32_t kOwlSlotMarginX10us = 320, kFourOwlSlotsMarginX10us = 1280;
constexpr uint8_t kNimbetAnswerLen = 49, kNimbetAnswerTwoSubmapsLen = 55;
constexpr int32_t kNimbetSlotMarginX10us = 220, kPayloadSlotMarginX10us = 500;
constexpr uint8_t kPayloadPacketLen = 57, kInternalPayloadPacketLen = 37, kImuPacketLen = 56;
constexpr uint32_t kPayloadGapBoostUs = 3000, kPayloadGapUs = 5000, kInternalPayloadGapUs = 5000;
constexpr uint8_t kPacketCountMask = 0x1F, kControlPayloadByte = 6, kControlImuSelectByte = 7;
constexpr uint8_t kControlImuProcessing = 0x50, kSensorModeSelfPaired = 6, kSensorModeShift = 5;
constexpr uint32_t kImuSamplesPerSec = 104, kImuSamplesExtra = 2, kImuSamplesPerPacket = 4;
constexpr uint32_t kImuGapUs = 3000, kImuBps = 500000;

constexpr uint32_t kMobileDelayFrozenNoAddUs = 14000, kMobileDelayUs = 8000, kCycleTailUs = 15000;
constexpr uint8_t kTwoSubmapsOutputMode = 2;

int32_t x10us(uint32_t us) { return static_cast<int32_t>(us / 10); }

// Distinct ultrasound channels the stationary beacons of the tracked submaps use.
uint32_t getMaxUsedUsChannels() {
  const uint8_t setting = saveable_data_cflash.router_saveable2.freq_group_measure_mode;
  // The setting's high bit replaces counting with a fixed number. That number may be 0, which
  // evaluateReceiverCalcDelay absorbs by never using a factor below 1.
  if (setting & kChannelsFromSetting) return setting & kChannelsMask;
  bool seen[US_FREQ_NOMINAL_NUM] = {};
  uint32_t n = 0;
  // Stops once the count passes nine, so the result is at most ten.
  for (uint8_t i = 1; i < router.getDevicesCount() && n <= kMaxCountedChannels; ++i) {
    const Device* d = router.getDevice(i);
    if (!d || !d->isBeacon() || !deviceIsInAnyTrackableSubmap(d->address)) continue;
    const uint8_t id = getUltrasoundFilterId(d->ultrasoundTxFreq);
    if (id < US_FREQ_NOMINAL_NUM && !seen[id]) {
      seen[id] = true;
      ++n;
    }
  }
  return n;
}

// Either the sensor mode says so, or the device stands on both sides of its own pair. The receiver
// delay then counts each channel twice.
bool selfPairedMobile(const Device* d) {
  if ((d->ultrasoundSensorMode >> kSensorModeShift) == kSensorModeSelfPaired) return true;
  const BeaconsPair* pair = beaconsCombinations.findPair(d->address);
  return pair && pair->leftAddress() == d->address && pair->rightAddress() == d->address;
}

// What the devices acting as mobiles ask of the cycle.
struct MobilesNeeds {
  bool imuReplyStream = false;
  bool imuProcessing = false;
  bool selfPaired = false;
  uint32_t payloadPackets = 0;
  uint32_t streamX10us = 0;
  uint32_t internalPayloadSize = 0;
  uint32_t jitterMax = 0;
};

// Needs are merged as maxima and flags, since the mobiles share one slot length and it has to suit
// the most demanding of them.
MobilesNeeds scanMobiles() {
  MobilesNeeds m;
  m.imuProcessing = beaconsCombinations.isImuFusionForAngle();
  const bool jitterMode1 = getJitterMode() == 1;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* d = router.getDevice(i);
    if (!d) continue;
    if (isNimbetCurrently(d)) {
      const uint8_t* c = d->controlSettings;
      if (d->isBeaconDualRadio()) m.imuReplyStream = true;
      m.payloadPackets = std::max<uint32_t>(m.payloadPackets, c[kControlPayloadByte] & kPacketCountMask);
      m.streamX10us = std::max(m.streamX10us, calcStreamTime(c[1], c[2], c[4], c[5]));
      // Only tested for being nonzero later; the slot grows by a fixed packet length, not by this
      // value.
      if (c[kControlImuSelectByte] != 0) m.internalPayloadSize = 32;
      if (c[2] & kControlImuProcessing) m.imuProcessing = true;
      // Both low bits must be set for the beacon's jitter to count. The upper six bits are its
      // step, from 0 to 63.
      if (selfPairedMobile(d)) m.selfPaired = true;
    } else if (d->isBeacon() && jitterMode1 && (d->ultrasoundTxJitterAndPattern & 0x03) == 0x03) {
      m.jitterMax = std::max<uint32_t>(m.jitterMax, d->ultrasoundTxJitterAndPattern >> 2);
    }
  }
  return m;
}

uint32_t jitterDelayX10us(uint32_t jitterMax) {
  // The high four bits choose the step, from 100 up to 1600 in 10-us units. A value of 2 gives
  // 300, or 3 ms; in mode 1 a largest jitter of 4 then delays the beacons' answers by 1200, or 12
  // ms.
  const uint32_t g = (saveable_data_cflash.router_saveable.jitterAndTdmaMode >> 4) * 100u + 100u;
  switch (getJitterMode()) {
    case 1: return jitterMax * g;
    case 2: return 3 * g;
    case 3: return g;
    default: return 0;
  }
}

// Mobiles start after whichever ends later, their own calculation or four beacon answers plus a
// margin. It reads the range time, the beacon start and the beacon packet time, so those must
// already be filled in. The correction is in milliseconds, hence the factor of 100.
int32_t mobileStartX10us(const MobilesNeeds& m, const TimeResetTimingIa& t) {
  const int32_t calc = static_cast<int32_t>(evaluateReceiverCalcDelay(m.imuProcessing, m.selfPaired,
                                                                      static_cast<uint32_t>(t.rangeTime_x10us)));
  const int32_t fourOwlSlots = t.beaconsReplyStartTime_x10us + 4 * t.owlPacket_x10us + kFourOwlSlotsMarginX10us;
  return std::max(calc, fourOwlSlots) + saveable_data_cflash.router_saveable.timingCorrection_ms * 100;
}

void addMobileSlot(const MobilesNeeds& m, TimeResetTimingIa* t) {
  const bool twoSubmaps = router.getCoordinatesOutputMode() == kTwoSubmapsOutputMode;
  t->nimbetPacket_x10us = x10us(ccRadioEvaluateTimeForPackage(twoSubmaps ? kNimbetAnswerTwoSubmapsLen : kNimbetAnswerLen));
  t->nimbetsReplyTime_x10us = t->nimbetPacket_x10us + kNimbetSlotMarginX10us;
  const uint32_t np =
      std::max<uint32_t>(saveable_data_cflash.mode_saveable.userPayloadPacketsNum & kPacketCountMask, m.payloadPackets);
  if (np > 0) {
    const uint32_t gap = router.isUpdateRateBoost() ? kPayloadGapBoostUs : kPayloadGapUs;
    // Each payload packet brings its own gap, and the sum is multiplied before the conversion to
    // 10-us units, so rounding down happens once and not per packet.
    t->nimbetPacket_x10us += x10us((ccRadioEvaluateTimeForPackage(kPayloadPacketLen) + gap) * np);
    // Replaces the slot set above, because payload needs the wider margin of 500 instead of 220.
    // The internal payload is added afterwards, since this assignment would wipe it out.
    t->nimbetsReplyTime_x10us = t->nimbetPacket_x10us + kPayloadSlotMarginX10us;
  }
  if (m.internalPayloadSize > 0)
    t->nimbetsReplyTime_x10us += x10us(ccRadioEvaluateTimeForPackage(kInternalPayloadPacketLen) + kInternalPayloadGapUs);
}

// A dual-radio beacon streams its IMU samples of the whole cycle in its slot.
void addImuReplyStream(TimeResetTimingIa* t) {
  // A cycle of 100000 us gives 10 samples plus 2 spare, and 12 samples fill 3 packets of four. The
  // product is taken in 64 bits because 32 would overflow for cycles beyond about 41 seconds.
  const uint32_t samples = static_cast<uint32_t>(static_cast<uint64_t>(calcCurCycleTime(*t)) * kImuSamplesPerSec /
                                                 1000000u) + kImuSamplesExtra;
  const uint32_t packets = (samples + kImuSamplesPerPacket - 1) / kImuSamplesPerPacket;
  t->nimbetPacket_x10us += x10us((ccRadioEvaluateTimeForPackageE(kImuPacketLen, kImuBps) + kImuGapUs) * packets);
  t->nimbetsReplyTime_x10us = t->nimbetPacket_x10us + kPayloadSlotMarginX10us;
}

TimeResetTimingIa computeTiming() {
  const MobilesNeeds m = scanMobiles();
  TimeResetTimingIa t;
  t.beaconsReplyStartTime_x10us = static_cast<int32_t>(jitterDelayX10us(m.jitterMax) + kJitterStartX10us);
  t.owlPacket_x10us = x10us(ccRadioEvaluateTimeForPackage(kOwlAnswerLen));
  t.beaconReplyTime_x10us = t.owlPacket_x10us + kOwlSlotMarginX10us;
  t.rangeTime_x10us = static_cast<int32_t>(ultrasoundRangeTime_x10us(static_cast<float>(calcMeasurementDistance())));
  t.nimbetsReplyStartTime_x10us = mobileStartX10us(m, t);
  // Each recalculation discards the reported drift, even if the new record turns out equal to the
  // old one.
  ia.answerTimeMismatch_us = 0;
  addMobileSlot(m, &t);
  t.timeForNimbetStream_x10us = static_cast<int32_t>(m.streamX10us);
  // Goes last: it measures the cycle length from the record itself, so the start, slot and stream
  // times must be in place.
  if (m.imuReplyStream) addImuReplyStream(&t);
  return t;
}

// A negative time, such as a start pulled below zero by the correction, counts as zero instead of
// becoming a huge unsigned number.
uint32_t nonNegative(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

// End of the mobile slots, 10-us units: the slots the period holds after the start.
uint32_t nimbetsReplyEnd(const TimeResetTimingIa& t) {
  const uint32_t slots =
      std::min<uint32_t>(saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle, ia.maxNimbetsNum);
  return nonNegative(t.nimbetsReplyStartTime_x10us) + slots * nonNegative(t.nimbetsReplyTime_x10us);
}

}  // namespace

// A field left out of this comparison could change without the shared record being replaced, so
// any field added to the struct has to be added here too.
bool TimeResetTimingIa::operator==(const TimeResetTimingIa& o) const {
  return beaconsReplyStartTime_x10us == o.beaconsReplyStartTime_x10us &&
         beaconReplyTime_x10us == o.beaconReplyTime_x10us &&
         nimbetsReplyStartTime_x10us == o.nimbetsReplyStartTime_x10us &&
         nimbetsReplyTime_x10us == o.nimbetsReplyTime_x10us &&
         timeForNimbetStream_x10us == o.timeForNimbetStream_x10us && rangeTime_x10us == o.rangeTime_x10us &&
         nimbetPacket_x10us == o.nimbetPacket_x10us && owlPacket_x10us == o.owlPacket_x10us;
}

// In manual measurement the device type is ignored: every device except the one at the manual
// address, and except address 0, acts as a mobile. Otherwise the type decides.
bool isNimbetCurrently(const Device* dev) {
  if (!dev) return false;
  const MeasurementDistancesContext& md = router.measurementDistancesContext;
  if (md.mode == mdmManual) return dev->address != md.manual_address && dev->address != 0;
  return dev->isNimbet();
}

// A limit byte of 0x9E fixes the distance at 30 m. Without the high bit, a longest beacon range of
// 25300 mm plus the 4000 mm margin gives 29 m, rounded down. Either result is capped by the map's
// maximum range.
uint32_t calcMeasurementDistance() {
  Map* map = router.getMap();
  const uint8_t limit = map->findMaxDeviceDistanceService_ia();
  uint32_t r = (limit & kDistanceLimitOn) ? (limit & kDistanceLimitMetres)
                                          : (map->findMaxRangeBetweenBeacons_ia() + kBeaconMarginMm) / 1000;
  return std::min<uint32_t>(r, map->getMaxRangeM());
}

// The first part grows with the sound's travel time and the number of channels, the second with
// the submaps. For 3 channels, a travel time of 3000 and neither TDMA nor jitter, the result is
// about 1.29 * 3000 + 300 + 500, or 4670 in 10-us units. One or two channels cost no less than the
// travel time itself.
uint32_t evaluateReceiverCalcDelay(bool imuProcessing, bool selfPaired, uint32_t travelX10us) {
  const float c = static_cast<float>(getMaxUsedUsChannels()) * (selfPaired ? 2.0f : 1.0f);
  float dsp = std::max(1.0f, kDspPerChannel * c) * static_cast<float>(travelX10us);
  if (imuProcessing) dsp *= kImuDspFactor;
  dsp += kDspBaseX10us;
  Map* map = router.getMap();
  const float s = static_cast<float>(map->getSubmapCount());
  float p = 0.0f, t = kBaseCalcUs;
  // TDMA is tested first, so jitter has no effect on this part while TDMA is on. Only the jitter
  // case caps the submaps counted in p, at ten.
  if (getTDMAMode() != 0) {
    p = kSubmapPeriodUs * s;
  } else if (getJitterMode() != 0) {
    p = kSubmapPeriodUs * std::min(s, static_cast<float>(kJitterSubmapsMax));
    t = kJitterSubmapUs * s + kBaseCalcUs;
  }
  // Multiplying a zero period would add nothing, so that case uses a fixed 20000 us, the same as
  // twenty periods of one submap.
  if (map->findSubmap3bplus() != 255) p = p == 0.0f ? kThreeBeaconsMinUs : kThreeBeaconsFactor * p;
  return mathTruncToUint32((t + p + kTailUs) / 10.0f + dsp);
}

// Transfer time of one position report in 10-us units, at ten bits per byte. A 70-byte report at
// 9600 bps takes 72.9 ms, and its 1 + 2 chunks add 2.4 ms, which gives 7531. Stream mode 0 means
// no stream, and mode 1 ignores the speed code.
uint32_t calcStreamTime(uint8_t control1, uint8_t control2, uint8_t control4, uint8_t control5) {
  const uint8_t streamMode = (control1 >> kStreamModeShift) & kStreamModeMask;
  if (streamMode == 0) return 0;
  const uint8_t speedCode = control1 & kStreamSpeedMask;
  const uint32_t bps = streamMode == 1 || speedCode >= sizeof(kStreamBps) / sizeof(kStreamBps[0])
                           ? kStreamFastBps
                           : kStreamBps[speedCode];
  const uint8_t protocol = control4 & kProtocolMask;
  uint32_t bytes = 0;
  if (protocol == kProtocolNmea) {
    // Each of the four low bits selects one sentence. With none set the byte count is 0, yet the
    // two extra chunks still take 1.6 ms.
    for (uint8_t bit = 0; bit < 4; ++bit)
      if (control5 & (1u << bit)) bytes += kNmeaBytesPerSentence;
  } else {
    bytes = (control2 & 0x80) ? kLongBytes : kShortBytes;
    if (control4 & 0x80) bytes += kExtraBytes;
    if (protocol == kProtocolLong) bytes += kProtocolLongBytes;
  }
  const double sec = static_cast<double>(bytes) * 10.0 / bps +
                     static_cast<double>(bytes / kStreamChunkBytes + kStreamChunkExtra) * kStreamChunkSec;
  return static_cast<uint32_t>(sec * kX10usPerSec);
}

uint32_t calcCurCycleTime(const TimeResetTimingIa& t) {
  uint32_t us = nimbetsReplyEnd(t) * 10;
  if (!router.isUpdateRateBoost()) us += router.isFrozenAddDevicesDisabled() ? kMobileDelayFrozenNoAddUs : kMobileDelayUs;
  us += nonNegative(t.timeForNimbetStream_x10us) * 10;
  // Told apart by address, not by content. Only the shared record may move the free slot; a record
  // still being computed just adds the slot's length, so a trial calculation leaves the running
  // cycle alone.
  if (&t == &timeResetTiming) {
    setFreeSlotStart(us);
    // The end is read after the start has been set, and it replaces the running sum because it
    // already includes the time up to that start.
    us = getFreeSlotEnd();
  } else {
    us += freeSlotTime_us();
  }
  return us + evaluateTimeForUserPayloadToBeacon() + evaluateTimeForTxSlotBeforeTimeReset() +
         evaluateTimeForTimeResetPackage_ia() + kCycleTailUs;
}

// The shared record is replaced before the schedules are planned, and unchanged timing triggers no
// planning. The request flag is cleared in both cases.
void calcTimeResetTiming_ia(bool updateSchedules) {
  const TimeResetTimingIa t = computeTiming();
  if (t != timeResetTiming) {
    timeResetTiming = t;
    if (updateSchedules) planScheduleRequests(false);
  }
  ia.calcTimeResetTimingNeeded = false;
}

TimeResetTimingIa getTimeResetTiming_ia() { return timeResetTiming; }

void calcTimeResetTimingNeeded() { ia.calcTimeResetTimingNeeded = true; }

uint32_t getNimbetsReplyEndTime_x10us() { return nimbetsReplyEnd(timeResetTiming); }

// The length depends on ia.timeResetExtraSize at the moment of the call, so the same timing record
// can give another cycle length once the extra size changes.
uint32_t evaluateTimeForTimeResetPackage_ia() {
  return ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(12 + ia.timeResetExtraSize));
}
