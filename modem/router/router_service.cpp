// The router's per-pass services and the map-wide commands around them: delayed saves,
// the inverse system's map broadcast, map uploads and the move onto the axis beacons.
#include "Device/mobile_device.h"
#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kIncorrectMapHoldSec = 10.0;
constexpr uint32_t kAutoUploadUnfreezeMs = 3000;
constexpr uint8_t kMapUploadRequests[] = {41, 42, 43, 45};

// a - b without a signed overflow: the difference saturates at the int32 range.
int32_t difference(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// True once when a pending time stamp has passed; the stamp is cleared then.
bool takeDue(double* timeSec) {
  if (*timeSec == 0.0 || getCurrentTimeSec() < *timeSec) return false;
  *timeSec = 0.0;
  return true;
}

}  // namespace

void Router::service() {
  if (!isInverseSystem()) {
    checkMapUpdateAfterCycle();
    if (delayedConfirmDevice && getCurrentTimeSec() >= delayedConfirmTimeSec) {
      confirm_rx_time_reset_answer(delayedConfirmDevice, true);
      delayedConfirmDevice = nullptr;
    }
    return;
  }
  if (!takeDue(&sendTimeResetTimingsTimeSec)) return;
  recalcMapChecksum();
  if (!autoUploadNimbetsMapEnabled()) return;
  markNimbetsSubmapChanged(false);
  calcTimeResetTiming_ia(false);
  planScheduleRequests(false);
  planSendDevicesPosRequests();
  planSendSubmapsSettingsRequests();
  planSendZonesRequests();
  skipIncorrectMapMessageTimeSec = getCurrentTimeSec() + kIncorrectMapHoldSec;
  unfreezeForTimeMs(kAutoUploadUnfreezeMs);
}

void router_service() {
  devicesCheckIfNeeded();
  if (takeDue(&router.saveMapDelayedTimeSec)) cflash_save_map();
  if (takeDue(&router.saveRangesDelayedTimeSec)) cflash_save_frozen_ranges();
  router.requestMonitor.service();
}

void Router::cancelMapUpload() {
  sendTimeResetTimingsTimeSec = 0.0;
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    for (uint8_t id : kMapUploadRequests) router_dev_com_clear_access_needed(dev, id);
  }
}

void Router::setMapUploading(uint8_t address) {
  mapUploadLastTimeSec = getCurrentTimeSec();
  if (address != prevMapUploadAddress) multiDevMapUpload = true;
  prevMapUploadAddress = address;
}

void Router::mirrorAll() { map.mirrorAll(); }

// ---- the move onto the axis beacons ------------------------------------------------------

void Router::shiftToAxis(const AxisConnection& axes) {
  if (!isWholeMapFrozen()) beacons2Axes = axes;
  const Device* zero = axes.axis_zero_adr ? findDevice(axes.axis_zero_adr) : nullptr;
  const Device* xDev = axes.axis_x_adr ? findDevice(axes.axis_x_adr) : nullptr;
  const Device* yDev = axes.axis_y_positive_adr ? findDevice(axes.axis_y_positive_adr) : nullptr;
  if (!zero || !xDev || !yDev) return;
  // The zero beacon moves in the loop itself, so its place is read first.
  const int32_t x0 = zero->map_data.posGlobal.posMm.x;
  const int32_t y0 = zero->map_data.posGlobal.posMm.y;
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
    Device* dev = devicesList.getByIndex(i);
    Vector3int& p = dev->map_data.posGlobal.posMm;
    p.x = difference(p.x, x0);
    p.y = difference(p.y, y0);
    dev->map_data.usb_transmit_needed = true;
  }
  // Likewise the X beacon's place and length, before it turns with the others.
  const float xX = static_cast<float>(xDev->map_data.posGlobal.posMm.x);
  const float yX = static_cast<float>(xDev->map_data.posGlobal.posMm.y);
  if (xX != 0.0f || yX != 0.0f) {
    const float d = std::sqrt(xX * xX + yX * yX);
    const float c = xX / d;
    const float s = yX / d;
    for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
      Vector3int& p = devicesList.getByIndex(i)->map_data.posGlobal.posMm;
      const float x = static_cast<float>(p.x);
      const float y = static_cast<float>(p.y);
      p.x = mathTruncToInt32(c * x + s * y);
      p.y = mathTruncToInt32(-s * x + c * y);
    }
  }
  if (yDev->map_data.posGlobal.posMm.y < 0) {
    for (uint8_t i = 1; i < devicesList.getCount(); ++i) {
      Vector3int& p = devicesList.getByIndex(i)->map_data.posGlobal.posMm;
      p.y = difference(0, p.y);
    }
  }
  for (uint8_t i = 1; i < devicesList.getCount(); ++i) map.updateDeviceSubmapsPos(devicesList.getByIndex(i));
}
