// Temperature calibration of one submap at a time: its calibrating pair of beacons
// transmits in turn until six distances between them are in; their median scales the
// ranges of the submaps that use this submap's temperature.
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "dev_functions/oscill.h"

namespace {
constexpr uint8_t kCalibrationDistances = 6;
constexpr uint8_t kCalibrationLastStage = 30;
}  // namespace

void Map::updateSubmapTemperatureMeasureState() {
  // While this mode is active no submap is picked, but a run already under way keeps its id, stage
  // and distances.
  if (oscill_active_mode()) {
    measureSubmapTemperatureNeeded = false;
    return;
  }
  if (submapIdTemperatureMeasure != 255) return;
  const double now = getCurrentTimeSec();
  for (uint8_t i = 0; i < getSubmapCount(); ++i) {
    Submap* sm = getSubmap(i);
    const double last = sm->lastSubmapTemperMeasureTimeSec;
    // The values 0.0 and 1.0 make a submap due at once. Otherwise the interval counts in minutes:
    // with 10 and a last time of 5000 s, it is due after 5600 s.
    const bool due = last == 0.0 || last == 1.0 || now > last + sm->measureTemperatureIntervalMin * 60.0;
    if (!due || !sm->isTemperatureMeasureEnabled()) continue;
    submapIdTemperatureMeasure = sm->id;
    submapTemperatureMeasureStage = 0;
    submapTemperatureDistanceIndex = 0;
    // Stamped at the start, so a run that gives up also waits out the interval.
    sm->lastSubmapTemperMeasureTimeSec = now;
    return;
  }
}

Device* Map::nextSubmapTemperatureDevice() {
  // Cleared on every call and set again only when a device is returned, so distances from other
  // cycles are not stored.
  measureSubmapTemperatureNeeded = false;
  if (submapTemperatureDistanceIndex >= kCalibrationDistances) {
    submapTemperatureDistanceIndex = 0;
    return nullptr;
  }
  if (oscill_active_mode() || submapIdTemperatureMeasure == 255) return nullptr;
  // Each call is a stage and even stages are idle, so a run has at most 15 tries (1, 3, up to 29)
  // for its six distances.
  if (++submapTemperatureMeasureStage > kCalibrationLastStage) {
    submapIdTemperatureMeasure = 255;
    return nullptr;
  }
  if (submapTemperatureMeasureStage % 2 == 0) return nullptr;
  const Submap* sm = findSubmapByID(submapIdTemperatureMeasure);
  if (!sm || sm->getDevicesCount() < 2) return nullptr;
  // The two beacons of the pair transmit in turn.
  const uint8_t member = sm->getCalibratingBeaconIndex(submapTemperatureDistanceIndex % 2 == 0 ? 1 : 0);
  Device* dev = sm->getDevice(member);
  if (!dev || !dev->isActiveVisible()) return nullptr;
  if (isInverseSystem() && !dev->owlIsActiveInCurrentTimeReset(1)) {
    // Skips the idle stage: from 5 to 6 here, then 7 on the next call.
    ++submapTemperatureMeasureStage;
    return nullptr;
  }
  measureSubmapTemperatureNeeded = true;
  return dev;
}

void Map::setSubmapTemperatureDistance(Device* devTx, Device* devRx, uint32_t distance_mm) {
  if (!measureSubmapTemperatureNeeded || !devTx || !devRx) return;
  Submap* sm = findSubmapByID(submapIdTemperatureMeasure);
  if (!sm || sm->getDevicesCount() < 2) return;
  if (devTx->isRxOnly()) {
    distance_mm = 0;
  } else {
    const uint8_t a = sm->getDeviceAddress(sm->getCalibratingBeaconIndex(0));
    const uint8_t b = sm->getDeviceAddress(sm->getCalibratingBeaconIndex(1));
    // Either beacon may be the transmitter, but both must take part.
    const bool hasA = devTx->address == a || devRx->address == a;
    const bool hasB = devTx->address == b || devRx->address == b;
    if (!hasA || !hasB) return;
  }
  if (submapTemperatureDistanceIndex >= kCalibrationDistances) return;
  submapTemperatureDistances[submapTemperatureDistanceIndex++] = distance_mm;
  if (submapTemperatureDistanceIndex == kCalibrationDistances) {
    sm->updateTemperDistanceScaleCoef(submapTemperatureDistances, kCalibrationDistances);
    submapIdTemperatureMeasure = 255;
  }
}
