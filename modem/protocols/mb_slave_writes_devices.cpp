// Host writes of a device's pages: copied into the modem's buffered copy for that
// device, from which the device request layer builds the radio write, and acknowledged.
// Most of them have nothing to change on the modem itself.
#include "Device/device.h"
#include "map/limiting_zones.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/pi2mboard.h"
#include "protocols/user_payload_2b.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint8_t DEV_RQ_US_PARAMS_WRITE = 5;
constexpr uint8_t DEV_RQ_RADIO_WRITE = 12;
constexpr uint8_t DEV_RQ_SELFCONTROL_WRITE = 27;
constexpr uint8_t DEV_RQ_STOP_PROGRAM = 30;
constexpr uint8_t DEV_RQ_IMU_WRITE = 34;
constexpr uint8_t DEV_RQ_SELFCAL_CMD = 37;
constexpr uint8_t DEV_RQ_ZONES_WRITE = 38;

constexpr uint8_t US_PARAMS_SHORT = 32;
constexpr uint8_t US_PARAMS_LONG = 46;
constexpr uint32_t MOVE_UNFREEZE_MS = 200;
constexpr uint32_t UNFREEZE_MS = 500;
constexpr uint8_t SELFCAL_START = 1;
constexpr double SELFCAL_US_HOLD_SEC = 3.0;
constexpr uint8_t SCAN_WAKE_TIME = 1;
constexpr uint8_t SCAN_WAKE_REPEATS = 1;

uint8_t rereadFlag(const MbRequest& rq) { return rq.option == 1 ? BUF_DSIZE_REREAD_FLAG : 0; }

// A busy decision changes nothing: the buffered page may still wait for its radio write.
bool notBusy(uint8_t mode) { return mode != MB_MODE_BUSY; }

}  // namespace

void mb_write_ack_only(const MbRequest&) { mb_write_answer_modem(0); }

void mb_write_user_payload_data_device(const MbRequest& rq) {
  for (uint16_t ofs = 0; ofs < rq.n; ofs = static_cast<uint16_t>(ofs + USER_PAYLOAD_2B_MAX_DATA)) {
    const uint16_t left = static_cast<uint16_t>(rq.n - ofs);
    const uint8_t piece = left < USER_PAYLOAD_2B_MAX_DATA ? static_cast<uint8_t>(left) : USER_PAYLOAD_2B_MAX_DATA;
    userPayload2BWriteBuffer(rq.device->address, piece, rq.data + ofs);
  }
  mb_write_answer_modem(0);
}

void mb_write_cc1101_params_modem(const MbRequest&) {
  mb_write_answer_modem(pi2m_read_cc1101_settings() ? 0 : MBE_REFUSED);
}

void mb_write_cc1101_params_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_RADIO_WRITE);
  if (notBusy(mode)) {
    rq.device->rw_cc1101_option = rq.option;
    general_devices_buffered_rw_data.w_cc1101_datasize = buffered_set_cc1101_write_data(rq.data, rq.n);
  }
  modbus_answer_write(0, mode);
}

// The page comes in a short and a long form; the bytes the short form leaves out are
// zeroed rather than sent with whatever an earlier write left there.
void mb_write_ultrasound_params_device(const MbRequest& rq) {
  if (rq.n != US_PARAMS_SHORT && rq.n != US_PARAMS_LONG) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_US_PARAMS_WRITE);
  if (notBusy(mode)) {
    for (uint8_t& b : general_devices_buffered_rw_data.rw_us_arr) b = 0;
    buffered_set_us_params(rq.device->address, rq.data, rq.n, rereadFlag(rq));
  }
  modbus_answer_write(0, mode);
}

void mb_write_ultrasound_params_modem(const MbRequest& rq) {
  const bool lengthOk = rq.n == US_PARAMS_SHORT || rq.n == US_PARAMS_LONG;
  mb_write_answer_modem(lengthOk ? 0 : MBE_REFUSED);
}

void mb_write_stop_movement_program_device(const MbRequest&) {
  modbus_answer_write(0, mb_write_forward(DEV_RQ_STOP_PROGRAM));
}

void mb_write_move_ctrl_modem(const MbRequest&) {
  router.unfreezeForTimeMs(MOVE_UNFREEZE_MS);
  mb_write_answer_modem(0);
}

void mb_write_move_ctrl_device(const MbRequest& rq) {
  router.unfreezeForTimeMs(MOVE_UNFREEZE_MS);
  const uint8_t mode = mb_write_forward(DEV_RQ_ROBOT_CONTROL);
  if (notBusy(mode)) buffered_set_robot_control(rq.device->address, rq.data, rq.n);
  modbus_answer_write(0, mode);
}

void mb_write_selfcontrol_parameters_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_SELFCONTROL_WRITE);
  if (notBusy(mode)) buffered_set_selfctrl_params(rq.device->address, rq.data, rq.n);
  modbus_answer_write(0, mode);
}

// A running amplifier self-calibration must not hear other devices' ultrasound.
void mb_write_us_ampl_selfcal_cmd(const MbRequest& rq) {
  const uint8_t mode = rq.device ? mb_write_forward(DEV_RQ_SELFCAL_CMD) : MB_MODE_BUFFERED;
  if (rq.device && notBusy(mode)) {
    buffered_set_us_ampl_selfcal_cmd(rq.data, BUF_US_AMPL_SELFCAL_CMD);
    if (rq.data[0] == SELFCAL_START) {
      set_ultrasound_delay_sec(SELFCAL_US_HOLD_SEC);
      router.usAmplifierSelfCalibrationExecuted = true;
    }
  }
  unfreezeIfNeeded(mode);
  modbus_answer_write(0, mode);
}

void mb_write_zones_cmd_modem(const MbRequest& rq) {
  router.unfreezeAfterDeviceRequest(UNFREEZE_MS);
  mb_write_answer_modem(limitingZones.processUploadingPacket(rq.data, rq.n) ? 0 : MBE_REFUSED);
}

void mb_write_zones_cmd_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_ZONES_WRITE);
  if (notBusy(mode)) buffered_set_zones_item(rq.data, rq.n);
  modbus_answer_write(0, mode);
}

void mb_write_imu_parameters_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_IMU_WRITE);
  if (notBusy(mode)) buffered_set_imu_params(rq.data, BUF_IMU_PARAMS);
  modbus_answer_write(0, mode);
}

void mb_write_radio_scan_freq(const MbRequest& rq) {
  wakeup_single_device(rq.data[0], SCAN_WAKE_TIME, SCAN_WAKE_REPEATS);
  mb_write_answer_modem(0);
}
