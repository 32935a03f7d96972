// The radio driver of the device requests, run once per main-loop pass: the firmware
// message during an update, the oscilloscope range read, the inverse system's pending
// broadcasts, the queued requests (router_dev_radio_dispatch.cpp), the user payload and
// the time reset that starts the next cycle (router_dev_radio_time_reset.cpp).
#include "Device/device.h"
#include "Device/device_requests.h"
#include "dev_functions/oscill.h"
#include "fw_update/fw_remote_update.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/limiting_zones.h"
#include "map/map.h"
#include "map/send_zones.h"
#include "map/submap.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2mboard.h"
#include "protocols/user_payload_2b.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_dev_com_state.h"
#include "router/router_dev_radio_internal.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cc_radio.h"

namespace {

constexpr uint32_t kFwUpdatingPeriodMs = 2000;

bool ultrasoundDelayActive() { return get_router_ultrasound_delay_time_us() >= timer_sync_get(); }

// During a remote software update the devices hear every 2 s that it runs; the pass
// that sends it carries nothing else. The passes between go on, so the update's own
// status requests still go out while it holds the radio.
bool fwUpdatingMessageSent() {
  if (!fw_remote_update_executing()) return false;
  uint32_t& lastMs = devComState().lastFwUpdatingMessageMs;  // reset with the layer
  const uint32_t now = getWorkTimeStampMs();
  if (now - lastMs < kFwUpdatingPeriodMs) return false;
  lastMs = now;
  pi2m_cc1101FwUpdatingMessageTransmit();
  return true;
}

}  // namespace

bool timeResetDue(uint32_t periodUs, uint32_t clockUs, uint32_t slotBeforeUs, uint32_t packetAirUs, bool inverse) {
  const uint64_t margin = inverse ? uint64_t{slotBeforeUs} + TIME_RESET_MARGIN_IA_US
                                  : uint64_t{packetAirUs} + slotBeforeUs + TIME_RESET_MARGIN_NIA_US;
  return uint64_t{periodUs} < uint64_t{clockUs} + margin;
}

namespace {

bool updateRuns() { return fw_remote_update_executing(); }

// In oscilloscope mode the receiver's range is read once a period has passed.
void oscillReadStep() {
  RouterDevComState& s = devComState();
  if (!oscill_active_mode()) {
    s.oscillReadNeeded = false;
    return;
  }
  if (!s.oscillReadNeeded || updateRuns() || wakeup_sending_period()) return;
  if (timer_sync_get() < get_router_delay_between_time_reset_us()) return;
  set_oscill_read_us_range_requests();
  s.oscillReadNeeded = false;
}

// The broadcast upload keeps its order: schedules, owl positions (each with its
// confirmation window), the mobiles' own positions, then the submaps' settings, then
// the zones. A mobile takes the schedule that carries a new map checksum as the start
// of a new map, so settings sent ahead of it would be lost to it and the mobile would
// report the old map until an upload of its own.
constexpr uint8_t kStepsBeforeSubmaps[] = {DEV_RQ_SCHEDULE, DEV_RQ_BROADCAST_OWL_POS, DEV_RQ_OWL_POS_FOR_NIMBET,
                                           DEV_RQ_NIMBET_POS, DEV_RQ_SUBMAP_SETTINGS};

bool earlierUploadStepsPending() {
  for (uint8_t id : kStepsBeforeSubmaps)
    if (any_device_access_needed(id)) return true;
  return false;
}

Submap* submapWaitingForBroadcast() {
  const Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
    Submap* sm = map->getSubmap(i);
    if (sm && sm->sendBroadcastSettingsNeeded_ia) return sm;
  }
  return nullptr;
}

// Inverse system: one pending broadcast of a submap's settings, once the upload's
// earlier steps are done and no mobile beacon still takes submaps one by one.
bool submapBroadcastStep() {
  if (!isInverseSystem() || earlierUploadStepsPending()) return false;
  Submap* sm = submapWaitingForBroadcast();
  if (!sm) return false;
  sm->sendBroadcastSettingsNeeded_ia = false;
  return mb_master_send_submap_settings(0, sm);
}

// The zone sender follows the zone: a zone queued for its first broadcast starts the
// sender afresh, a zone being broadcast goes on where the sender is.
void aimZoneSender(LimitingZone* zone) {
  const uint8_t index = limitingZones.getZoneIndex(zone);
  if (zone->sendMode == sendBroadcastFirst || sendZones2Beacons.zoneIndex != index) {
    zone->sendMode = sendBroadcast;
    sendZones2Beacons.reset(zone);
  }
}

// Inverse system: the next packet of a zone queued for broadcasting, once the submaps'
// settings are out and no zone replies are awaited; a zone with nothing left leaves the broadcast.
bool zonesBroadcastStep() {
  if (!isInverseSystem() || sendZones2Beacons.numBeaconsRepliesWait != 0) return false;
  if (earlierUploadStepsPending() || submapWaitingForBroadcast()) return false;
  for (uint8_t pos = 0; pos < limitingZones.getNumZonesForSending(); ++pos) {
    LimitingZone* zone = limitingZones.getZoneByIndex(limitingZones.getZoneForSending(pos));
    if (!zone || (zone->sendMode != sendBroadcastFirst && zone->sendMode != sendBroadcast)) continue;
    aimZoneSender(zone);
    if (sendZones2Beacons.sendNextPacket(sendBroadcast) == ZoneSendStep::sent) return true;
    zone->sendMode = notSend;
    return false;  // the list may have changed under the walk
  }
  return false;
}

bool timeResetDueNow() {
  const uint32_t slot = evaluateTimeForTxSlotBeforeTimeReset();
  const uint32_t air = isInverseSystem() ? 0 : ccRadioEvaluateTimeForPackage(TIME_RESET_PACKET_NIA);
  return timeResetDue(get_router_delay_between_time_reset_us(), timer_sync_get(), slot, air, isInverseSystem());
}

// The cycle goes on: a time reset for the next transmitter, or for the modem itself when
// no device may transmit.
void timeResetStep() {
  if (updateRuns() || !timeResetDueNow()) return;
  if (getCurrentTimeSec() < devComState().timeResetRetrySec) return;
  Device* modem = router.getDevice(0);
  if (!us_transmitter_device_exist()) {
    sendTimeResetForDevice(modem);
    return;
  }
  RouterDevComState& s = devComState();
  // A time reset held back for anybody-home answers is tried again as the same one.
  if (!s.expandedTimeResetDelay) {
    s.timeResetSendCounter++;
    oscillSetTimeResetCounter(s.timeResetSendCounter);
  }
  // The oscilloscope's partial mode changes who may transmit from one time reset to the
  // next: a marker set under the last one's roles moves on under this one's. Left where
  // it was, every time reset of the mode fell back to the modem's own.
  if (oscill_active_timeout() && !us_transmitter_device(router.nextUSTransmitterAddress))
    router.setNextUsTransmitterMarker(router.nextUSTransmitterAddress);
  // With the marker on no transmitter yet, the modem's own time reset moves it on to
  // the first one, so the cycle does not wait for a transmitter nobody selects.
  Device* tx = router.findDevice(router.selectNextUSTransmitter());
  sendTimeResetForDevice(tx ? tx : modem);
}

}  // namespace

bool router_dev_com_send_needed_radio_request() {
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE) return false;
  if (mb_master_send_deferred_versions_read()) return true;
  if (fwUpdatingMessageSent()) return false;
  oscillReadStep();
  if (oscillDataReceiving()) return false;
  setRouterCurRequestId(DEV_RQ_NONE);
  if (submapBroadcastStep() || zonesBroadcastStep()) return true;
  if (requestFifoEmpty()) moveDelayedRequestsToFifo();
  const bool delayActive = ultrasoundDelayActive();
  const bool freeSlot = router.isFrozenCycleMode() && freeSlotsInFrozenMode();
  if ((!router.isFrozenCycleMode() || freeSlot || delayActive) && devRadioDispatchNext()) return true;
  if (!freeSlot && freeSlotFinished()) sendUserPayload2BIfNeeded();
  if (!delayActive && !freeSlot) timeResetStep();
  return false;
}

void sendRequestToDeviceAfterRequestToModem() {
  if (wakeup_sending_period() || selfOscillWasRecently()) return;
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE) return;
  sendNextDeviceRequestIfNeeded();
}

bool waitingForReplyOnBroadcast() { return timeResetDataReceivePeriod() || anybodyHomeReplyReceivingNow(); }
