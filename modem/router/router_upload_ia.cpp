// Map uploads to the mobile beacons of the inverse system: the broadcast rounds (every
// stationary beacon's position, the mobiles' own positions, the submap settings, the
// zones) with the window in which the mobiles confirm each broadcast, and the uploads
// to one mobile beacon, step by step as it confirms.
#include <algorithm>
#include <array>

#include "Device/device.h"
#include "Device/device_by_address.h"
#include "Device/device_requests.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/limiting_zones.h"
#include "map/send_zones.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_schedule_ia.h"

namespace {

constexpr double kReadoutMarginSec = 0.005;
constexpr uint8_t kNoOwl = 0, kNoSubmap = 255;

struct UploadState {
  double nimbetsReadoutTimeout = 0.0;
  uint8_t currentOwlPosAddress = kNoOwl;
  uint8_t currentSubmapSettingsId = kNoSubmap;
  uint8_t owlSendIndex = 1;
  uint8_t submapSendIndex = 0;
  // Per destination: the last owl position command it was sent carried its own
  // position (45) rather than a stationary beacon's (42).
  std::array<bool, 256> mobilePositionSent{};
};

UploadState st;

bool activeNimbet(const Device* dev) { return activeVisibleDevice(dev) && dev->isNimbet(); }

bool trackedOwl(const Device* dev) {
  return activeVisibleDevice(dev) && dev->isBeacon() && deviceIsInAnyTrackableSubmap(dev->address);
}

// Raises the broadcast's request on every mobile beacon of the list and opens the
// window of their confirmations.
void planNimbetsReplies(void (*plan)(Device*)) {
  uint8_t mobiles = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* d = router.getDevice(i);
    if (!d || !d->isNimbet()) continue;
    ++mobiles;
    plan(d);
  }
  st.nimbetsReadoutTimeout =
      getCurrentTimeSec() + kReadoutMarginSec + mobiles * static_cast<double>(getTimeOfNimbetShortReply()) * 1e-6;
}

void planOwlPosForNimbet(Device* d) {
  devicePlanSendOwlPosRequestForNimbet(d);
  if (getDeviceRequestFlag(d, DEV_RQ_OWL_POS_FOR_NIMBET)) recordOwlPosCommand(d->address, false);
}

}  // namespace

void router_upload_ia_init() { st = UploadState(); }

bool nimbetsReadoutTimeNow() { return getCurrentTimeSec() < st.nimbetsReadoutTimeout; }
double nimbetsReadoutTimeout() { return st.nimbetsReadoutTimeout; }

void recordOwlPosCommand(uint8_t destination, bool mobilePosition) { st.mobilePositionSent[destination] = mobilePosition; }
bool owlPosCommandCarriedMobilePosition(uint8_t address) { return st.mobilePositionSent[address]; }

uint8_t getCurrentOwlPosAddress() { return st.currentOwlPosAddress; }
uint8_t getCurrentSubmapSettingsId() { return st.currentSubmapSettingsId; }

// ---- broadcast rounds ----

void planSendDevicesPosRequests() {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* d = router.getDevice(i);
    if (trackedOwl(d)) devicePlanSendBroadcastOwlPosRequest(d);
    else if (activeNimbet(d)) devicePlanSendAddressedNimbetPosRequest(d, true);
  }
}

void planSendSubmapsSettingsRequests() {
  const Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
    Submap* sm = map->getSubmap(i);
    if (sm && sm->submapIsActive()) sm->sendBroadcastSettingsNeeded_ia = true;
  }
}

void planSendZonesRequests() {
  if (!isInverseSystem()) return;
  sendZones2Beacons.reset(nullptr);
  limitingZones.setZonesForSending(sendBroadcastFirst);
}

void planInvNimbetsOwlPosReplies(Device* owl) {
  if (!owl) return;
  st.currentOwlPosAddress = owl->address;
  planNimbetsReplies(planOwlPosForNimbet);
}

void planInvNimbetsSubmapSettingsReplies(uint8_t submapId) {
  st.currentSubmapSettingsId = submapId;
  planNimbetsReplies(devicePlanSendSubmapSettingsForNimbet);
}

void planInvNimbetsZoneSetingsReplies() {
  // Each raised request counts one awaited reply: the count starts over for this packet.
  sendZones2Beacons.numBeaconsRepliesWait = 0;
  planNimbetsReplies(devicePlanSendZoneSettingsForNimbet);
}

// ---- upload to one mobile beacon ----

bool planSendFirstOwlPosRequestFor1Nimbet(Device* dev) {
  st.owlSendIndex = 1;
  return planSendNextOwlPosRequestFor1Nimbet(dev);
}

bool planSendNextOwlPosRequestFor1Nimbet(Device* dev) {
  if (!activeNimbet(dev)) return false;
  for (uint8_t i = std::max<uint8_t>(st.owlSendIndex, 1); i < router.getDevicesCount(); ++i) {
    const Device* d = router.getDevice(i);
    if (!trackedOwl(d)) continue;
    st.currentOwlPosAddress = d->address;
    st.owlSendIndex = static_cast<uint8_t>(i + 1);
    planOwlPosForNimbet(dev);
    return true;
  }
  return false;
}

bool planSendFirstSubmapFor1Nimbet(Device* dev) {
  st.submapSendIndex = 0;
  return planSendNextSubmapFor1Nimbet(dev);
}

bool planSendNextSubmapFor1Nimbet(Device* dev) {
  if (!activeNimbet(dev)) return false;
  const Map* map = router.getMap();
  for (uint8_t i = st.submapSendIndex; i < map->getSubmapCount(); ++i) {
    const Submap* sm = map->getSubmap(i);
    if (!sm || !sm->submapIsActive()) continue;
    st.currentSubmapSettingsId = sm->id;
    st.submapSendIndex = static_cast<uint8_t>(i + 1);
    devicePlanSendSubmapSettingsForNimbet(dev);
    return true;
  }
  return false;
}

bool planSendZonesRequestsFor1Nimbet(Device* dev) {
  if (!isInverseSystem() || !activeNimbet(dev)) return false;
  sendZones2Beacons.reset(nullptr);
  limitingZones.setZonesForSending(sendSingle);
  devicePlanSendZoneSettingsForNimbet(dev);
  return true;
}

bool planSendFirstUltoMapFor1Nimbet(Device* dev) {
  if (!dev) return false;
  dev->ultoMapTxOffset = 0;
  router.nimbetUltoMapUploading = dev->address;
  return planSendNextUltoMapFor1Nimbet(dev);
}

bool planSendNextUltoMapFor1Nimbet(Device* dev) {
  if (!activeNimbet(dev)) return false;
  if (dev->ultoMapTxOffset >= ultoMap.ultoMapBufferSize) {
    router_dev_com_clear_access_needed(dev, DEV_RQ_ULTO_MAP_PART);
    return false;
  }
  dev->ultoMapTxRepeat = 0;
  router_dev_com_set_access_needed(dev, DEV_RQ_ULTO_MAP_PART, DEV_RQ_MODE_INTERNAL, drsInternal, 0);
  return true;
}
