// The host's submap record write (0x60xx, submap id in the low byte): the submap's
// control words, service area, frame, members and temperature settings, applied in the
// order the map needs them, with one delayed save for the whole record.
#include "main/adjust_sys.h"
#include "map/submap.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/mb_submap_record.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t FLAG_SETTER_OPTION = 0x01;
constexpr uint8_t FLAG_CREATE = 0x02;
constexpr uint8_t FLAG_DELETE_ALL = 0x04;
constexpr uint8_t FLAG_MANUAL_START = 0x08;
constexpr uint8_t OFS_FLAGS = 79;
constexpr uint8_t CW2_KEPT_BITS = 0x03;
constexpr uint8_t MAX_AREA_POINTS = 8;
constexpr uint8_t CALIBRATING_INDEX_MASK = 0x07;
constexpr uint8_t PLANE_NO_TURN_INTERSECTED = 0x04;
constexpr uint32_t SAVE_DELAY_MS = 2000;
constexpr float QUATERNION_SCALE = 10000.0f;

template <typename T>
void assign(T& field, T value, bool& changed) {
  if (field == value) return;
  field = value;
  changed = true;
}

// One record being applied: the request's bytes, its options and what changed so far.
struct SubmapWrite {
  const uint8_t* d;
  bool longForm;
  bool create;
  uint8_t setterOption;
  bool inverse;
  Submap* sm = nullptr;
  bool changed = false;
  bool geometry = false;
  bool frozenChanged = false;
  float prevAngle = 0.0f;
};

bool findOrCreate(SubmapWrite& w, uint8_t id) {
  if (w.create) {
    if (w.d[OFS_FLAGS] & FLAG_DELETE_ALL) router.map.deleteAllSubmaps();
    router.map.addSubmap(id);
  }
  w.sm = router.map.findSubmapByID(id);
  if (!w.sm) {
    router.map.addSubmap(id);
    w.sm = router.map.findSubmapByID(id);
  }
  if (!w.sm) return false;
  if (w.create) {
    if (Submap* zero = router.map.findSubmapByID(0)) zero->removeAllDevices(true);
  }
  w.prevAngle = w.sm->getAngleXY();
  return true;
}

// The point count, then the points; a new count alone waits for the save unless the
// second control word changed with it.
void applyServiceArea(SubmapWrite& w, bool cw2Changed) {
  Polygon& area = w.sm->serviceAreaPolygon;
  const uint8_t n = w.d[28] < MAX_AREA_POINTS ? w.d[28] : MAX_AREA_POINTS;
  if (n != area.getNumPoints()) {
    area.allocatePoints(n);
    w.changed = true;
    if (!cw2Changed) router.mapSaveDelayMs(SAVE_DELAY_MS);
  }
  for (uint8_t i = 0; i < n; ++i) {
    if (!area.setPoint(i, le_get16s(w.d + 29 + 4 * i), le_get16s(w.d + 31 + 4 * i))) continue;
    w.changed = true;
    router.mapSaveDelayMs(SAVE_DELAY_MS);
  }
}

void applyControl(SubmapWrite& w) {
  Submap& sm = *w.sm;
  const bool wasFrozen = sm.isFrozen();
  if (w.d[1] != sm.getControllWord() || w.create) {
    sm.setControllWord(w.d[1], 0);
    router.freeUnusefuleRanges();
    w.changed = true;
  }
  if (w.d[2] != sm.maxDistanceM) {
    sm.setMaxDistance(w.d[2]);
    w.changed = true;
  }
  if (w.create) {
    tdevices_trilaterated& first = sm.prevMapCase.first_trilat;
    first.adr_base = w.d[22];
    first.adr_1 = w.d[23];
    first.adr_2 = w.d[24];
    first.adr_3 = w.d[25];
  }
  if (w.inverse) assign(sm.helperBeaconAddress, w.d[15], w.changed);
  w.frozenChanged = sm.isFrozen() != wasFrozen;
}

// A submap whose frozen state just changed keeps its frame: the record was read before.
bool frameWritable(const SubmapWrite& w) { return !w.frozenChanged || w.create; }

void applyBasePointAndAngle(SubmapWrite& w) {
  if (!frameWritable(w)) return;
  const int32_t x = le_get16s(w.d + 16) * 10, y = le_get16s(w.d + 18) * 10, z = le_get16s(w.d + 63) * 10;
  w.geometry |= w.sm->setBasePoint(x, y, z, w.setterOption);
  w.geometry |= w.sm->setAngleXY(le_get16(w.d + 20) / 100.0f, w.setterOption);
}

void applyStartAddress(SubmapWrite& w) {
  if (w.d[0] == w.sm->trilaterationStartAdr) return;
  w.sm->trilaterationStartAdr = w.d[0];
  w.changed = true;
  if (!w.create) w.sm->updateStartAddr(w.d[OFS_FLAGS] & FLAG_MANUAL_START);
}

// False when the submap is gone after the map was rebuilt.
bool applyMembers(SubmapWrite& w, uint8_t id) {
  lockMapRebuild = false;
  const bool membersChanged = w.sm->manageBeaconsByList(w.d + 3, w.create);
  w.changed |= membersChanged;
  if (membersChanged && !w.create && w.inverse && !lockMapRebuild) {
    router.map.rebuild();
    w.sm = router.map.findSubmapByID(id);
    if (!w.sm) return false;
  }
  w.sm->manageNearbySubmapsByList(w.d + 7);
  return true;
}

void applyHeights(SubmapWrite& w) {
  Submap& sm = *w.sm;
  w.changed |= sm.setServiceZoneTopHeightCm(le_get16s(w.d + 61));
  w.changed |= sm.setServiceZoneBottomHeightCm(w.longForm ? le_get16s(w.d + 80) : 0);
  if (!w.inverse) return;
  assign(sm.maxHelperDistanceDeviation_cm, w.d[65], w.changed);
  assign(sm.defaultNimbetsHeightMm, static_cast<int32_t>(le_get16s(w.d + 66)) * 10, w.changed);
}

// The record carries the plane as the read shows it (normalised, x 10000), so an
// unchanged plane compares equal and is not set again.
void applyPlane(SubmapWrite& w) {
  if (!frameWritable(w)) return;
  int16_t current[4];
  mbQuaternionX10000(w.sm->plane.q, current);
  int16_t q[4];
  bool differs = false;
  for (int i = 0; i < 4; ++i) {
    q[i] = le_get16s(w.d + 68 + 2 * i);
    differs |= q[i] != current[i];
  }
  if (!differs) return;
  w.geometry |= w.sm->setPlaneQuat(q[0] / QUATERNION_SCALE, q[1] / QUATERNION_SCALE, q[2] / QUATERNION_SCALE,
                                   q[3] / QUATERNION_SCALE, PLANE_NO_TURN_INTERSECTED);
}

void applyTemperature(SubmapWrite& w) {
  Submap& sm = *w.sm;
  assign(sm.measureTemperatureIntervalMin, w.d[76], w.changed);
  assign(sm.useTemperatureSubmap, w.d[77], w.changed);
  assign(sm.calibratingBeaconsIndex, static_cast<uint8_t>(w.d[78] & CALIBRATING_INDEX_MASK), w.changed);
}

void finish(SubmapWrite& w, bool allFrozenBefore) {
  if (!w.create) {
    router.markNimbetsSubmapChanged(true);
    if (w.geometry) router.map.reconnectIntersectedSubmaps(w.sm, w.prevAngle);
    router.map.checkBasePoint(w.sm);
  }
  const bool anyChange = w.changed || w.geometry;
  if (anyChange || allFrozenBefore != router.map.isAllFrozen()) router.mapSaveDelayMs(SAVE_DELAY_MS);
  if (w.geometry) router.clearMobileFiltersAll();
  if (w.inverse && anyChange) calcTimeResetTimingNeeded();
}

}  // namespace

void mb_write_submap_params(const MbRequest& rq) {
  const bool longForm = rq.option == 1;
  if (rq.n != (longForm ? MB_SUBMAP_LONG : MB_SUBMAP_SHORT)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t id = static_cast<uint8_t>(rq.code & 0xFF);
  const uint8_t flags = rq.data[OFS_FLAGS];
  SubmapWrite w{rq.data, longForm, (flags & FLAG_CREATE) != 0, static_cast<uint8_t>(flags & FLAG_SETTER_OPTION),
                isInverseSystem()};
  const bool allFrozenBefore = router.map.isAllFrozen();
  if (!findOrCreate(w, id)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t cw2 = static_cast<uint8_t>((w.sm->controlWord2 & CW2_KEPT_BITS) | (w.d[26] & ~CW2_KEPT_BITS));
  const bool cw2Changed = cw2 != w.sm->controlWord2;
  assign(w.sm->controlWord2, cw2, w.changed);
  applyServiceArea(w, cw2Changed);
  applyControl(w);
  applyBasePointAndAngle(w);
  applyStartAddress(w);
  if (!applyMembers(w, id)) return mb_write_answer_modem(MBE_REFUSED);
  applyHeights(w);
  applyPlane(w);
  applyTemperature(w);
  finish(w, allFrozenBefore);
  mb_write_answer_modem(0);
}
