#include "protocols/mb_master.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dev_functions/oscill.h"
#include "fw_update/fw_remote_update.h"
#include "main/localtime.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2mboard.h"
#include "router/address_mask.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_schedule_ia.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cc_radio.h"

namespace {

// The request in flight (awaited register, addressees, pending address change, radio
// changes) is kept with the answer processing, which reads it back (mb_master_answers.h);
// the senders set it here.
struct MbMasterState {
  MbMasterFrame buffer;
  uint8_t modbusCmd = 0;
  uint8_t tinyWakeCnt = 0;
  bool posCommandForNimbet = false;
  bool oscillTxAnswered = false;
};

MbMasterState st;

constexpr uint8_t TX_ADDRESS_SINGLE = 0;

tcc1101_send_addressing addressingOf(const MbMasterFrame& f) {
  return f.addressing ? RTA_BROADCAST : RTA_SINGLE;
}

// A request the radio never took counts as a time-out of that device's exchange, so the
// request layer retries or clears it by its own rules instead of waiting for nothing.
void bookRefusedRequest(uint8_t address) {
  mb_master_processing_request = MB_PROCESSING_NONE;
  router_dev_com_set_exchange_result(address, 11);
  setRouterCurRequestId(DEV_RQ_NONE);  // the exchange is over
}

void countRadioRequest(uint8_t address) {
  if (Device* dev = router.findDevice(address)) dev->radio_requests_num++;
}

bool sendBuilt(bool built, uint16_t processing) { return mb_master_send_built(built, processing); }

}  // namespace

std::vector<MbListedDevice> mb_master_listed_devices() {
  std::vector<MbListedDevice> devices(router.getDevicesCount());
  for (size_t i = 0; i < devices.size(); ++i) {
    const Device* dev = router.getDevice(static_cast<uint8_t>(i));
    devices[i].address = dev->address;
    devices[i].activity = static_cast<uint8_t>(dev->activity_mode);
    devices[i].flags = dev->deviceFlags32;
    devices[i].beacon = dev->isBeacon();
  }
  return devices;
}

bool mb_master_send_built(bool built, uint16_t processing) {
  if (!built) return false;
  mb_master_processing_request = processing;
  if (st.buffer.bytes[1] == MBF_WRITE) writeRequestAddress = st.buffer.bytes[0];
  return mb_master_start_sending();
}

// ---- module state ----------------------------------------------------------------------

uint16_t mb_master_processing_request_get() { return mb_master_processing_request; }
void mb_master_processing_request_set(uint16_t code) { mb_master_processing_request = code; }
void mb_master_processing_request_cancel() { mb_master_processing_request = MB_PROCESSING_NONE; }
uint8_t mb_master_modbus_cmd() { return st.modbusCmd; }
uint8_t mb_master_read_request_address() { return readRequestAddress; }
uint8_t getRemoveDeviceAfterExchange() { return removeDeviceAfterExchange; }
void setRemoveDeviceAfterExchange(uint8_t address) { removeDeviceAfterExchange = address; }
uint8_t mb_master_radio_modified_options() { return radioModifiedOptions; }
bool mb_master_address_change_pending() { return commandType == 1; }
uint8_t mb_master_address_for_change() { return addressForChange; }
void mb_master_clear_address_change() {
  commandType = 0;
  addressForChange = 0;
  radioModifiedOptions &= static_cast<uint8_t>(~MB_RADIO_MOD_CHANNEL);
}
uint8_t mb_master_tiny_wake_index() { return st.tinyWakeCnt; }
bool mb_master_pos_command_for_nimbet() { return st.posCommandForNimbet; }
void mb_master_set_pos_command_for_nimbet(bool v) { st.posCommandForNimbet = v; }
bool mb_master_oscill_tx_answered() { return st.oscillTxAnswered; }
void mb_master_set_oscill_tx_answered(bool v) { st.oscillTxAnswered = v; }
MbMasterFrame& mb_master_buffer() { return st.buffer; }
void mb_master_init() {
  st = MbMasterState();
  mb_master_answers_init();
}

// The motherboard link's view of the protocol state.
void dev_radio_cancel_pending() { mb_master_processing_request_cancel(); }
uint16_t dev_radio_processing_request_get() { return mb_master_processing_request; }
uint8_t dev_radio_last_function_code() { return st.modbusCmd; }

// ---- hand-overs ------------------------------------------------------------------------

bool mb_master_start_sending(uint8_t flags) {
  const MbMasterFrame& f = st.buffer;
  const uint8_t address = f.bytes[0];
  st.modbusCmd = f.bytes[1];
  if (!pi2m_cc1101_data_transmit(address, f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, addressingOf(f), flags)) {
    if (address != 0 && f.addressing == TX_ADDRESS_SINGLE) bookRefusedRequest(address);
    return false;
  }
  if (address == 0) return true;
  countRadioRequest(address);
  router_dev_com_after_transmit_request(router.findDevice(address));
  return true;
}

bool mb_master_start_wake_sending() {
  const MbMasterFrame& f = st.buffer;
  st.modbusCmd = f.bytes[1];
  if (!pi2m_cc1101_wake_data_transmit(f.bytes[0], f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, 0))
    return false;
  if (f.bytes[0] != 0) countRadioRequest(f.bytes[0]);
  return true;
}

// ---- register requests -------------------------------------------------------------------

bool mb_master_send_read_request(uint8_t address, uint16_t code, uint8_t addressing, uint8_t p1, uint8_t p2) {
  if (!mb_master_build_read(&st.buffer, address, code, p1, p2, addressing)) return false;
  readRequestAddress = address;
  return sendBuilt(true, code);
}

bool mb_master_send_read_standard_rq(uint8_t address, uint16_t code) {
  return mb_master_send_read_request(address, code, RTA_SINGLE, 0, 0);
}

bool mb_master_send_read_standard_rq_p(uint8_t address, uint16_t code, uint8_t p1, uint8_t p2) {
  return mb_master_send_read_request(address, code, RTA_SINGLE, p1, p2);
}

bool mb_master_send_write_request_wres(uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                                       uint8_t addressing, uint8_t reserved0, uint8_t reserved1) {
  return sendBuilt(mb_master_build_write(&st.buffer, address, code, data, size, addressing, reserved0, reserved1),
                   code);
}

bool mb_master_send_write_request(uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                                  uint8_t addressing) {
  return mb_master_send_write_request_wres(address, code, data, size, addressing, 0, 0);
}

bool mb_master_send_write_force_reset(uint8_t address) {
  return sendBuilt(mb_master_build_force_reset(&st.buffer, address), MBR_FORCE_RESET);
}

bool mb_master_send_writeflash_start(uint8_t address) {
  return sendBuilt(mb_master_build_flash_start(&st.buffer, address), MBR_FLASH_START);
}

bool mb_master_send_writeflashadr(uint8_t address) {
  const uint32_t flashAddress = general_devices_buffered_rw_data.w_fwupd_flash_adr;
  return sendBuilt(mb_master_build_flash_address(&st.buffer, address, flashAddress), MBR_FLASH_ADDRESS);
}

bool mb_master_send_writeflashbuf32(uint8_t address) {
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  return sendBuilt(mb_master_build_flash_buffer(&st.buffer, address, b.w_fwupd_flash_ofs, b.w_fwupd_flash_part),
                   MBR_FLASH_BUFFER);
}

bool mb_master_send_write_stop_movement_program(uint8_t address) {
  const uint8_t zeros[MB_STOP_MOVEMENT_SIZE] = {};
  return sendBuilt(mb_master_build_padded_write(&st.buffer, address, MBR_STOP_MOVEMENT, zeros, MB_STOP_MOVEMENT_SIZE,
                                                MB_STOP_MOVEMENT_SIZE),
                   MBR_STOP_MOVEMENT);
}

namespace {

// The new-address item: refused when another listed device holds the address (its
// duplicate state is cleared, so it is asked again); otherwise the change is pending.
bool acceptNewAddress(Device* dev, uint8_t address, uint8_t newAddress) {
  if (newAddress == 0 || newAddress == 255) return false;
  Device* holder = router.findDevice(newAddress);
  if (newAddress != address && holder) {
    holder->duplicatedAddressTimeout = 0;
    return false;
  }
  commandType = 1;
  addressForChange = newAddress;
  if (dev) {
    dev->duplicatedAddressTimeout = 0;
    if (dev->isModem()) radioModifiedOptions |= MB_RADIO_MOD_MODEM_ADDRESS;
  }
  return true;
}

void noteChannel(Device* dev, uint8_t channel) {
  if (dev) dev->setDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED, true);
  if (channel != ccRadioSettings.channr)
    radioModifiedOptions |= MB_RADIO_MOD_CHANNEL;
  else
    radioModifiedOptions &= static_cast<uint8_t>(~MB_RADIO_MOD_CHANNEL);
}

constexpr uint8_t kMiscReconfigure[] = {1, 34, 37, 41};
constexpr uint8_t kMiscUsDelay = 7;
constexpr double kMiscUsDelaySec = 3.0;

void afterMisc(uint8_t address, uint8_t command) {
  if (command == 1 && address == 0) setReadCc1101SettingsNeeded();
  if (command == kMiscUsDelay) set_ultrasound_delay_sec(kMiscUsDelaySec);
  Device* dev = address ? router.findDevice(address) : nullptr;
  if (!dev) return;
  for (uint8_t c : kMiscReconfigure) {
    if (c != command) continue;
    dev->setDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED, true);
    router_dev_com_set_access_needed(dev, DEV_RQ_ROUTED_PARAMS, 3, drsInternal, 0);
  }
}

}  // namespace

bool mb_master_send_write_cc1101_params(uint8_t address) {
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  mb_master_clear_address_change();
  radioModifiedOptions &= static_cast<uint8_t>(~MB_RADIO_MOD_MODEM_ADDRESS);
  const uint8_t size = std::min<uint8_t>(b.w_cc1101_datasize, BUF_CC1101_WRITE_DATA);
  const MbRadioOptions o = mb_master_walk_radio_options(b.w_cc1101_data, size);
  Device* dev = router.findDevice(address);
  if (o.newAddress && !acceptNewAddress(dev, address, o.address)) return false;
  if (o.channel) noteChannel(dev, o.channelNumber);
  const uint8_t option = dev ? dev->rw_cc1101_option : 0;
  return sendBuilt(mb_master_build_radio_params(&st.buffer, address, option, b.w_cc1101_data, size),
                   MBR_RADIO_PARAMS);
}

bool mb_master_send_write_misc_command(uint8_t address) {
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  const uint8_t command = b.w_misc_cmd;
  if (!sendBuilt(mb_master_build_misc(&st.buffer, address, command, b.w_misc_data_buf100, b.w_misc_data_size),
                 MBR_MISC))
    return false;
  afterMisc(address, command);
  return true;
}

// ---- lists, waking, broadcasts --------------------------------------------------------------

bool mb_master_send_write_devices_list() {
  const std::vector<MbListedDevice> devices = mb_master_listed_devices();
  uint8_t mask[MB_ADDRESS_MASK_SIZE];
  mb_master_devices_list_mask(mask, devices.data(), devices.size());
  return sendBuilt(mb_master_build_devices_list(&st.buffer, mask, router.getMap()->isAllFrozen()),
                   MBR_DEVICES_LIST);
}

bool mb_master_send_write_sleeping_devices_list() {
  uint8_t disabled[MB_ADDRESS_MASK_SIZE];
  uint32_t wake[ADDRESS_MASK_WORDS];
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) {
    get_device_enabled_mask(w, disabled + 4 * w);
    wake[w] = waking_mask_word(w);
  }
  const std::vector<MbListedDevice> devices = mb_master_listed_devices();
  uint8_t mask[MB_ADDRESS_MASK_SIZE];
  mb_master_sleeping_mask(mask, disabled, wake, devices.data(), devices.size());
  mb_master_build_sleeping_list(&st.buffer, mask);
  mb_master_processing_request = MBR_SLEEPING_LIST;
  const bool sent = mb_master_start_wake_sending();
  router.unfreezeAfterDeviceRequest(500);
  return sent;
}

bool mb_master_send_tiny_wake_if_needed() {
  const std::vector<MbListedDevice> devices = mb_master_listed_devices();
  const size_t index = mb_master_tiny_wake_pick(devices.data(), devices.size(), &st.tinyWakeCnt);
  if (index == 0) return false;
  mb_master_build_tiny_wake(&st.buffer, devices[index].address);
  router.tinyWakeLastTimeSec = getCurrentTimeSec();
  return mb_master_start_wake_sending();
}

bool mb_master_send_broadcast_message(uint8_t message, const uint8_t* payload, uint8_t size) {
  if (!mb_master_build_broadcast_message(&st.buffer, message, payload, size)) return false;
  return mb_master_start_sending();
}

bool mb_master_send_user_payload_2b(uint8_t address, const uint8_t* payload, uint8_t size) {
  if (!mb_master_build_user_payload(&st.buffer, address, payload, size)) return false;
  return mb_master_start_sending();
}

// ---- the request dispatch ------------------------------------------------------------------

bool mb_master_send_read_params(uint8_t address, uint16_t code, bool extended) {
  if (!mb_master_build_params_read(&st.buffer, address, code, extended)) return false;
  readRequestAddress = address;
  return sendBuilt(true, code);
}

bool mb_master_send_read_file(uint8_t address, uint16_t fileIndex, uint16_t line) {
  if (!mb_master_build_file_read(&st.buffer, address, fileIndex, line)) return false;
  readRequestAddress = address;
  return sendBuilt(true, static_cast<uint16_t>(MBR_FILE + fileIndex));
}

bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size) {
  MbMasterFrame& f = mb_master_buffer();
  if (!mb_master_build_zones(&f, destination, bytes, size)) return false;
  const bool sent = mb_master_start_sending();
  if (sent && destination == 0) planInvNimbetsZoneSetingsReplies();
  return sent;
}

bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t /*timeoutMs*/) {
  // The transmit command takes the time-out the exchange of this function code gets,
  // the same value the cycle helpers computed.
  if (size == 0 || size >= MB_FRAME_SIZE) return false;
  MbMasterFrame& f = mb_master_buffer();
  f = MbMasterFrame();
  f.bytes[0] = destination;
  std::memcpy(f.bytes + 1, bytes, size);
  f.length = size;
  f.addressing = destination == 0 ? 1 : 0;
  mb_master_processing_request_set(MB_PROCESSING_NOT_REGISTER);
  return mb_master_start_sending();
}

bool mb_master_send_read_self_oscill(uint8_t address) {
  const uint8_t part = oscill_self_request_offset();
  if (!mb_master_build_self_oscill_read(&st.buffer, address, part, oscill_self_request_parameter())) return false;
  readRequestAddress = address;
  return sendBuilt(true, static_cast<uint16_t>(MBR_SELF_OSCILL + part));
}

bool mb_master_send_write_file(uint8_t address) {
  const DeviceFileItem& item = general_devices_buffered_rw_data.deviceFileItem;
  const uint8_t size = std::min<uint8_t>(item.line_size, BUF_FILE_LINE);
  return sendBuilt(
      mb_master_build_file_write(&st.buffer, address, item.file_index, item.line_index, item.line_payload, size),
      static_cast<uint16_t>(MBR_FILE + item.file_index));
}

bool mb_master_send_read_versions_cpu_id(uint8_t address) {
  return mb_master_send_read_standard_rq(address, MBR_VERSIONS_CPU_ID);
}

// ---- firmware relay -------------------------------------------------------------------------

bool mb_master_send_multi_fw_update_packet(const uint8_t* packet, uint8_t size) {
  if (!mb_master_build_firmware_packet(&st.buffer, packet, size)) return false;
  fw_remote_update_state_set();
  return mb_master_start_sending();
}

bool mb_master_send_multi_fw_update_status(uint8_t address) {
  if (!mb_master_build_firmware_status(&st.buffer, address)) return false;
  fw_remote_update_state_set();
  return mb_master_start_sending();
}
