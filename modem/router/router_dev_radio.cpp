// The radio driver of the device requests: it takes the queued requests to the air,
// one per pass while the radio is free.
#include "Device/device.h"
#include "dev_functions/oscill.h"
#include "fw_update/fw_update_dev_com_link.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/mb_master_cycle.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint32_t kFwUpdatingPeriodMs = 2000;

enum class Sent { yes, refused, nothing };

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
    default: return Sent::nothing;
  }
}

Sent sendRangeRead(Device* dev) {
  if (get_router_range_cycle_stage() == RCS_RANGES_READ) return Sent::nothing;  // a time reset came after it
  if (!isInverseSystem()) dev->setWaitingTRAnswer(true);
  return of(mb_master_send_read_us_range_result(dev->address));
}

Sent sendRequest(Device* dev, uint8_t id) {
  if (id == DEV_RQ_RANGE_RESULT) return sendRangeRead(dev);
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

// Requests go out outside the frozen cycle, or in its free slot, or while the next time
// reset is held back anyway.
bool requestsMayGo() {
  const bool delayActive = get_router_ultrasound_delay_time_us() >= timer_sync_get();
  return !router.isFrozenCycleMode() || delayActive || freeSlotsInFrozenMode();
}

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

void sendNextDeviceRequestIfNeeded() { dispatchNext(); }

bool router_dev_com_send_needed_radio_request() {
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE) return false;
  if (fwUpdatingMessageDue()) return false;
  setRouterCurRequestId(DEV_RQ_NONE);
  if (requestFifoEmpty()) moveDelayedRequestsToFifo();
  return requestsMayGo() && dispatchNext();
}

void sendRequestToDeviceAfterRequestToModem() {
  if (wakeup_sending_period() || selfOscillWasRecently()) return;
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE) return;
  sendNextDeviceRequestIfNeeded();
}

bool waitingForReplyOnBroadcast() { return timeResetDataReceivePeriod() || anybodyHomeReplyReceivingNow(); }

// Placeholders until the cycle planning around time resets is built: no time reset and
// no oscilloscope range read is sent.
void sendTimeResetForDevice(Device*) {}
void set_oscill_read_us_range_requests() {}
