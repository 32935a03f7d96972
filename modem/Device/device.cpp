/*
 * Keeps the state of one radio device as the modem sees it: identity, liveness, position, ranges,
 * and pending map uploads. Proofs of life enter through confirmAlive, which brings a lost device
 * back and now and then requests its versions. Position and range methods read and write the
 * record itself, while submap geometry is handed to the map functions. Uploads to mobiles share
 * one slot in the router, so a start has to claim it and checkUploadMapFinished has to release it.
 * Work is requested through per-device request flags, and a flag still raised means that the work
 * is unfinished.
 */
#include "Device/device.h"

#include <cstring>
#include <initializer_list>

#include "Device/device_requests.h"
#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map_queries.h"
#include "protocols/stream_log.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "utils/gen_utils.h"

uint32_t totalDevicesRadioFails = 0;

namespace {

// Every fourth proof of life overall checks whether the versions still have to be read.
uint8_t confirmAliveCounter = 0;

constexpr uint8_t kBeaconEventLost = 1;
constexpr uint8_t kBeaconEventComeBack = 2;
// Height reported when there is no position, the same 300 m in both units. The centimetre value
// still fits a signed 16-bit field, whose top is 32767.
constexpr int32_t kNoPosZCm = 30000;
constexpr int32_t kNoPosZMm = 300000;
constexpr double kMapMismatchIgnoreSec = 10.0;

bool anyRequestPending(const Device* dev, std::initializer_list<uint8_t> ids) {
  for (uint8_t id : ids)
    if (getDeviceRequestFlag(dev, id)) return true;
  return false;
}

void put32(uint8_t* p, int32_t v) {
  uni_8x4_32 u;
  u.vi32 = v;
  copy_4bytes_to_ptr(u, p);
}

// Low byte first. The cast to unsigned makes the shift independent of the sign: -2 is written as
// FE FF.
void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

void sendBeaconLogEvent(uint8_t address, uint8_t event) {
  uint8_t payload[8] = {address, event, 0, 0, 0, 0, 0, 0};
  StreamLogItem item;
  item.dataType = STREAM_LOG_TYPE_BEACON_EVENT;
  item.timestamp = getWorkTimeStampMs();
  item.dataSize = sizeof(payload);
  item.dataPtr = payload;
  streamLogAdd(&item);
}

}  // namespace

void device_module_init() {
  confirmAliveCounter = 0;
  totalDevicesRadioFails = 0;
}

Device::Device(uint8_t /*number*/) {}

// A null id pointer stores the all-zero id, which checkUidIdentity later accepts as matching any
// id. Device flags, position and ranges are not touched here.
void Device::clearCommon(DeviceActivityMode mode, const uint8_t* dev_id_ptr) {
  activity_mode = mode;
  removeDelaySec = 0;
  no_data_sec_cnt = 0;
  clearRequestFlags();
  if (dev_id_ptr)
    std::memcpy(dev_id_arr, dev_id_ptr, DEVICE_ID_SIZE);
  else
    std::memset(dev_id_arr, 0, DEVICE_ID_SIZE);
  duplicatedAddressTimeout = 0;
}

// ---- identity ----------------------------------------------------------------------

bool Device::devIdZero() const {
  for (uint8_t b : dev_id_arr)
    if (b) return false;
  return true;
}

void Device::readDeviceId(uint8_t* buf) const { std::memcpy(buf, dev_id_arr, DEVICE_ID_SIZE); }

// An unknown stored id (all zero, e.g. a record loaded from the map file) conflicts with
// nothing.
bool Device::checkUidIdentity(const uint8_t* buf) const {
  return devIdZero() || std::memcmp(dev_id_arr, buf, DEVICE_ID_SIZE) == 0;
}

// Stricter than checkUidIdentity about a single unknown id, but two all-zero ids do compare equal
// here.
bool Device::sameCPUId(const Device* other) const {
  return other && std::memcmp(dev_id_arr, other->dev_id_arr, DEVICE_ID_SIZE) == 0;
}

uint32_t Device::getVersionInt() const {
  // Versions compare in order while the minor part stays below 100 and the last part below 10. For
  // example 7, 20, 3 gives 7000 + 200 + 3 = 7203.
  return version.major_version * 1000u + version.minor_version * 10u + version.minor2_version;
}

// ---- kinds -------------------------------------------------------------------------

bool Device::canReceive() const { return isBeacon() && !(version.device_type == 30 && isInverseSystem()); }

// The roles swap with the system type: mobiles listen in the inverse system, beacons otherwise.
// The type 30 exception in canReceive has no effect on this result, as it applies to the inverse
// system alone.
bool Device::isUltrasonicReceiver() const { return isInverseSystem() ? isNimbet() : canReceive(); }

// ---- flags -------------------------------------------------------------------------

void Device::setDeviceFlag(uint32_t mask, bool v) {
  if (v)
    deviceFlags32 |= mask;
  else
    deviceFlags32 &= ~mask;
}

void Device::addRadioFail() {
  setDeviceFlag(DEV_FLAG_RADIO_FAIL, true);
  ++radio_requests_fail_num;
  ++totalDevicesRadioFails;
}

// Drops the requests without ending an upload: router.nimbetMapUploading keeps its value until
// checkUploadMapFinished or a new start deals with it.
void Device::clearRequestFlags() {
  device_com.rac_flags[0] = 0;
  device_com.rac_flags[1] = 0;
}

uint8_t Device::getNoServiceSubmapsSize() const {
  return static_cast<uint8_t>((deviceFlags32 & DEV_FLAG_NO_SERVICE_SIZE_MASK) >> DEV_FLAG_NO_SERVICE_SIZE_SHIFT);
}

void Device::setNoServiceSubmapsSize(uint8_t n) {
  // The clamp keeps the value within three bits of the shared flag word: 9 is stored as 7 instead
  // of setting a fourth bit.
  if (n > 7) n = 7;
  deviceFlags32 = (deviceFlags32 & ~DEV_FLAG_NO_SERVICE_SIZE_MASK) |
                  (static_cast<uint32_t>(n) << DEV_FLAG_NO_SERVICE_SIZE_SHIFT);
}

// ---- activity ----------------------------------------------------------------------

void Device::setActiveVisible() {
  // Must be tested before the mode is overwritten, so that the come-back event is logged once per
  // loss and not on each later proof of life.
  if (activity_mode == amActiveLost) sendBeaconLogEventComeBack();
  activity_mode = amActiveVisible;
}

void Device::confirmAlive() {
  // A sleeping device is not woken by hearing from it; its mode and silence counter stay as they
  // are.
  if (activity_mode != amSleeping) {
    no_data_sec_cnt = 0;
    setActiveVisible();
  }
  // Sleeping devices are counted too, and the counter is shared by all devices, so the one that
  // lands on zero depends on the traffic and not on its own number of replies.
  confirmAliveCounter = static_cast<uint8_t>((confirmAliveCounter + 1) & 3);
  if (confirmAliveCounter == 0 && !getDeviceFlag(DEV_FLAG_VERSIONS_READ)) {
    router.unfreezeAfterDeviceRequest(500);
    router_dev_com_set_access_needed(this, DEV_RQ_READ_VERSIONS, DEV_RQ_MODE_INTERNAL, drsInternal, 0);
  }
}

void Device::confirmAliveTRReplied() {
  setDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED, false);
  confirmAlive();
}

// ---- position ----------------------------------------------------------------------

void Device::setPosCalculated(bool v) {
  // Setting and clearing are not symmetric: true raises bits 0 and 1, false lowers bit 0 alone.
  // Flags of 0x03 therefore become 0x02, and bit 1 still tells that a position was once set.
  if (v)
    map_data.map_flags |= 0x03;
  else
    map_data.map_flags &= static_cast<uint8_t>(~0x01);
}

void Device::forcePosIsUpdated() {
  map_data.map_flags |= 0x03;
  map_data.usb_transmit_needed = true;
}

bool Device::goodQuality4Streaming(uint8_t threshold) const {
  // The top bit of the trust byte is not part of the percentage: 0xD0 is compared as 0x50, that is
  // 80.
  return (map_data.posGlobal.trustPercents & 0x7F) >= threshold;
}

// The coordinates themselves are kept; readers have to look at the state or the trust to see that
// they are no longer valid.
void Device::setNoPosition() {
  map_data.posGlobal.mapPosState = notReady;
  map_data.posGlobal.trustPercents = MAP_TRUST_NO_POSITION;
}

// 255 marks an empty slot, which the submap loops below skip.
void Device::clearDeviceSubmaps() { std::memset(deviceSubmaps, 255, sizeof(deviceSubmaps)); }

void Device::updatePosInSubmaps(uint8_t excludeSubmapId, bool createMap) {
  for (uint8_t id : deviceSubmaps) {
    if (id == 255 || id == excludeSubmapId) continue;
    const uint8_t base = mapSubmapBaseAddress(id);
    if (base == 255) continue;  // no such submap
    const bool isBase = base == address;
    // With createMap the device's local position is refreshed in each of its submaps, the base's
    // included, and nothing else happens. Otherwise a base device moves the submap's base instead,
    // and the angles are recomputed last because they depend on the positions just stored.
    if (createMap || !isBase) mapSubmapUpdateDeviceLocalPos(id, this);
    if (createMap) continue;
    if (isBase) mapSubmapMoveBaseToDevice(id, this);
    mapSubmapUpdateAngleXY2Beacons(id);
  }
}

// A height change needs neither a base move nor new angles, so the base device is treated like the
// others here.
void Device::updateHeightsInSubmaps(uint8_t excludeSubmapId) {
  for (uint8_t id : deviceSubmaps) {
    if (id == 255 || id == excludeSubmapId) continue;
    if (mapSubmapBaseAddress(id) != 255) mapSubmapUpdateDeviceLocalPos(id, this);
  }
}

// Clamped before narrowing, since a plain cast would wrap: 0.5 gives 50, 3.0 gives 300 and is
// stored as 255, a negative coefficient gives 0.
static uint8_t trustFromCoef(float trustCoef) {
  const int32_t t = mathTruncToInt32(trustCoef * 100.0f);
  return static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

// Writes the one element mapPosCases points to, so a later call replaces the earlier variant. Its
// z is left alone, which lets the 3D version store z first and then call this.
void Device::addCoordVariant2D(int32_t x_mm, int32_t y_mm, float trustCoef) {
  tmap_position* c = map_data.mapPosCases;
  if (!c) return;
  c->posMm.x = x_mm;
  c->posMm.y = y_mm;
  c->mapPosState = ultrasound;
  c->trustPercents = trustFromCoef(trustCoef);
}

void Device::addCoordVariant3D(int32_t x_mm, int32_t y_mm, int32_t z_mm, float trustCoef) {
  if (!map_data.mapPosCases) return;
  map_data.mapPosCases->posMm.z = z_mm;
  addCoordVariant2D(x_mm, y_mm, trustCoef);
}

PointInt Device::getOutputPos() const {
  PointInt pos;
  // A position supplied by the beacon pairs takes precedence over the device's own.
  if (beaconPairsOutputPos(address, &pos)) return pos;
  return map_data.posGlobal.posMm;
}

tmap_position Device::getDeviceShowPos() const {
  tmap_position show;
  show.posMm = getOutputPos();
  show.trustPercents = map_data.posGlobal.trustPercents;
  show.mapPosState = map_data.posGlobal.mapPosState;
  MapPosState pairState;
  // The pair replaces the shown state but not the trust, which stays the device's own. In the
  // inverse system the state is the device's own as well, even if the position came from a pair.
  if (!isInverseSystem() && beaconPairsSideState(address, &pairState)) show.mapPosState = pairState;
  return show;
}

// Returns the bytes written, so buf needs room for 12. Without a position x and y are still sent
// and the height alone carries the marker. Low resolution divides millimetres by 10, dropping the
// fraction toward zero: -15 mm becomes -1 cm.
uint8_t Device::copyXYZDataToBuffer(uint8_t* buf) const {
  const PointInt pos = getOutputPos();
  const bool noPos = map_data.posGlobal.mapPosState == notReady;
  if (router.isHighResolutionMode()) {
    put32(buf, pos.x);
    put32(buf + 4, pos.y);
    put32(buf + 8, noPos ? kNoPosZMm : pos.z);
    return 12;
  }
  put16(buf, static_cast<int16_t>(pos.x / 10));
  put16(buf + 2, static_cast<int16_t>(pos.y / 10));
  put16(buf + 4, static_cast<int16_t>(noPos ? kNoPosZCm : pos.z / 10));
  return 6;
}

uint32_t Device::getPosDistance(const Device* other) const {
  if (!other) return 0;
  return static_cast<uint32_t>(map_data.posGlobal.posMm.distance(&other->map_data.posGlobal.posMm));
}

// ---- ranges ------------------------------------------------------------------------

bool Device::rangesContainerActive() const { return !router.anyBatteryTestMode(); }

// Zero stands for "no range" in each failing case. While the container is inactive, the inverse
// system falls back to the distance between the two stored positions. Option bit 0 hides entries
// marked by unselectUsRange.
uint32_t Device::get3dRange(Device* other, uint8_t options) {
  if (!other || other == this) return 0;
  if (!rangesContainerActive()) return isInverseSystem() ? getPosDistance(other) : 0;
  const RangeTuple* e = rangesContainer.find(other->address);
  if (!e) return 0;
  if ((options & 0x01) && (e->flags & RANGE_FLAG_UNSELECTED)) return 0;
  return e->range3d;
}

uint32_t Device::get3dRangeA(uint8_t addr) { return get3dRange(router.findDevice(addr), 0); }

bool Device::addRange(uint8_t addr, uint32_t range_mm, bool /*sim*/) {
  if (!rangesContainerActive()) return false;
  RangeTuple t;
  t.to = addr;
  t.range3d = range_mm;
  return rangesContainer.add(t);
}

bool Device::addRangeIfNotFrozen(uint8_t addr, uint32_t range_mm) {
  if (!rangesContainerActive()) return false;
  RangeTuple t;
  t.to = addr;
  t.range3d = range_mm;
  return rangesContainer.addIfNotFrozen(t);
}

// The entry stays in the container with range 0, which get3dRange returns just as it does for a
// missing entry.
void Device::clearRange(const Device* other) {
  if (!other) return;
  if (RangeTuple* e = rangesContainer.find(other->address)) e->range3d = 0;
}

void Device::unselectUsRange(const Device* other) {
  if (!other) return;
  if (RangeTuple* e = rangesContainer.find(other->address)) e->flags |= RANGE_FLAG_UNSELECTED;
}

// ---- device-side state -------------------------------------------------------------

uint8_t Device::nimbet2ModemIMUFrameSize() const {
  const uint8_t f = controlSettings[7];
  uint8_t size = 0;
  // Bit 7 selects between two layouts. When set, bits 4 to 6 add 6 bytes each: 0xB0 gives 12. When
  // clear, bits 0 to 3 add 12, 8, 6 and 6: 0x05 gives 18.
  if (f & 0x80) {
    for (uint8_t bit = 4; bit <= 6; ++bit)
      if (f & (1u << bit)) size += 6;
    return size;
  }
  if (f & 0x01) size += 12;
  if (f & 0x02) size += 8;
  if (f & 0x04) size += 6;
  if (f & 0x08) size += 6;
  return size;
}

bool Device::transmitPacketBlocksOk(uint8_t nBlocks) const {
  for (uint8_t i = 0; i < nBlocks; ++i) {
    // The mask is tracked for 32 blocks, so a longer packet is never complete; this also keeps the
    // shift below the width of a 32-bit value. With mask 0x07, 3 blocks pass and 4 do not, while 0
    // blocks always pass.
    if (i >= 32) return false;
    if (!((transmitPacketBlocksMask >> i) & 1u)) return false;
  }
  return true;
}

// Bits 0 to 2 hold the cycle length minus one, bits 3 to 5 the turn within it. Mode 0x0A gives s =
// 2 and p = 1, so the device is active at indexes 1, 4, 7. A length of one means always active,
// and a p above s never matches.
bool Device::owlIsActiveInCurrentTimeReset(uint8_t shift_tr_num) const {
  const uint8_t s = ultrasoundTDMAMode & 0x07;
  const uint8_t p = (ultrasoundTDMAMode >> 3) & 0x07;
  if (s == 0) return true;
  const uint8_t index = static_cast<uint8_t>(shift_tr_num + getTimeResetIndex());
  return index % (s + 1) == p;
}

// While one of these requests is pending, both upload starts below refuse.
bool Device::settingsReading() const { return anyRequestPending(this, {11, 22, 4, 9}); }

bool Device::map2NimbetUploading() const {
  return anyRequestPending(this, {DEV_RQ_SCHEDULE, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_NIMBET_POS,
                                  DEV_RQ_SUBMAP_SETTINGS, DEV_RQ_ZONE_SETTINGS});
}

// False means that nothing was started and the caller may ask again later. A device that is not a
// mobile needs no slot: it plans the schedule in the inverse system and reports true either way.
bool Device::startIndividualUploadMapIfNeeded() {
  if (!isNimbet()) {
    if (isInverseSystem()) {
      planScheduleRequests(false);
      router.unfreezeForTimeMs(2000);
    }
    return true;
  }
  if (settingsReading()) return false;
  const uint8_t holder = router.nimbetMapUploading;
  if (holder != 0 && holder != address) {
    const Device* other = router.findDevice(holder);
    // The slot is respected while its holder is still active; a holder that is gone or lost may be
    // displaced, so it cannot block the others for good.
    if (other && other->isActiveVisible()) return false;
  }
  if (holder != 0) clearNimbetMapUploading();
  // Claimed before the requests are planned, because checkUploadMapFinished ignores a device whose
  // address is not recorded here.
  router.nimbetMapUploading = address;
  router.recalcMapChecksum();
  devicePlanScheduleRequestMain(this);
  devicePlanSendAddressedNimbetPosRequest(this, false);
  planSendFirstOwlPosRequestFor1Nimbet(this);
  planSendFirstSubmapFor1Nimbet(this);
  planSendZonesRequestsFor1Nimbet(this);
  router.skipIncorrectMapMessageTimeSec = getCurrentTimeSec() + kMapMismatchIgnoreSec;
  setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, false);
  return true;
}

// Runs outside the map upload slot: it neither checks nor claims router.nimbetMapUploading.
bool Device::startIndividualUploadUltoMapIfNeeded() {
  if (settingsReading()) return false;
  planSendFirstUltoMapFor1Nimbet(this);
  router.skipIncorrectMapMessageTimeSec = getCurrentTimeSec() + kMapMismatchIgnoreSec;
  if (isNimbet()) setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, false);
  return true;
}

void Device::checkUploadMapFinished() {
  if (router.nimbetMapUploading != address) return;
  if (anyRequestPending(this, {DEV_RQ_SCHEDULE, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_SUBMAP_SETTINGS,
                               DEV_RQ_ZONE_SETTINGS, DEV_RQ_NIMBET_POS}))
    return;
  clearNimbetMapUploading();
  // Replaces the window set at the start instead of adding to it. An upload begun at 0 s and ended
  // at 2 s moves the limit from 10 s to 7 s.
  router.skipIncorrectMapMessageTimeSec = getCurrentTimeSec() + 5.0;
}

void Device::clearNimbetMapUploading() {
  // 0 marks the slot as free, which is why the start tests the holder against 0 first.
  router.nimbetMapUploading = 0;
  setDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED, true);
}

uint16_t Device::calcDeviceChecksum() const {
  uint8_t buf[18] = {};
  buf[0] = address;
  buf[1] = 0;
  put32(buf + 2, map_data.posGlobal.posMm.x);
  put32(buf + 6, map_data.posGlobal.posMm.y);
  put32(buf + 10, map_data.posGlobal.posMm.z);
  // Just the high byte of the frequency is summed, so 30976 to 31231 (0x7900 to 0x79FF) give the
  // same checksum. The byte layout is fixed: moving a field changes the result for every device.
  buf[14] = static_cast<uint8_t>(ultrasoundTxFreq >> 8);
  buf[15] = ultrasoundTxJitterAndPattern;
  buf[16] = ultrasoundTxPeriods;
  buf[17] = ultrasoundTDMAMode;
  return calc_crc16(buf, sizeof(buf));
}

void Device::copyOnMobileReplace(Device* /*newRecord*/) {}

void Device::sendBeaconLogEventLost() const { sendBeaconLogEvent(address, kBeaconEventLost); }

void Device::sendBeaconLogEventComeBack() const { sendBeaconLogEvent(address, kBeaconEventComeBack); }
