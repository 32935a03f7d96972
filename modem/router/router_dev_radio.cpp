// The radio driver of the device requests: it takes the queued requests to the air,
// one per pass while the radio is free.
#include <wiringPi.h>

#include <algorithm>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "dev_functions/oscill.h"
#include "fw_update/fw_update_dev_com_link.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/limiting_zones.h"
#include "map/map.h"
#include "map/send_zones.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "protocols/mb_master_cycle.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "protocols/user_payload_2b.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_dev_com_state.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cc_radio.h"

namespace {

constexpr uint32_t kFwUpdatingPeriodMs = 2000;
constexpr uint32_t kOscillPeriodMaxX100us = 2500;
constexpr double kOscillDelayMarginSec = 0.05;

// What a request's sender did: a frame went on air, the frame was refused, there was
// nothing to send (the request is cleared), or the request must wait (it stays raised).
enum class Sent { yes, refused, nothing, waits };

Sent of(bool handedOver) { return handedOver ? Sent::yes : Sent::refused; }

// A buffered page size with bit 7 asks for one long-form read; the bit is used up.
bool takeLongForm(uint8_t& sizeAndFlag) {
  const bool extended = sizeAndFlag & BUF_DSIZE_REREAD_FLAG;
  sizeAndFlag &= static_cast<uint8_t>(~BUF_DSIZE_REREAD_FLAG);
  return extended;
}

Sent sendRead(uint8_t address, uint8_t id) {
  tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  const Device* dev = router.findDevice(address);
  switch (id) {
    case 1: return of(mb_master_send_read_standard_rq(address, MBR_STATE));
    case 2: return of(mb_master_send_read_standard_rq(address, MBR_EXT_STATE));
    case 3: return of(mb_master_send_read_standard_rq_p(address, MBR_RADIO_REGS, 0, dev->rw_cc1101_option));
    case DEV_RQ_US_PARAMS: return of(mb_master_send_read_params(address, MBR_US_PARAMS, takeLongForm(b.rw_us_dsize_f)));
    case 8: return of(mb_master_send_read_standard_rq(address, MBR_GYRO_AXES));
    case DEV_RQ_CTRL_PARAMS:
      return of(mb_master_send_read_params(address, MBR_CONTROL_PARAMS, takeLongForm(b.rw_ctrl_dsize_f)));
    case 11: return of(mb_master_send_read_standard_rq(address, MBR_VERSIONS));
    case 18: return of(mb_master_send_read_self_oscill(address));
    case DEV_RQ_ROUTED_PARAMS: return of(mb_master_send_read_standard_rq(address, MBR_ROUTED_PARAMS));
    case 28: return of(mb_master_send_read_standard_rq(address, MBR_SELFCONTROL_PARAMS));
    case DEV_RQ_ROBOT_CONTROL_PAGE:
      return of(mb_master_send_read_standard_rq_p(address, MBR_ROBOT_CONTROL, 0, b.r_robot_control_page));
    case 35: return of(mb_master_send_read_standard_rq(address, MBR_IMU_PARAMS));
    case 36: return of(mb_master_send_read_standard_rq(address, MBR_US_AMPL_SELFCAL));
    case 48: {
      const DeviceFileItem& f = b.deviceFileItem;
      if (f.file_index >= MB_FILE_INDEX_LIMIT) return Sent::nothing;  // 0xF000 + index would wrap
      return of(mb_master_send_read_file(address, f.file_index, f.line_index));
    }
    default: return Sent::nothing;
  }
}

Sent sendWrite(uint8_t address, uint8_t id) {
  if (!mb_master_buffered_for(address, id)) return Sent::nothing;  // data for another device
  switch (id) {
    case MB_RQ_WRITE_US_PARAMS: return of(mb_master_send_write_ultrasound_params(address));
    case MB_RQ_WRITE_CTRL_PARAMS: return of(mb_master_send_write_control_params(address));
    case 12: return of(mb_master_send_write_cc1101_params(address));
    case 13: return of(mb_master_send_write_force_reset(address));
    case DEV_RQ_FORCED_SLEEP: return of(mb_master_send_write_force_sleep(address));
    case 15: return of(mb_master_send_writeflashbuf32(address));
    case 16: return of(mb_master_send_writeflashadr(address));
    case 17: return of(mb_master_send_writeflash_start(address));
    case 21: return of(mb_master_send_write_misc_command(address));
    case 23: return of(mb_master_send_write_routed_device_parameters(address));
    case MB_RQ_WRITE_SELFCTRL_PARAMS: return of(mb_master_send_write_selfcontrol_parameters(address));
    case DEV_RQ_ROBOT_CONTROL: return of(mb_master_send_write_move_ctrl(address));
    case 30: return of(mb_master_send_write_stop_movement_program(address));
    case 34: return of(mb_master_send_write_imu_parameters(address));
    case 37: return of(mb_master_send_write_us_ampl_selfcal_cmd(address));
    case 38: return of(mb_master_send_write_zones_cmd(address));
    case MB_RQ_WRITE_FILE: {
      if (general_devices_buffered_rw_data.deviceFileItem.file_index >= MB_FILE_INDEX_LIMIT) return Sent::nothing;
      return of(mb_master_send_write_file(address));
    }
    default: return Sent::nothing;
  }
}

Sent sendRangeRead(Device* dev) {
  if (get_router_range_cycle_stage() == RCS_RANGES_READ) return Sent::nothing;  // a time reset came after it
  if (!isInverseSystem()) dev->setWaitingTRAnswer(true);
  return of(mb_master_send_read_us_range_result(dev->address));
}

// A sender that reports "nothing to send" by false: the request is then cleared.
Sent orNothing(bool handedOver) { return handedOver ? Sent::yes : Sent::nothing; }

// The broadcast of a beacon's position waits while a mobile beacon still takes positions
// one by one; once sent it is over (no answer clears it).
Sent sendBroadcastOwlPos(Device* dev) {
  if (any_device_access_needed(DEV_RQ_OWL_POS_FOR_NIMBET)) return Sent::waits;
  const Sent sent = of(mb_master_send_owl_pos_command(0, dev));
  router_dev_com_clear_access_needed(dev, DEV_RQ_BROADCAST_OWL_POS);
  return sent;
}

Sent sendSubmapForNimbet(Device* dev) {
  const Submap* sm = router.getMap()->findSubmapByID(getCurrentSubmapSettingsId());
  return orNothing(sm && mb_master_send_submap_settings(dev->address, sm));
}

Sent sendOwlPosForNimbet(Device* dev) {
  Device* owl = router.findDevice(getCurrentOwlPosAddress());
  return orNothing(owl && owl != dev && mb_master_send_owl_pos_command(dev->address, owl));
}

// A mobile beacon's zone step; with nothing left its zone request is cleared.
Sent sendZoneStep(Device* dev) {
  if (sendZonesRequestForDevice(dev)) return Sent::yes;
  router_dev_com_clear_access_needed(dev, DEV_RQ_ZONE_SETTINGS);
  return Sent::nothing;
}

// The ulto-map part ends like the zone request: the device's zone step follows.
// With nothing left to send the request is cleared; a chunk the radio refused stays
// with the request layer's retries.
Sent sendUltoMapPart(Device* dev) {
  const bool more = ultoMap.ultoMapBuffer && dev->ultoMapTxOffset < ultoMap.ultoMapBufferSize;
  const Sent part = more ? of(mb_master_send_ultomap(dev->address)) : Sent::nothing;
  if (part == Sent::nothing) router_dev_com_clear_access_needed(dev, DEV_RQ_ULTO_MAP_PART);
  const Sent zones = sendZoneStep(dev);
  return part == Sent::nothing ? zones : part;
}

Sent sendMapRequest(Device* dev, uint8_t id) {
  switch (id) {
    case DEV_RQ_SCHEDULE:
      return isInverseSystem() ? of(mb_master_send_scheduler_command(dev->address)) : Sent::nothing;
    case DEV_RQ_BROADCAST_OWL_POS: return sendBroadcastOwlPos(dev);
    case DEV_RQ_OWL_POS_FOR_NIMBET: return sendOwlPosForNimbet(dev);
    case DEV_RQ_SUBMAP_SETTINGS: return sendSubmapForNimbet(dev);
    case DEV_RQ_ZONE_SETTINGS: return sendZoneStep(dev);
    case DEV_RQ_NIMBET_POS: return orNothing(mb_master_send_owl_pos_command(dev->address, dev));
    case DEV_RQ_FW_UPDATE_STATUS: return of(mb_master_send_multi_fw_update_status(dev->address));
    case DEV_RQ_ULTO_MAP_PART: return sendUltoMapPart(dev);
    default: return Sent::nothing;
  }
}

bool isMapRequest(uint8_t id) {
  return (id >= DEV_RQ_SCHEDULE && id <= DEV_RQ_NIMBET_POS) || id == DEV_RQ_FW_UPDATE_STATUS ||
         id == DEV_RQ_ULTO_MAP_PART;
}

Sent sendRequest(Device* dev, uint8_t id) {
  if (id == DEV_RQ_RANGE_RESULT) return sendRangeRead(dev);
  if (isMapRequest(id)) return sendMapRequest(dev, id);
  const Sent read = sendRead(dev->address, id);
  return read != Sent::nothing ? read : sendWrite(dev->address, id);
}

// The next queued request; true when a frame went on air. A request nothing can be sent
// for (an unused id, a refused frame, buffered data for another device) is cleared
// rather than left raised with nobody to send or clear it; the modem's own entry
// (address 0) was cleared when taken; only a forced sleep on it goes out, to every device.
bool dispatchNext() {
  if (waitingForReplyOnBroadcast()) return false;
  uint8_t address = 0, id = 0;
  if (!getNextDeviceRequest(&address, &id)) return false;
  Device* dev = router.findDevice(address);
  if (!dev || (address == 0 && id != DEV_RQ_FORCED_SLEEP)) return false;
  const Sent sent = sendRequest(dev, id);
  if (sent == Sent::nothing) router_dev_com_clear_access_needed(dev, id);
  // A refused send is a failed exchange (a no-op when the hand-over already booked it).
  if (sent == Sent::refused) router_dev_com_set_exchange_result(address, 11);
  return sent == Sent::yes;
}

bool ultrasoundDelayActive() { return get_router_ultrasound_delay_time_us() >= timer_sync_get(); }

// During a remote software update the devices hear every 2 s that it runs, and the
// pass carries nothing else.
bool fwUpdatingMessageDue() {
  static uint32_t lastMs = 0;
  if (!fw_update_dev_com_remote_update_running()) return false;
  const uint32_t now = getWorkTimeStampMs();
  if (now - lastMs < kFwUpdatingPeriodMs) return true;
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

bool updateRuns() { return fw_update_dev_com_remote_update_running(); }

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

// Inverse system: one pending broadcast of a submap's settings, once no mobile beacon
// still takes submaps one by one.
bool submapBroadcastStep() {
  if (!isInverseSystem() || any_device_access_needed(DEV_RQ_SUBMAP_SETTINGS)) return false;
  const Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
    Submap* sm = map->getSubmap(i);
    if (!sm || !sm->sendBroadcastSettingsNeeded_ia) continue;
    sm->sendBroadcastSettingsNeeded_ia = false;
    return mb_master_send_submap_settings(0, sm);
  }
  return false;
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

// Inverse system: the next packet of a zone queued for broadcasting, once no zone
// replies are awaited; a zone with nothing left leaves the broadcast.
bool zonesBroadcastStep() {
  if (!isInverseSystem() || sendZones2Beacons.numBeaconsRepliesWait != 0) return false;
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
  s.timeResetSendCounter++;
  oscillSetTimeResetCounter(s.timeResetSendCounter);
  // With the marker on no transmitter yet, the modem's own time reset moves it on to
  // the first one, so the cycle does not wait for a transmitter nobody selects.
  Device* tx = router.findDevice(router.selectNextUSTransmitter());
  sendTimeResetForDevice(tx ? tx : modem);
}

}  // namespace

void sendNextDeviceRequestIfNeeded() { dispatchNext(); }

bool router_dev_com_send_needed_radio_request() {
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE) return false;
  if (fwUpdatingMessageDue()) return false;
  oscillReadStep();
  if (oscillDataReceiving()) return false;
  setRouterCurRequestId(DEV_RQ_NONE);
  if (submapBroadcastStep() || zonesBroadcastStep()) return true;
  if (requestFifoEmpty()) moveDelayedRequestsToFifo();
  const bool delayActive = ultrasoundDelayActive();
  const bool freeSlot = router.isFrozenCycleMode() && freeSlotsInFrozenMode();
  if ((!router.isFrozenCycleMode() || freeSlot || delayActive) && dispatchNext()) return true;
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

namespace {

// The period of the cycle this time reset starts, in 100 us units: the update rate's (or
// the channels mode's); an oscilloscope receiver keeps it short and reads each cycle.
uint32_t cyclePeriodX100us() {
  uint32_t period = ultrasonic_chans_period_x100us(nimbetUpdateDelayX100us());
  devComState().oscillReadNeeded = false;
  if (get_oscill_receiver_device() != 0) {
    period = std::min(period, kOscillPeriodMaxX100us);
    devComState().oscillReadNeeded = oscill_active_mode();
  }
  return period;
}

// Before the time reset: the free-slot message, and in the oscilloscope's measure stage
// first its request to the receiver.
void beforeTimeReset() {
  const uint8_t receiver = get_oscill_receiver_device();
  if (receiver == 0) {
    if (!devComState().expandedTimeResetDelay) pi2m_cc1101FreeSlotMessageTransmit();
    return;
  }
  if (!oscillMeasureStage()) return;
  if (ultrasonic_chans_get_mode() == US_CHANS_MODE_OFF) oscill_received_data_save();
  delay(10);
  mb_master_send_read_ultrasound_rcv_data(receiver);
  delay(5);
  pi2m_cc1101FreeSlotMessageTransmit();
  delay(1);
}

// A time reset that did not go out (nothing built, or refused by the radio) is tried
// again a period later, not on every pass with its free-slot broadcasts before it.
void sendCycleStart(Device* dev, uint32_t periodX100us) {
  if (ultrasonic_chans_get_mode() != US_CHANS_MODE_OFF && ultrasonic_chans_slot_sends_request()) {
    mb_master_send_force_us_chans(dev);
    return;
  }
  set_router_range_cycle_stage(RCS_RANGES_READ);
  const bool sent = mb_master_send_time_reset(dev);
  set_ultrasound_delay_sec(0.0);
  devComState().timeResetRetrySec = sent ? 0.0 : getCurrentTimeSec() + periodX100us / 1e4;
}

// The map's submap temperature measurement: the inverse cycle plans it, in the
// non-inverse system its calibrating beacon transmits in this cycle.
Device* temperatureStep(Device* dev) {
  Map* map = router.getMap();
  map->updateSubmapTemperatureMeasureState();
  Device* calibrating = map->nextSubmapTemperatureDevice();
  if (isInverseSystem()) {
    if (calibrating) setTemperatureMeasureDevice(calibrating, map->submapIdTemperatureMeasure);
    return dev;
  }
  return calibrating ? calibrating : dev;
}

}  // namespace

void sendTimeResetForDevice(Device* dev) {
  if (!dev) return;
  dev = temperatureStep(dev);
  RouterDevComState& s = devComState();
  if (!isInverseSystem()) {
    router.prevTransmitterAddr = router.getCurUsTransmitter();
    Device* prev = router.findDevice(router.prevTransmitterAddr);
    if (prev && !router.isCycleFinished()) prev->map_data.posGlobal.mapPosState = notReady;
  }
  router.setNextUsTransmitterMarker(dev->address);
  const uint32_t period = cyclePeriodX100us();
  set_router_delay_between_time_reset_us(period * 100u);
  s.slot_before_time_reset_time_us = timer_sync_get();
  beforeTimeReset();
  if (anybodyHomeReplyReceivingNow()) {
    s.expandedTimeResetDelay = true;  // the answers of the window come first
    return;
  }
  s.expandedTimeResetDelay = false;
  sendCycleStart(dev, period);
  // An oscilloscope read holds the next time reset back until the range can be read.
  set_ultrasound_delay_sec(s.oscillReadNeeded ? period * 100u / 1e6 + kOscillDelayMarginSec : 0.0);
  if (!isInverseSystem()) router.getMap()->distancesToBeaconsInfoClear();  // a new transmitter
}

void set_oscill_read_us_range_requests() {
  if (router.isFrozenCycleMode() && (isInverseSystem() || us_transmitter_device_exist())) return;
  if (get_router_range_cycle_stage() != RCS_RANGES_READ || !oscill_active_mode()) return;
  const uint8_t tx = get_range_us_tx_address();
  Device* txDev = tx == 0 ? nullptr : router.findDevice(tx);  // 0: none known
  if (!txDev) {
    set_range_us_tx_address(0);
    return;
  }
  setReadUsRangeNeeded(router.findDevice(get_oscill_receiver_device()), tx, txDev->isMobile());
}
