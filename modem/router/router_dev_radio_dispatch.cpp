// The request dispatch of the radio driver: the next queued request goes out through
// the sender its id names, or is cleared when there is nothing to send for it.
#include "Device/device.h"
#include "Device/device_requests.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/send_zones.h"
#include "map/ulto_map.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_cycle.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_dev_radio_internal.h"
#include "router/router_schedule_ia.h"

namespace {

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

}  // namespace

bool devRadioDispatchNext() { return dispatchNext(); }

void sendNextDeviceRequestIfNeeded() { dispatchNext(); }
