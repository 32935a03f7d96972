/*
 * Stores pending requests as bits in the device record and plans the requests that bring map data
 * to mobile beacons. Planning passes the request id to the router's access layer through raise, in
 * several functions after checking the system mode or the device and unfreezing the router for a
 * short time. The matching clear functions withdraw a request through the same layer. Zone
 * settings also keep a count of awaited replies in sendZones2Beacons, which adding raises and
 * clearing lowers.
 */
#include "Device/device_requests.h"

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "map/send_zones.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_ia.h"

namespace {

constexpr uint32_t kPlanUnfreezeMs = 1500;

void raise(Device* dev, uint8_t id) {
  router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_INTERNAL, drsInternal, 0);
}

bool inverseActiveNimbet(const Device* dev) { return isInverseSystem() && activeVisibleDevice(dev) && dev->isNimbet(); }

}  // namespace

// Id 42 sets bit 10 of word 1, and its mode goes to bits 4-5 of mode byte 10. Ids 50 to 63 have a
// request bit but no room for a mode, so their mode is ignored and the call still returns true.
bool setDeviceRequestFlag(Device* dev, uint8_t id, uint8_t mode) {
  if (!dev || id >= DEVICE_REQUEST_IDS) return false;
  dev->device_com.rac_flags[id >> 5] |= 1u << (id & 31);
  if (id < DEVICE_REQUEST_MODE_IDS) {
    const uint8_t shift = static_cast<uint8_t>((id & 3) * 2);
    uint8_t& b = dev->device_com.exchange_rq_modes[id >> 2];
    // The two old bits are cleared first, so a new mode replaces the earlier one and the three
    // other ids in the byte keep theirs.
    b = static_cast<uint8_t>((b & ~(3u << shift)) | ((mode & 3u) << shift));
  }
  return true;
}

bool getDeviceRequestFlag(const Device* dev, uint8_t id) {
  if (!dev || id >= DEVICE_REQUEST_IDS) return false;
  return (dev->device_com.rac_flags[id >> 5] >> (id & 31)) & 1u;
}

// 0 is also a mode that can be stored, so it does not tell a missing device or an id without a
// mode from a real mode 0.
uint8_t getDeviceRequestMode(const Device* dev, uint8_t id) {
  if (!dev || id >= DEVICE_REQUEST_MODE_IDS) return 0;
  return (dev->device_com.exchange_rq_modes[id >> 2] >> ((id & 3) * 2)) & 3u;
}

// The stored mode stays behind, so a mode has meaning just while its request bit is set.
void clearDeviceRequestFlag(Device* dev, uint8_t id) {
  if (!dev || id >= DEVICE_REQUEST_IDS) return;
  dev->device_com.rac_flags[id >> 5] &= ~(1u << (id & 31));
}

bool isWaitingDeviceRequest(const Device* dev) {
  return dev && (dev->device_com.rac_flags[0] || dev->device_com.rac_flags[1]);
}

void deviceClearRequestFlags(uint8_t address) {
  if (Device* dev = router.findDevice(address)) dev->clearRequestFlags();
}

void deviceSetWaitingTRAnswer(Device* dev, bool v) {
  if (dev) dev->setWaitingTRAnswer(v);
}

bool activeVisibleDevice(const Device* dev) { return dev && dev->isActiveVisible(); }

// Skips the activity and kind checks of devicePlanScheduleRequest and does not unfreeze the
// router.
void devicePlanScheduleRequestMain(Device* dev) { raise(dev, DEV_RQ_SCHEDULE); }

uint8_t devicePlanScheduleRequest(Device* dev) {
  if (!activeVisibleDevice(dev)) return 2;
  if (!dev->isBeacon() && !dev->isNimbet()) return 2;
  router.unfreezeForTimeMs(kPlanUnfreezeMs);
  raise(dev, DEV_RQ_SCHEDULE);
  return dev->isBeacon() ? 1 : 0;
}

void devicePlanSendBroadcastOwlPosRequest(Device* dev) {
  // Tests the system as a whole; the activity and kind of dev are not looked at.
  if (!isInverseSystem() || anyNimbetDualRadio()) return;
  router.unfreezeForTimeMs(kPlanUnfreezeMs);
  raise(dev, DEV_RQ_BROADCAST_OWL_POS);
}

// Leaves both the system mode and the kind of device to the caller, who also decides whether the
// router is unfrozen.
void devicePlanSendAddressedNimbetPosRequest(Device* dev, bool unfreeze) {
  if (unfreeze) router.unfreezeForTimeMs(kPlanUnfreezeMs);
  raise(dev, DEV_RQ_NIMBET_POS);
}

void devicePlanSendOwlPosRequestForNimbet(Device* dev) {
  if (!inverseActiveNimbet(dev)) return;
  router.unfreezeForTimeMs(kPlanUnfreezeMs);
  raise(dev, DEV_RQ_OWL_POS_FOR_NIMBET);
}

void devicePlanSendSubmapSettingsForNimbet(Device* dev) {
  if (!inverseActiveNimbet(dev)) return;
  router.unfreezeForTimeMs(kPlanUnfreezeMs);
  raise(dev, DEV_RQ_SUBMAP_SETTINGS);
}

void devicePlanSendZoneSettingsForNimbet(Device* dev) {
  if (!inverseActiveNimbet(dev)) return;
  router.unfreezeForTimeMs(kPlanUnfreezeMs);
  deviceAddSendZoneSettingsForNimbet(dev);
}

// Callers that come here directly skip the activity and kind checks and the unfreezing done by
// devicePlanSendZoneSettingsForNimbet.
void deviceAddSendZoneSettingsForNimbet(Device* dev) {
  if (!isInverseSystem()) return;
  // One more reply is awaited from here on; deviceClearSendZoneSettingsForNimbet takes it back, so
  // the two calls must be paired.
  sendZones2Beacons.incBeaconsRepliesWait();
  raise(dev, DEV_RQ_ZONE_SETTINGS);
}

void deviceClearSendOwlPosRequestForNimbet(Device* dev) {
  router_dev_com_clear_access_needed(dev, DEV_RQ_OWL_POS_FOR_NIMBET);
}

void deviceClearSendNimbetPosRequestForNimbet(Device* dev) {
  router_dev_com_clear_access_needed(dev, DEV_RQ_NIMBET_POS);
}

void deviceClearSendSubmapSettingsForNimbet(Device* dev) {
  if (dev) router_dev_com_clear_access_needed(dev, DEV_RQ_SUBMAP_SETTINGS);
}

void deviceClearSendZoneSettingsForNimbet(Device* dev) {
  // Returns before the counter is touched, so a null device does not use up a reply awaited from
  // another one.
  if (!dev) return;
  sendZones2Beacons.decBeaconsRepliesWait();
  router_dev_com_clear_access_needed(dev, DEV_RQ_ZONE_SETTINGS);
}
