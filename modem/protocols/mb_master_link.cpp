#include "protocols/mb_master_link.h"

#include <vector>

#include "protocols/mb_master_frames.h"
#include "protocols/pi2mboard.h"
#include "router/address_mask.h"
#include "router/router.h"
#include "sleep/sleep_net.h"

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/) {
  return false;
}

// Placeholder until the device radio requests are built: the list from the frame
// builder, handed straight over as a waking packet.
bool mb_master_send_write_sleeping_devices_list() {
  uint8_t disabled[MB_ADDRESS_MASK_SIZE];
  uint32_t wake[ADDRESS_MASK_WORDS];
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) {
    get_device_enabled_mask(w, disabled + 4 * w);
    wake[w] = waking_mask_word(w);
  }
  std::vector<MbListedDevice> devices(router.getDevicesCount());
  for (uint8_t i = 0; i < devices.size(); ++i) {
    const Device* dev = router.getDevice(i);
    devices[i] = {dev->address, static_cast<uint8_t>(dev->activity_mode)};
  }
  uint8_t mask[MB_ADDRESS_MASK_SIZE];
  mb_master_sleeping_mask(mask, disabled, wake, devices.data(), devices.size());
  MbMasterFrame f;
  mb_master_build_sleeping_list(&f, mask);
  pi2m_cc1101_wake_data_transmit(f.bytes[0], f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, 0);
  return true;
}

// Placeholder until the device radio requests are built: nothing is sent.
bool mb_master_send_cycle_request(uint8_t /*destination*/, const uint8_t* /*bytes*/, uint8_t /*size*/,
                                  uint32_t /*timeoutMs*/) {
  return false;
}

// Placeholder until the device radio requests are built: nothing is sent.
void mb_master_send_read_versions_cpu_id(uint8_t /*address*/) {}

// Placeholders until the device radio requests are built.
void dev_radio_cancel_pending() {}
uint16_t dev_radio_processing_request_get() { return 0xFFFF; }
uint8_t dev_radio_last_function_code() { return 0; }
bool dev_radio_send_mobile_coord(Device* /*mobile*/) { return true; }
bool dev_radio_send_beacons_coord_pack(uint8_t /*index*/) { return true; }
