// The oscilloscope's state, the router's predicates, partial mode and the end of the mode.
#include "dev_functions/oscill.h"

#include "dev_functions/oscill_state.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

namespace {
OscillState state;
constexpr double SELF_OSCILL_WINDOW_SEC = 3.0;
}  // namespace

OscillState& oscillState() { return state; }

void oscill_init() { state = OscillState(); }

bool oscill_active_timeout() { return state.oscill_timeout_sec != 0.0; }
bool oscill_active_mode() { return oscill_active_timeout() && !state.skipOscillMeasure; }
bool isSkipOscillMeasure() { return state.skipOscillMeasure; }
bool isSkipOscillPartialMode() { return state.skipOscillPartialMode; }
bool oscill_get_multitx_locked() { return state.oscill_lock_multitx; }
bool oscill_extended_delay_set() { return state.oscill_extended_delay; }
bool oscillDataReceiving() { return getCurrentTimeSec() <= state.oscill_receive_lock_timeout_sec; }
bool oscillMeasureStage() { return oscill_active_mode(); }

bool oscill_transmitter_device(uint8_t address) { return state.oscill_tx_adr == 0 || state.oscill_tx_adr == address; }
bool oscill_receiver_device(uint8_t address) { return state.oscill_device_rx_adr == address; }

uint8_t get_oscill_receiver_device() {
  return state.oscill_device_rx_adr == OSCILL_NO_RECEIVER ? 0 : state.oscill_device_rx_adr;
}

bool selfOscillMode() {
  return state.oscill_device_rx_adr != OSCILL_NO_RECEIVER && state.oscill_device_rx_adr == state.oscill_tx_adr;
}

bool selfOscillWasRecently() {
  if (state.lastSelfOscillRqTime == 0.0) return false;
  if (getCurrentTimeSec() - state.lastSelfOscillRqTime < SELF_OSCILL_WINDOW_SEC) return true;
  state.lastSelfOscillRqTime = 0.0;
  return false;
}

void stopSelfOscill() { state.lastSelfOscillRqTime = 0.0; }

void oscillSetTimeResetCounter(uint32_t counter) {
  state.skipOscillMeasure = state.skipOscillPartialMode = false;
  const uint8_t skip = saveable_data_cflash.router_saveable2.oscill_skip_count;
  if (!oscill_active_timeout() || skip == 0 || state.oscill_mode_code != 4) return;
  state.skipOscillPartialMode = true;
  state.skipOscillMeasure = counter % (static_cast<uint32_t>(skip) + 1) != 0;
}

uint32_t get_oscill_r_m() {
  if (state.oscill_device_rx_adr == OSCILL_NO_RECEIVER) return 0;
  Map* map = router.getMap();
  const uint8_t limit = map->findMaxDeviceDistanceSubmaps(state.oscill_device_rx_adr);
  // No limit at all: 0 lets the cycle fall back to the transmitter's own distance.
  if (limit == 0) return 0;
  const uint32_t metres = (limit & 0x7Fu) + 2u;
  const uint32_t cap = map->getMaxRangeM();
  return metres < cap ? metres : cap;
}

void oscill_service() {
  if (!oscill_active_timeout() || getCurrentTimeSec() < state.oscill_timeout_sec) return;
  ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
  state.oscill_device_rx_adr = OSCILL_NO_RECEIVER;
  state.oscill_timeout_sec = 0.0;
}

const uint8_t* oscill_trace() { return state.oscill_data_256; }
const uint8_t* oscill_additional_trace() { return state.oscill_additional_data; }
uint16_t oscill_saved_mask() { return state.oscill_data_rcv_mask16_saved; }
uint8_t oscill_mode_code() { return state.oscill_mode_code; }
uint8_t oscill_transmitter() { return state.oscill_tx_adr; }
