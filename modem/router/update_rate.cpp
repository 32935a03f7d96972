// The update rate: the period between time resets chosen by the update-rate setting.
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

const uint32_t nimbet_update_delay_x100us[NIMBET_UPDATE_RATES] = {200000, 100000, 50000, 20000, 10000, 5000,
                                                                   2500,   1250,   830,   625,   625};

namespace {
constexpr uint8_t kUpdateRateSettingMask = 0x0F;
constexpr uint8_t kFastestIndex = NIMBET_UPDATE_RATES - 1;
}  // namespace

// Turns the setting's low four bits into a table index: 8 to 10 select the slowest entries 0 to 2,
// and 0 to 7 select 3 to 10. Setting 0 gives index 3, a period of 20000 or 2 s.
uint8_t updateRateIndexCor() {
  const uint8_t v = saveable_data_cflash.router_saveable.updateRateIndex & kUpdateRateSettingMask;
  if (v >= 8 && v <= 10) return static_cast<uint8_t>(v - 8);
  return static_cast<uint8_t>(v + 3);
}

// Settings 11 to 15 map to 14 to 18, past the table, and are held at its last entry.
uint32_t nimbetUpdateDelayX100us() {
  const uint8_t i = updateRateIndexCor();
  return nimbet_update_delay_x100us[i > kFastestIndex ? kFastestIndex : i];
}

// A period of 20000 (2 s) gives 500 mHz.
uint32_t getNimbetUpdateRate_mHz() { return 10000000u / nimbetUpdateDelayX100us(); }

bool nimbet_update_rate_is_most_fast() { return updateRateIndexCor() > 9; }
