// Register reads of the host: the modem's own lists and masks, the pages of a device
// answered from the buffered copy while the device request goes out, and the raw
// settings image.
#include <cstring>

#include "Device/device.h"
#include "Device/mobile_device.h"
#include "protocols/mb_frame.h"
#include "main/adjust_sys.h"
#include "main/files_ext_rw.h"
#include "map/submap.h"
#include "protocols/mb_read_records.h"
#include "protocols/mb_submap_record.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/pi2mboard.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t DEV_RQ_RADIO_REGS = 3;
constexpr uint8_t DEV_RQ_SELFCONTROL = 28;
constexpr uint8_t DEV_RQ_IMU_PARAMS = 35;
constexpr uint8_t DEV_RQ_SELFCAL_STATE = 36;
constexpr uint8_t DEV_RQ_STATE_EXT = 2;
constexpr uint8_t DEV_RQ_FILE_LINE = 48;

constexpr uint8_t RADIO_REGS_SIZE = 48;
constexpr uint8_t US_PARAMS_SHORT = 32;
constexpr uint8_t US_PARAMS_LONG = 46;
constexpr uint8_t GYRO_SIZE = 32;
constexpr uint8_t ROBOT_PARAMS_SIZE = 32;
constexpr uint8_t SELFCONTROL_SIZE = 16;
constexpr uint8_t SELFCAL_SIZE = 34;
constexpr uint8_t IMU_PARAMS_SIZE = 40;
constexpr uint8_t STATE_EXT_SIZE = 32;
constexpr uint8_t NO_SERVICE_SIZE = 128;
constexpr uint8_t FILE_LINE_SIZE = 128;
constexpr uint32_t FILE_LINE_UNFREEZE_MS = 500;
constexpr uint8_t RANGES_ADJ_SIZE = 64;  // 32 {address, flags} pairs
static_assert(MOBILE_NO_SERVICE_BUF_SIZE <= NO_SERVICE_SIZE, "no-service submaps fit the answer");
static_assert(sizeof(tmobile_routed_device_rw_data::r_telemetry2_arr) == STATE_EXT_SIZE, "second telemetry page");
constexpr uint16_t FLASH_DUMP_SIZE = 128;
constexpr double SELFCAL_US_HOLD_SEC = 3.0;

uint8_t* data() { return mb_slave_buffer() + MB_OFS_READ_DATA; }

void answerZeros(uint8_t n, uint8_t mode) {
  mb_slave_zero_out_data(n);
  mb_slave_answer_read_generic(n, mode);
}

// A device page read: the device request goes out, the map is unfrozen after it, and
// the buffered copy (or zeros) answers at once.
uint8_t forwardPage(uint8_t requestId, uint8_t n) {
  const uint8_t mode = set_remote_access_required_flag(requestId, MB_MODE_FROM_REQUEST);
  unfreezeIfNeeded(mode);
  mb_slave_zero_out_data(n);
  return mode;
}

void answerFromBuffer(uint8_t n, const uint8_t* buffered, uint8_t size, uint8_t mode) {
  std::memcpy(data(), buffered, size);
  mb_slave_answer_read_generic(n, mode);
}

bool longForm(const MbRequest& rq) { return rq.option == 1; }

// Request bytes 4-5 as one 16-bit index (offset or line number).
uint16_t requestWord(const MbRequest& rq) { return static_cast<uint16_t>(rq.mode | (rq.option << 8)); }

uint8_t usParamsSize(const MbRequest& rq) { return longForm(rq) ? US_PARAMS_LONG : US_PARAMS_SHORT; }

// The device the motherboard named in the extra bytes of this request is left out of
// its device list; other roads name none.
uint8_t hiddenAddress() {
  const ModbusRequestSrc src = mbSlaveState().curRequestSource;
  if (src != MBRQ_USB && src != MBRQ_RS485) return 0;
  return pi2m_modbus_extra_data()[0];
}

}  // namespace

void mb_answer_read_zeros_gyro(const MbRequest&) { answerZeros(GYRO_SIZE, MB_MODE_BUFFERED); }

void mb_answer_read_cc1101_parameters_regs_modem(const MbRequest&) {
  answerZeros(RADIO_REGS_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_cc1101_parameters_regs_device(const MbRequest& rq) {
  rq.device->rw_cc1101_option = rq.option;
  const uint8_t mode = forwardPage(DEV_RQ_RADIO_REGS, RADIO_REGS_SIZE);
  answerFromBuffer(RADIO_REGS_SIZE, general_devices_buffered_rw_data.r_cc1101_regs, BUF_CC1101_READ_REGS, mode);
}

void mb_answer_read_ultrasound_parameters_modem(const MbRequest& rq) {
  answerZeros(usParamsSize(rq), MB_MODE_BUFFERED);
}

void mb_answer_read_ultrasound_parameters_device(const MbRequest& rq) {
  const uint8_t mode = forwardPage(DEV_RQ_US_PARAMS, usParamsSize(rq));
  tgeneral_devices_buffered_rw_data& buf = general_devices_buffered_rw_data;
  buf.us_arr_address = rq.device->address;
  buf.rw_us_dsize_f = longForm(rq) ? BUF_DSIZE_REREAD_FLAG : 0;
  mb_slave_answer_read_generic(usParamsSize(rq), mode);
}

void mb_answer_read_robot_parameters_modem(const MbRequest&) { answerZeros(ROBOT_PARAMS_SIZE, MB_MODE_BUFFERED); }

void mb_answer_read_robot_parameters_device(const MbRequest& rq) {
  const uint8_t mode = forwardPage(DEV_RQ_ROBOT_CONTROL_PAGE, ROBOT_PARAMS_SIZE);
  tgeneral_devices_buffered_rw_data& buf = general_devices_buffered_rw_data;
  buf.rw_robot_control_addr = rq.device->address;
  buf.r_robot_control_page = rq.option;
  mb_slave_answer_read_generic(ROBOT_PARAMS_SIZE, mode);
}

void mb_answer_refused(const MbRequest&) { mb_slave_answer_err(MBE_REFUSED); }

void mb_answer_read_selfcontrol_parameters_device(const MbRequest&) {
  mb_slave_answer_read_generic(SELFCONTROL_SIZE, forwardPage(DEV_RQ_SELFCONTROL, SELFCONTROL_SIZE));
}

void mb_answer_read_us_ampl_selfcal_state_modem(const MbRequest&) { answerZeros(SELFCAL_SIZE, MB_MODE_BUFFERED); }

void mb_answer_read_us_ampl_selfcal_state_device(const MbRequest&) {
  const uint8_t mode = forwardPage(DEV_RQ_SELFCAL_STATE, SELFCAL_SIZE);
  // A running amplifier self-calibration must not hear other devices' ultrasound.
  if (router.usAmplifierSelfCalibrationExecuted) set_ultrasound_delay_sec(SELFCAL_US_HOLD_SEC);
  answerFromBuffer(SELFCAL_SIZE, general_devices_buffered_rw_data.r_us_ampl_selfcal_state,
                   BUF_US_AMPL_SELFCAL_STATE, mode);
}

void mb_answer_read_imu_parameters_modem(const MbRequest&) { answerZeros(IMU_PARAMS_SIZE, MB_MODE_BUFFERED); }

void mb_answer_read_imu_parameters_device(const MbRequest&) {
  const uint8_t mode = forwardPage(DEV_RQ_IMU_PARAMS, IMU_PARAMS_SIZE);
  answerFromBuffer(IMU_PARAMS_SIZE, general_devices_buffered_rw_data.rw_imu_params26, BUF_IMU_PARAMS, mode);
}

void mb_answer_read_last_ultrasound_ranges(const MbRequest&) {
  router.lastUsRangesUpdated = false;
  const bool halved = router.map.mapRangeScale == MR_128M;
  if (mbBuildLastRanges(router.router_last_us_ranges_pc, halved, data())) router.lastUsRangesUpdated = true;
  mb_slave_answer_read_generic(MB_RANGES_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_all_ultrasound_ranges(const MbRequest& rq) {
  const Submap* sm = router.map.findSubmapByID(rq.mode);
  const bool halved = router.map.mapRangeScale == MR_128M;
  if (sm) {
    mbBuildSubmapRanges(*sm, mbSlaveState().submapRangesScan, halved, data());
  } else {
    mb_slave_zero_out_data(MB_RANGES_SIZE);
  }
  mb_slave_answer_read_generic(MB_RANGES_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_mask_devices_and_submaps(const MbRequest& rq) {
  mbBuildMasks(router, data());
  mb_slave_answer_read_generic(rq.option != 0 ? MB_MASKS_LONG : MB_MASKS_SHORT, MB_MODE_BUFFERED);
}

void mb_answer_read_updates_mask(const MbRequest&) {
  mbBuildUpdatesMask(router, data());
  mb_slave_answer_read_generic(MB_UPDATES_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_routed_devices2(const MbRequest& rq) {
  mbBuildDeviceListPage(router, static_cast<uint8_t>(rq.code & 0x0F), hiddenAddress(), data());
  mb_slave_answer_read_generic(MB_DEVICE_PAGE_SIZE, MB_MODE_BUFFERED);
}

// The raw image is the modem's own file whatever the address.
void mb_readflashdump(const MbRequest& rq) {
  if (!cflash_read_data_dump(requestWord(rq), FLASH_DUMP_SIZE, data())) return mb_slave_answer_err(MBE_REFUSED);
  mb_slave_answer_read_generic(FLASH_DUMP_SIZE, MB_MODE_BUFFERED);
}

// The record also tells the host it has seen the submap's last change.
void mb_answer_read_submap_params(const MbRequest& rq) {
  Submap* sm = router.map.findSubmapByID(static_cast<uint8_t>(rq.code & 0xFF));
  if (!sm) return mb_slave_answer_err(MBE_REFUSED);
  mbBuildSubmapRecord(*sm, sm->thisSubmapIsInCycle(), isInverseSystem(), data());
  router.setSubmapUpdated(sm->id, false);
  mb_slave_answer_read_generic(longForm(rq) ? MB_SUBMAP_LONG : MB_SUBMAP_SHORT, MB_MODE_BUFFERED);
}

void mb_answer_read_device_state_params_ext_modem(const MbRequest&) { answerZeros(STATE_EXT_SIZE, MB_MODE_BUFFERED); }

// Robots and mobile beacons keep a second telemetry page in their mobile data buffer.
void mb_answer_read_device_state_params_ext_device(const MbRequest& rq) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_STATE_EXT, MB_MODE_FROM_REQUEST);
  mb_slave_zero_out_data(STATE_EXT_SIZE);
  MobileDevice* mobile = asMobileDevice(rq.device);
  if (mobile && mobile->getMobileDataBuf()) {
    const tmobile_routed_device_rw_data& buf = *mobile->getMobileDataBuf();
    std::memcpy(data(), buf.r_telemetry2_arr, sizeof buf.r_telemetry2_arr);
  }
  mb_slave_answer_read_generic(STATE_EXT_SIZE, mode);
}

void mb_answer_read_routed_device_ext2_params(const MbRequest& rq) {
  mb_slave_zero_out_data(NO_SERVICE_SIZE);
  const MobileDevice* mobile = rq.device ? asMobileDevice(rq.device) : nullptr;
  if (mobile) mobile->getNoServiceSubmaps(data());
  mb_slave_answer_read_generic(NO_SERVICE_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_ranges_adj(const MbRequest& rq) {
  mb_slave_zero_out_data(RANGES_ADJ_SIZE);
  rq.device->rangesContainer.fillFlagsBuffer(data());
  mb_slave_answer_read_generic(RANGES_ADJ_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_filet_modem(const MbRequest& rq) {
  mb_slave_zero_out_data(FILE_LINE_SIZE);
  files_rw_get_line(static_cast<uint8_t>(rq.code & 0xFF), requestWord(rq), data());
  mb_slave_answer_read_generic(FILE_LINE_SIZE, MB_MODE_BUFFERED);
}

// The line comes from the device later: the host always gets the preliminary answer.
void mb_answer_read_filet_device(const MbRequest& rq) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_FILE_LINE, MB_MODE_PRELIMINARY);
  DeviceFileItem& item = general_devices_buffered_rw_data.deviceFileItem;
  item.address = rq.address;
  item.file_index = static_cast<uint8_t>(rq.code & 0xFF);
  item.line_index = requestWord(rq);
  router.unfreezeAfterDeviceRequest(FILE_LINE_UNFREEZE_MS);
  answerZeros(FILE_LINE_SIZE, mode);
}
