// The register writes the host asks devices for through the request dispatch:
// each takes its data from the buffered device data, builds its frame with the
// pure builders and hands it over through the senders' module, then applies
// what the write changes in the modem's own records.
#include <cstring>

#include "map/ulto_map.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/beacon_pairs.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kSleepModeRemove = 1;
constexpr uint8_t kLastSleepMode = 1;
constexpr uint8_t kVersionsRequest = 11;
constexpr uint8_t kInternalMode = 3;
constexpr uint8_t kExtendedControlByte = 12;

tgeneral_devices_buffered_rw_data &buffered() { return general_devices_buffered_rw_data; }

bool sendPadded(uint8_t address, uint16_t code, const uint8_t *data, uint8_t bufferedSize, uint8_t written) {
  MbMasterFrame &f = mb_master_buffer();
  return mb_master_send_built(mb_master_build_padded_write(&f, address, code, data, bufferedSize, written), code);
}

void noteControlRadio(const uint8_t *data, uint8_t size) {
  if (mb_master_control_params_keep_radio(data, size, ccRadioSettings.radioProfile, ccRadioSettings.radioBandId))
    radioModifiedOptions &= static_cast<uint8_t>(~MB_RADIO_MOD_PROFILE);
  else
    radioModifiedOptions |= MB_RADIO_MOD_PROFILE;
}

void takeControlSettings(Device *dev, const uint8_t *data, uint8_t size, bool extended) {
  std::memcpy(dev->controlSettings, data, size < 8 ? size : 8);
  if (extended && size > kExtendedControlByte) dev->controlSettings12 = data[kExtendedControlByte];
  router_dev_com_set_access_needed(dev, kVersionsRequest, kInternalMode, drsInternal, 0);
}

// A device put to sleep by the modem holds no request for it any more, and until it is
// woken its announcements are not taken: one heard before it actually fell asleep
// would otherwise make its record active again (and tell the device so). One sent
// away for good leaves the net (its request is cleared first: the record is gone
// after it).
void enterForcedSleep(Device *dev) {
  router_dev_enter_sleep(dev);
  dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, true);
  router_dev_com_clear_access_needed(dev, DEV_RQ_FORCED_SLEEP);
}

void sleepOne(Device *dev, uint8_t mode) {
  enterForcedSleep(dev);
  if (mode == kSleepModeRemove) router.removeDevice(dev->address, removeFromNet);
}

// Every listed device sleeps; the modem's own record carried the request for
// all.
void sleepAll() {
  for (uint16_t i = 1; i < router.getDevicesCount(); ++i) {
    if (Device *dev = router.getDevice(static_cast<uint8_t>(i))) enterForcedSleep(dev);
  }
  if (Device *modem = router.getDevice(0))
    for (uint8_t id = DEV_RQ_FIRST_ID; id <= DEV_RQ_LAST_ID; ++id) router_dev_com_clear_access_needed(modem, id);
}

}  // namespace

bool mb_master_buffered_for(uint8_t address, uint8_t requestId) {
  const tgeneral_devices_buffered_rw_data &b = buffered();
  switch (requestId) {
    case MB_RQ_WRITE_US_PARAMS: return b.us_arr_address == address;
    case MB_RQ_WRITE_CTRL_PARAMS: return b.ctrl_arr_address == address;
    case MB_RQ_WRITE_SELFCTRL_PARAMS: return b.selfctrl_arr_address == address;
    case DEV_RQ_ROBOT_CONTROL: return b.rw_robot_control_addr == address;
    case MB_RQ_WRITE_FILE: return b.deviceFileItem.address == address;
    default: return true;
  }
}

bool mb_master_send_write_ultrasound_params(uint8_t address) {
  const tgeneral_devices_buffered_rw_data &b = buffered();
  if (!mb_master_buffered_for(address, MB_RQ_WRITE_US_PARAMS)) return true;
  Device *dev = router.findDevice(address);
  // The device works with these settings once it took them, as after reading
  // them back.
  if (dev) mb_master_take_ultrasound_settings(dev, b.rw_us_arr);
  MbMasterFrame &f = mb_master_buffer();
  if (!mb_master_send_built(mb_master_build_params_write(&f, address, MBR_US_PARAMS, b.rw_us_arr, b.rw_us_dsize_f),
                            MBR_US_PARAMS))
    return false;
  ultoMapSync();
  return true;
}

bool mb_master_send_write_control_params(uint8_t address) {
  const tgeneral_devices_buffered_rw_data &b = buffered();
  if (!mb_master_buffered_for(address, MB_RQ_WRITE_CTRL_PARAMS)) return true;
  const uint8_t size = buffered_ctrl_params_size();
  const bool extended = b.rw_ctrl_dsize_f & BUF_DSIZE_REREAD_FLAG;
  noteControlRadio(b.rw_ctrl_arr2, size);
  MbMasterFrame &f = mb_master_buffer();
  if (!mb_master_send_built(
          mb_master_build_params_write(&f, address, MBR_CONTROL_PARAMS, b.rw_ctrl_arr2, b.rw_ctrl_dsize_f),
          MBR_CONTROL_PARAMS))
    return false;
  if (Device *dev = router.findDevice(address)) takeControlSettings(dev, b.rw_ctrl_arr2, size, extended);
  return true;
}

bool mb_master_send_write_selfcontrol_parameters(uint8_t address) {
  if (!mb_master_buffered_for(address, MB_RQ_WRITE_SELFCTRL_PARAMS)) return true;
  return sendPadded(address, MBR_SELFCONTROL_PARAMS, buffered().rw_selfctrl_arr, MB_SELFCONTROL_BUFFERED,
                    MB_SELFCONTROL_WRITTEN);
}

bool mb_master_send_write_move_ctrl(uint8_t address) {
  const tgeneral_devices_buffered_rw_data &b = buffered();
  if (!mb_master_buffered_for(address, DEV_RQ_ROBOT_CONTROL)) return true;
  const uint8_t size = b.rw_robot_control_size < BUF_ROBOT_CONTROL ? b.rw_robot_control_size : BUF_ROBOT_CONTROL;
  return mb_master_send_write_request(address, MBR_ROBOT_CONTROL, b.rw_robot_control_buf, size, 0);
}

bool mb_master_send_write_imu_parameters(uint8_t address) {
  return sendPadded(address, MBR_IMU_PARAMS, buffered().rw_imu_params26, MB_IMU_PARAMS_BUFFERED, MB_IMU_PARAMS_WRITTEN);
}

bool mb_master_send_write_us_ampl_selfcal_cmd(uint8_t address) {
  return sendPadded(address, MBR_US_AMPL_SELFCAL, buffered().w_us_ampl_selfcal_cmd, MB_US_AMPL_SELFCAL_BUFFERED,
                    MB_US_AMPL_SELFCAL_WRITTEN);
}

bool mb_master_send_write_zones_cmd(uint8_t address) {
  return sendPadded(address, MBR_ZONES_ITEM, buffered().w_zones_item, MB_ZONES_ITEM_SIZE, MB_ZONES_ITEM_SIZE);
}

bool mb_master_send_write_routed_device_parameters(uint8_t address) {
  MbRoutedParams p;
  if (const Device *dev = router.findDevice(address)) {
    p.defaultHeightMm = static_cast<int16_t>(dev->defaultHeightMm);
    std::memcpy(p.rtp, dev->rtp_params, sizeof p.rtp);
  }
  uint8_t block[MB_ROUTED_PARAMS_SIZE] = {};
  beaconsCombinations.addRoutedDeviceParams(address, block, sizeof block);
  std::memcpy(p.pair, block + 10, sizeof p.pair);
  p.latitude = saveable_data_cflash.router_saveable.latitude_x100ndeg;
  p.longitude = saveable_data_cflash.router_saveable.longitude_x100ndeg;
  MbMasterFrame &f = mb_master_buffer();
  return mb_master_send_built(mb_master_build_routed_params(&f, address, p), MBR_ROUTED_PARAMS);
}

bool mb_master_send_write_force_sleep(uint8_t address) {
  const uint8_t mode = buffered().w_sleep_mode;
  MbMasterFrame &f = mb_master_buffer();
  if (!mb_master_send_built(mb_master_build_force_sleep(&f, address, mode), MBR_FORCE_SLEEP)) return false;
  if (mode > kLastSleepMode) return true;  // other modes leave the records as they are
  if (address == 0) {
    sleepAll();  // removal is for a single destination only
  } else if (Device *dev = router.findDevice(address)) {
    sleepOne(dev, mode);
  }
  return true;
}
