// Host writes that build the map by hand: a frozen range between two devices (0x4003),
// a device's position, or its creation (0x5003), and the submap commands (0x5004).
// Saves go through the router's delayed-save timers, so a burst of writes saves once.
#include "Device/device.h"
#include "main/adjust_sys.h"
#include "map/submap.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "router/router.h"
#include "sleep/sleep_net.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t RANGE_MANUAL_SUBMAP = 0x01;
// 100 km either way, for positions and ranges: far beyond any site, and far enough from
// the 32-bit limits that the map's sums and differences of positions cannot overflow.
constexpr int32_t POS_LIMIT_MM = 100000000;

// Bits of the flags byte at offset 25. They combine: 0x06 creates the device if the request came
// without one, and then places it.
constexpr uint8_t POS_LOAD_MAP = 0x01;
constexpr uint8_t POS_SET = 0x02;
constexpr uint8_t POS_CREATE = 0x04;
constexpr uint8_t POS_CLEAR_MANUAL = 0x08;
constexpr uint8_t POS_MANUAL_IN_LOAD_MAP = 0x10;
constexpr uint8_t POS_OFS_SUBMAP = 12;
constexpr uint8_t POS_OFS_SUBMAP_Z = 21;
constexpr uint8_t POS_OFS_FLAGS = 25;
constexpr uint8_t POS_OFS_VERSION = 26;
constexpr uint32_t SUBMAP_Z_SAVE_DELAY_MS = 2000;
constexpr uint32_t TIMINGS_DELAY_MS = 1000;

// The values are the host's command byte, so the order is fixed. smcCount stays last, because any
// value from it upwards is refused.
enum SubmapCommand : uint8_t { smcAdd = 0, smcDelete, smcRotate, smcUpdate, smcMirrorZone, smcTemperature, smcCount };
constexpr uint32_t SUBMAPS_TIMINGS_DELAY_MS = 2000;
constexpr double TEMPERATURE_DUE_SEC = 1.0;

Vector3int pointAt(const uint8_t* p) { return Vector3int(le_get32s(p), le_get32s(p + 4), le_get32s(p + 8)); }

// The request holds whole 32-bit numbers. A float keeps 24 significant bits, so a coordinate
// beyond 16777216 may be rounded here.
Vector3f pointFAt(const uint8_t* p) {
  const Vector3int v = pointAt(p);
  return Vector3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// The submaps of the device's list that hold it.
template <typename Fn>
void forEachHoldingSubmap(const Device& dev, Fn fn) {
  for (uint8_t id : dev.deviceSubmaps) {
    // Entries of 255 hold no submap id and are passed over without a lookup.
    Submap* sm = id == 255 ? nullptr : router.map.findSubmapByID(id);
    // A list entry alone is not enough: the submap must also have the device as a member, or fn is
    // not called for it.
    if (sm && sm->findSubmapDevice(dev.address)) fn(*sm);
  }
}

bool withinLimit(int32_t v) { return v >= -POS_LIMIT_MM && v <= POS_LIMIT_MM; }

bool positionsWithinLimits(const uint8_t* d) {
  // The global x, y and z and the height in the submap. The bytes between them are not positions
  // and are not checked.
  const uint8_t offsets[] = {0, 4, 8, POS_OFS_SUBMAP_Z};
  for (uint8_t ofs : offsets)
    if (!withinLimit(le_get32s(d + ofs))) return false;
  return true;
}

bool listsSubmap(const Device& dev, uint8_t id) {
  for (uint8_t s : dev.deviceSubmaps)
    if (s == id) return true;
  return false;
}

// ---- device position and creation ----

Device* createDevice(uint8_t address, const uint8_t* d) {
  Device* dev = router.addDevice(address, amSleeping, nullptr);
  if (!dev) return nullptr;
  // Set only once the record exists, so a failed creation leaves the wake mask as it was.
  wakeup_needed_mask_set(address, true);
  const uint8_t* v = d + POS_OFS_VERSION;
  dev->version = DeviceVersion{v[0], v[1], v[2], v[3], v[4], v[5]};
  return dev;
}

void setPosition(Device* dev, const uint8_t* d, uint8_t flags) {
  const bool loadMap = flags & POS_LOAD_MAP;
  // Flags 0x0A only drop the manual mark and leave the position alone. With 0x0B, a map load, the
  // position is written and the mark is not touched.
  if ((flags & POS_CLEAR_MANUAL) && (flags & POS_SET) && !loadMap) {
    dev->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, false);
    return;
  }
  dev->map_data.posGlobal.posMm = pointAt(d);
  dev->map_data.posGlobal.mapPosState = ultrasound;
  // A position set by hand gets the mark. One from a loaded map gets it only with 0x10, and
  // without that bit an earlier mark stays.
  if (!loadMap || (flags & POS_MANUAL_IN_LOAD_MAP)) dev->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  dev->updatePosInSubmaps(255, loadMap);
  dev->map_data.usb_transmit_needed = true;
  // Only a stationary device's position asks for a map save; a mobile one goes through
  // setNoPosition instead.
  if (dev->isMobile())
    dev->setNoPosition();
  else
    router.mapSaveDelay1Sec();
}

void setSubmapPosition(Device* dev, const uint8_t* d, bool loadMap) {
  const uint8_t id = d[POS_OFS_SUBMAP];
  // The submap must be in the device's own list and must also hold it as a member; failing either,
  // there is no local record to write to.
  Submap* sm = listsSubmap(*dev, id) ? router.map.findSubmapByID(id) : nullptr;
  SubmapDevice* member = sm ? sm->findSubmapDevice(dev->address) : nullptr;
  if (!member) {
    if (isInverseSystem()) router.mapUpdate(dev->address, dev->deviceSubmaps, DEVICE_SUBMAPS_MAX, SimulatedDistances);
    return;
  }
  // This comes before the height, so that the host's z is the value written last. The returned
  // pointer replaces the earlier one and is checked again below.
  if (loadMap) member = sm->updateDeviceLocalPos(dev->address);
  if (!member) return;
  const int32_t z = le_get32s(d + POS_OFS_SUBMAP_Z);
  // An unchanged height asks for no save, but the global position and the heights are worked out
  // again either way.
  if (member->posMm.z != z) {
    member->posMm.z = z;
    router.mapSaveDelayMs(SUBMAP_Z_SAVE_DELAY_MS);
  }
  sm->recalcGlobalPosition1(member);
  dev->updateHeightsInSubmaps(id);
}

// ---- submap commands ----

void rotateSubmap(Submap& sm, const uint8_t* d) {
  const Vector3f p1 = pointFAt(d + 2);
  const Vector3f p2 = pointFAt(d + 14);
  // The angle comes in hundredths: 4500 gives 45.0 and -150 gives -1.5.
  const float angle = le_get16s(d + 26) / 100.0f;
  // Read before rotatePlane, because the reconnection takes the angle the submap had before the
  // turn.
  const float prevAngle = sm.getAngleXY();
  if (sm.rotatePlane(&p1, &p2, angle, 0)) router.map.reconnectIntersectedSubmaps(&sm, prevAngle);
}

// The caller passes only commands 2 to 5 and a submap that exists, so the default branch is
// smcTemperature. A new command placed before smcCount would land there too unless it gets its own
// case.
void runOnSubmap(Submap& sm, uint8_t cmd, const uint8_t* d) {
  switch (cmd) {
    case smcRotate:
      return rotateSubmap(sm, d);
    case smcUpdate:
      if (router.consolixWaitingApply()) return;
      sm.forceDistancesCycleUpdated();
      router.submapUpdateRequested = sm.id;
      router.submapWasUpdated = false;
      return;
    case smcMirrorZone:
      sm.mirrorServiceZone();
      return;
    default:
      sm.lastSubmapTemperMeasureTimeSec = TEMPERATURE_DUE_SEC;
      return;
  }
}

}  // namespace

// Without one of the devices nothing changes, and the host's batch still goes on.
void mb_write_frozen_us_range(const MbRequest& rq) {
  const uint8_t* d = rq.data;
  const uint32_t mm = le_get32(d + 2);
  // Compared unsigned, so a value with the top bit set, such as 0xFFFFFFFF, is refused as too long
  // rather than read as negative.
  if (mm > static_cast<uint32_t>(POS_LIMIT_MM)) return mb_write_answer_modem(MBE_REFUSED);
  Device* rx = router.findDevice(d[0]);
  Device* tx = router.findDevice(d[1]);
  if (!rx || !tx) return mb_write_answer_modem(0);
  const bool manualSubmap = d[6] & RANGE_MANUAL_SUBMAP;
  // For a manual submap the range is stored in this one direction, without the frozen flag.
  // Otherwise it is frozen here and stored again below with the two devices swapped, so both
  // containers agree.
  tx->rangesContainer.add(RangeTuple{rx->address, mm, static_cast<uint8_t>(manualSubmap ? 0 : RANGE_FLAG_FROZEN)});
  router.setLastUsRange(rx->address, tx->address, mm, tx->isMobile());
  if (manualSubmap) {
    if (Submap* sm = router.map.findSubmapByID(d[7])) sm->setManualBuildMode(true);
  } else {
    rx->rangesContainer.add(RangeTuple{tx->address, mm, RANGE_FLAG_FROZEN});
    router.setLastUsRange(tx->address, rx->address, mm, rx->isMobile());
  }
  // Comes after the ranges are stored, so the update finds the new values.
  router.mapUpdate(tx->address, tx->deviceSubmaps, DEVICE_SUBMAPS_MAX, SimulatedDistances);
  router.mapSaveDelay1Sec();
  router.rangesSaveDelay1Sec();
  mb_write_answer_modem(0);
}

void mb_write_routed_device_ext_params(const MbRequest& rq) {
  const uint8_t* d = rq.data;
  const uint8_t flags = d[POS_OFS_FLAGS];
  // Checked whatever the flags say, and before any creation, so a refused request leaves no new
  // device behind.
  if (!positionsWithinLimits(d)) return mb_write_answer_modem(MBE_REFUSED);
  Device* dev = rq.device;
  // The create bit counts only when the request came without a device; a device already known
  // keeps its version.
  if (!dev && (flags & POS_CREATE)) dev = createDevice(rq.address, d);
  if (!dev) return mb_write_answer_modem(MBE_REFUSED);
  const bool loadMap = flags & POS_LOAD_MAP;
  // With neither bit set the global position stays, but the submap part below still runs.
  if (flags & (POS_LOAD_MAP | POS_SET)) setPosition(dev, d, flags);
  if (loadMap) forEachHoldingSubmap(*dev, [](Submap& sm) { sm.setFrozen(true); });
  setSubmapPosition(dev, d, loadMap);
  if (isInverseSystem() && router.isWholeMapFrozen()) router.setSendTimeResetTimingsTime(TIMINGS_DELAY_MS);
  mb_write_answer_modem(0);
}

// Commands 1-5 for an unknown submap are acknowledged and do nothing: the host sends
// them in batches that must not stop there.
void mb_write_submaps_command(const MbRequest& rq) {
  const uint8_t cmd = rq.data[0];
  const uint8_t id = rq.data[1];
  if (cmd >= smcCount) return mb_write_answer_modem(MBE_REFUSED);
  Submap* sm = router.map.findSubmapByID(id);
  // Adding needs no submap found beforehand, deleting does. Deleting an unknown id 7 passes both
  // branches, resets no timings and is still answered with 0.
  if (cmd == smcAdd || (cmd == smcDelete && sm)) {
    if (cmd == smcAdd)
      router.map.addSubmap(id);
    else
      router.map.deleteSubmap(id);
    if (isInverseSystem()) router.setSendTimeResetTimingsTime(SUBMAPS_TIMINGS_DELAY_MS);
  } else if (sm && cmd != smcDelete) {
    runOnSubmap(*sm, cmd, rq.data);
  }
  mb_write_answer_modem(0);
}
