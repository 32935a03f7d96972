#include "router/router_mb_link.h"

#include <cstring>

uint32_t router_mb_delay_between_time_resets_us() { return 0; }
uint8_t router_mb_rssi_check_address() { return 0; }
uint8_t router_mb_current_request_id() { return 0; }
void router_mb_note_answer_rssi(uint8_t, uint8_t) {}
uint8_t router_mb_exchange_timed_out(uint8_t) { return 0; }

uint8_t router_mb_exchange_result(uint8_t, uint8_t) { return 0; }
uint8_t router_mb_device_answer_done(uint8_t, uint8_t, const uint8_t*, uint16_t) { return 0; }

void router_mb_anybody_home_answer(const uint8_t*, uint8_t*) {}

void router_mb_disabled_mask(uint8_t* mask32) {
  // Every address but 0 starts disabled.
  std::memset(mask32, 0xFF, 32);
  mask32[0] = 0xFE;
}

bool router_mb_frozen_cycle_mode() { return false; }
uint32_t router_mb_time_since_time_reset_us() { return 0; }
void router_mb_set_time_reset_sync_point() {}
uint8_t router_mb_buffered_misc_cmd() { return 0; }
bool router_mb_fw_update_flash_page_border() { return false; }
