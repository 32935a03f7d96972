// The map update at the end of a measurement cycle, the submaps of a time reset and the
// approach check that suspends total emission when two mobile beacons come too close.
#include <cmath>
#include <cstdint>

#include "Device/mobile_device.h"
#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "router/router_mfnia.h"
#include "router/router_output.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kTimeResetSubmapsMax = 20;
constexpr float kNoApproachDistance = 100500.0f;

bool prevReceivePeriod = false;

bool hasPosition(const Device* dev) { return dev->getMapPosState() != notReady; }

bool awakeNimbet(const Device* dev) { return dev->isNimbet() && dev->activity_mode != amSleeping; }

float metres(int32_t a, int32_t b) { return static_cast<float>(static_cast<int64_t>(a) - b) / 1000.0f; }

// The mobile kept no position this cycle: the host and the radio learn it.
void reportNoPosition(Device* tx) {
  set_stream_serial_nimbet(tx);
  router_output_send_radio_coord_nia(tx);
  stream_serial_send_no_data_frame();
}

}  // namespace

bool Router::mapUpdate(uint8_t txAddress, const uint8_t* submapIds, uint8_t count, MapBuildMode mode) {
  if (txAddress == 0 || txAddress == 255) return false;
  Device* tx = findDevice(txAddress);
  if (!tx) return false;
  const bool result = map.update(tx, submapIds, count, mode);
  if (hasPosition(tx)) tx->map_data.noPosCounter = 0;
  return result;
}

void Router::mapUpdateAfterCycle(uint8_t txAddress, bool isCycleNow) {
  if (get_oscill_receiver_device() != 0) return;
  Device* tx = findDevice(txAddress);
  const bool inverse = isInverseSystem();
  const bool tracking = inverse ? isWholeMapFrozen() : (tx && tx->isNimbet());
  if (tracking) {
    bool done = isCycleFinished();
    if (!isCycleNow) done = inverse ? !done : true;
    streamNimbetPosExecutedClear();
    if (done) mapUpdate(txAddress, curTimeResetSubmaps.submaps, curTimeResetSubmaps.num, MeasuredDistances);
    if (inverse || !tx || isCycleNow) return;
    if (tx->getDeviceFlag(DEV_FLAG_NIA_TRANSMITTER)) tx->setNoPosition();
    if (!streamNimbetPosExecutedGet() && !hasPosition(tx)) reportNoPosition(tx);
    return;
  }
  if (!isCycleNow) return;
  bool update = isCycleFinished();
  if (!inverse && !isWholeMapFrozen() && !unfrozenTrack) update = true;
  if (update) {
    if (tx) mapUpdate(txAddress, tx->deviceSubmaps, DEVICE_SUBMAPS_MAX, MeasuredDistances);
  } else if (!inverse && tx && tx->isNimbet()) {
    tx->setNoPosition();
  }
}

void Router::checkMapUpdateAfterCycle() {
  const bool receiving = timeResetDataReceivePeriod();
  const bool ended = prevReceivePeriod && !receiving;
  prevReceivePeriod = receiving;
  if (!ended) return;
  if (!is_MFNIA_Active()) {
    mapUpdateAfterCycle(curUsTransmitterAddress, false);
    return;
  }
  if (totalEmissionModeActive()) {
    for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
      const Device* dev = devicesList.getByIndex(i);
      if (awakeNimbet(dev)) mapUpdateAfterCycle(dev->address, false);
    }
  } else {
    for (uint8_t slot = 0; slot < MF_NIA_TX_SLOTS; ++slot) {
      const uint8_t address = getLastTxAddress(slot);
      if (address != 0) mapUpdateAfterCycle(address, false);
    }
  }
  if (mfNIA_totalEmissionMode()) checkNimbetsApproaching();
}

void Router::addTimeResetSubmaps(uint8_t address, TimeResetSubmapsList* list) {
  const Device* dev = findDevice(address);
  if (!dev || !list) return;
  for (uint8_t id : dev->deviceSubmaps) {
    if (id == 255 || list->num >= kTimeResetSubmapsMax) continue;
    bool listed = false;
    for (uint8_t i = 0; i < list->num; ++i) listed = listed || list->submaps[i] == id;
    if (!listed) list->submaps[list->num++] = id;
  }
}

float Router::getNimbetsApproachDistance(const Device* a, const Device* b, uint8_t mode) const {
  const Vector3int& p = a->map_data.posGlobal.posMm;
  const Vector3int& q = b->map_data.posGlobal.posMm;
  const float dx = metres(p.x, q.x);
  const float dy = metres(p.y, q.y);
  const float dz = metres(p.z, q.z);
  switch (mode) {
    case 1: return std::fabs(dx);
    case 2: return std::fabs(dy);
    case 3: return std::sqrt(dx * dx + dy * dy);
    case 4: return std::sqrt(dx * dx + dy * dy + dz * dz);
    default: return kNoApproachDistance;
  }
}

// Only mobiles with a position are compared: one without any would sit at its last
// (or the origin's) place and could lock total emission for nothing.
void Router::checkNimbetsApproaching() {
  totalEmissionLocked = false;
  if (!isApproachCtrlMode()) return;
  const Device* placed[DevicesList::kMaxDevices];
  uint8_t n = 0;
  for (uint8_t i = 0; i < devicesList.getCount(); ++i) {
    const Device* dev = devicesList.getByIndex(i);
    if (awakeNimbet(dev) && hasPosition(dev)) placed[n++] = dev;
  }
  const float limit = static_cast<float>(getCurrentMeasuringDistance());
  for (uint8_t i = 0; i < n; ++i) {
    const Device* a = placed[i];
    if (a->controlSettings12 <= 31) continue;
    const uint8_t mode = a->controlSettings12 >> 5;
    for (uint8_t j = 0; j < n; ++j) {
      const Device* b = placed[j];
      if (j == i || b->ultrasoundTxFreqId != a->ultrasoundTxFreqId) continue;
      if (getNimbetsApproachDistance(a, b, mode) < limit) {
        totalEmissionLocked = true;
        return;
      }
    }
  }
}
