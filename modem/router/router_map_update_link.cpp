#include "router/router_map_update_link.h"

#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "router/router_map_link.h"
#include "soft_functions/cflash.h"
#include "sleep/sleep_mb_link.h"

namespace {
constexpr double kTinyWakeHoldSec = 1.0;
}

// Placeholder until the measurement-request flow exists: a cycle is skipped only while
// the host's measurement mode waits for a request.
bool router_map_is_skipped_measurement_cycle() {
  return router_map_is_frozen_cycle_mode() && saveable_data_cflash.router_saveable.measurement_mode != 0 &&
         router.measurementRequestState != mrqRequestInProcess;
}

bool router_map_is_mfnia_active() {
  return router.is_MFNIA_EnabledFunc() && router.getMap()->isAllFrozen() && !router_map_oscill_active_mode();
}

// Without the software-update relay, the boost ends only by a wake-up or a tiny wake-up.
bool router_map_is_update_rate_boost() {
  const uint32_t bits = RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST;
  return (router.getControlWord() & bits) == bits && !sleep_mb_wakeup_in_progress() &&
         getCurrentTimeSec() >= router.tinyWakeLastTimeSec + kTinyWakeHoldSec;
}

uint8_t router_map_coordinates_output_mode() {
  const uint32_t cw = router.getControlWord();
  if ((cw & RCW_OUTPUT_MODE_2) && router.getMap()->getSubmapCount() > 1) return 2;
  return (cw & RCW_OUTPUT_MODE_1) ? 1 : 0;
}

// Placeholder until the oscilloscope mode is built: it never runs.
bool router_map_oscill_active_mode() { return false; }

// Placeholder until the router's map update is built: the map update itself, with the
// list of submaps given.
bool router_map_update(uint8_t txAddress, const uint8_t* submaps, uint8_t n, MapBuildMode mode) {
  Device* tx = router.findDevice(txAddress);
  return tx && router.getMap()->update(tx, submaps, n, mode);
}

// Placeholder until the router's radio output is built: nothing is queued.
void router_map_send_radio_coord_nia(Device* /*transmitter*/) {}
