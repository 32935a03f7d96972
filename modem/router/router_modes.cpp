// The router's mode predicates: which kind of measurement cycle runs, and the modes the
// host's control word and the settings store switch.
#include "dev_functions/oscill.h"
#include "fw_update/fw_remote_update.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cflash.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"

namespace {
// The predicates are computed afresh on each call from the control word, the device list and the
// map state, and they build on one another. isFrozenCycleMode decides power saving, cycle
// completion and skipped measurements, while isUpdateRateBoost opens the way to a disabled free
// slot and holds off resiliency mode. setControlWordWithActions is the writer among them: it acts
// on changes of the frozen state, not on its level.
constexpr double kTinyWakeHoldSec = 1.0;
}

uint8_t Router::getCoordinatesOutputMode() const {
  // Mode 2 wins over mode 1 but needs at least two submaps; with one submap and both bits set the
  // result is 1.
  if ((controlWord & RCW_OUTPUT_MODE_2) && map.getSubmapCount() > 1) return 2;
  return (controlWord & RCW_OUTPUT_MODE_1) ? 1 : 0;
}

// "Map frozen" is the host's control bit here, not the state of every submap.
bool Router::isFrozenAddDevicesDisabled() const {
  return isMapFrozenState() && !isAddDevicesEnabled() && !waking_in_progress();
}

bool Router::is_MFNIA_Active() const { return is_MFNIA_EnabledFunc() && isWholeMapFrozen() && !oscill_active_mode(); }

bool Router::isUpdateRateBoost() const {
  const uint32_t bits = RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST;
  // Both bits are required, so the boost bit has no effect while the map is not frozen.
  return (controlWord & bits) == bits && !waking_in_progress() &&
         getCurrentTimeSec() >= tinyWakeLastTimeSec + kTinyWakeHoldSec && !fw_remote_update_executing();
}

bool Router::isFreeSlotDisabled() const {
  return isUpdateRateBoost() && nimbetMapUploading == 0 && requestFifoEmpty();
}

bool Router::isFrozenCycleMode() const {
  if (devicesList.getCount() < 2 || fw_remote_update_executing() || selfOscillWasRecently() || isTmpUnfrozen())
    return false;
  return unfrozenTrack;
}

bool Router::isPowerSaveMode() const { return isFrozenCycleMode() && (isInverseSystem() || isWholeMapFrozen()); }

// Outside a frozen cycle no count of remaining ranges is awaited, so the cycle counts as finished
// at once.
bool Router::isCycleFinished() const { return !isFrozenCycleMode() || get_router_num_remained_ranges_to_read() == 0; }

bool Router::isSkippedMeasurementCycle() const {
  return isFrozenCycleMode() && saveable_data_cflash.router_saveable.measurement_mode != 0 &&
         measurementRequestState != mrqRequestInProcess;
}

bool Router::resiliency_mode_active() const {
  return radioResiliencyEnabled() && !isUpdateRateBoost() && anyDeviceActiveLost() != nullptr;
}

bool Router::totalEmissionModeActive() const {
  return mfNIA_totalEmissionMode() && (isInverseSystem() || is_MFNIA_Active()) && !totalEmissionLocked;
}

void Router::setControlWordWithActions(uint32_t word) {
  // Read before the word is overwritten; sending a word with the same frozen state again then runs
  // neither branch.
  const bool wasFrozen = isMapFrozenState();
  controlWord = word;
  const bool frozen = isMapFrozenState();
  if (frozen && !wasFrozen) {
    map.enableAllSubmapsForTracking();
    if (isInverseSystem()) setSendTimeResetTimingsTime(0);
    mapSaveDelay1Sec();
  } else if (!frozen && wasFrozen) {
    cflash_load_frozen_ranges();
  }
}
