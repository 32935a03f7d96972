// Tests of the mobile filters and the map update run in the non-inverse system with the
// filters' settings off unless the test sets them; the settings record and the system
// options are restored afterwards.
#pragma once

#include "main/adjust_sys.h"
#include "soft_functions/cflash.h"

class MobileSettingsGuard {
 public:
  MobileSettingsGuard() : settings_(saveable_data_cflash), options_(systemOptions) {
    systemOptions = 0;
    trouter_saveable& r = saveable_data_cflash.router_saveable;
    r.nimbetsDistanceFilterSize = 0;
    r.nimbetsPosWindowSize = 0;
    r.spot_filtering_samples_and_flags = 3;
    r.measurement_mode = 0;
    r.controlWord2 = 0;
    saveable_data_cflash.mode_saveable.mode_b12 = 0;
  }
  ~MobileSettingsGuard() {
    systemOptions = options_;
    saveable_data_cflash = settings_;
  }
  MobileSettingsGuard(const MobileSettingsGuard&) = delete;
  MobileSettingsGuard& operator=(const MobileSettingsGuard&) = delete;

 private:
  tsaveable_data_cflash settings_;
  int32_t options_;
};
