// The devices' confirmations of schedules, owl positions, submap settings and zones:
// an accepted one ends the request that sent it.
#include "Device/device_requests.h"
#include "map/send_zones.h"
#include "router/router.h"
#include "router/router_schedule_ia.h"

namespace {
constexpr uint8_t STATUS_AT = 2, STATUS_ACCEPTED = 0;

bool accepted(const uint8_t* frame) { return frame[STATUS_AT] == STATUS_ACCEPTED; }
}  // namespace

bool schedulerRequestProcessReply(uint8_t /*address*/, const uint8_t* frame) { return accepted(frame); }

bool owlPosConfirmProcessReply(uint8_t address, const uint8_t* frame, bool mobilePosition) {
  if (!accepted(frame)) return false;
  if (Device* dev = router.findDevice(address)) {
    if (mobilePosition) deviceClearSendNimbetPosRequestForNimbet(dev);
    else deviceClearSendOwlPosRequestForNimbet(dev);
  }
  return true;
}

bool submapSettingsConfirmProcessReply(uint8_t address, const uint8_t* frame) {
  if (!accepted(frame)) return false;
  deviceClearSendSubmapSettingsForNimbet(router.findDevice(address));
  return true;
}

bool zoneSettingsConfirmProcessReply(uint8_t address, const uint8_t* frame) {
  const bool ok = accepted(frame);
  // Only a pending request counts as an awaited reply: a repeated confirmation must not
  // take the place of another device's.
  Device* dev = router.findDevice(address);
  if (ok && getDeviceRequestFlag(dev, DEV_RQ_ZONE_SETTINGS)) deviceClearSendZoneSettingsForNimbet(dev);
  sendZones2Beacons.confirmRequest(ok);
  return ok;
}
