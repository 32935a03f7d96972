// The non-inverse cycle on the global router and the fake clock: 500 kbit/s without
// FEC, 23 degrees, no user payload, a period of 125 ms asked for, and helpers that
// build a frozen submap of beacons and a tracked mobile.
#pragma once

#include <vector>

#include "map/submap.h"
#include "protocols/pi2mboard.h"
#include "router/router_nia.h"
#include "router/us_cycle.h"
#include "router_core_fixture.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

class RouterNiaTest : public RouterCoreTest {
 protected:
  static constexpr uint8_t kMobile = 20;
  static constexpr uint32_t kAskedPeriodUs = 125000;

  void SetUp() override {
    RouterCoreTest::SetUp();
    us_cycle_init();
    router_nia_init();
    ccRadioSettingsClear();
    ccRadioSettings.radioBitRate = 500000;
    radioFecIsActive = false;
    tsaveable_data_cflash& s = saveable_data_cflash;
    s.mode_saveable.mode_b9 = 0;
    s.mode_saveable.userPayloadPacketsToDeviceNum = 0;
    s.mode_saveable.userPayloadPacketsNum = 0;
    s.router_saveable.updateRateIndex = 0;
    s.router_saveable.temperature_air_minus23 = 0;
    s.router_saveable.distance_param_a = 0;
    router.unfrozenTrack = true;
    router.measurementRequestState = mrqNone;
    set_router_delay_between_time_reset_us(kAskedPeriodUs);
  }
  void TearDown() override {
    us_cycle_init();
    router_nia_init();
    ccRadioSettingsClear();
    RouterCoreTest::TearDown();
  }

  // Beacons first..last in a submap with the distance limit (metres, 0 none).
  Submap& submapOf(uint8_t id, uint8_t first, uint8_t last, uint8_t limitM = 18) {
    for (uint8_t a = first; a <= last; ++a) beaconIn(a, id, 1000 * (a - first), 500 * (a % 2));
    Submap& s = sm(id);
    s.maxDistanceM = limitM ? static_cast<uint8_t>(0x80 | limitM) : 0;
    map().updateRangeScale();
    return s;
  }
  // The whole map frozen: the host's bit and every submap.
  void freezeAll() {
    for (uint8_t i = 0; i < map().getSubmapCount(); ++i) map().getSubmap(i)->setFrozen(true);
    router.setControlWord(router.getControlWord() | RCW_MAP_FROZEN);
  }
  // The mobile of the main case, tracked in submap 0 of beacons 5-8, limit 18 m.
  MobileDevice* trackedMobile() {
    submapOf(0, 5, 8);
    freezeAll();
    MobileDevice* m = addMobile(kMobile);
    m->currentSubmapId = 0;
    return m;
  }

  uint8_t plan(Device* tx) {
    frame_.assign(TIME_RESET_NIA_BUF, 0xEE);
    return time_reset_prepare_request_nia(tx, frame_.data());
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(frame_[at] | (frame_[at + 1] << 8)); }
  uint32_t u32(const uint8_t* b) const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  }
  std::vector<uint8_t> rx() const { return std::vector<uint8_t>(frame_.begin() + 6, frame_.begin() + 12); }
  // The extension items from byte 25 on, up to the length handed over.
  std::vector<uint8_t> items(uint8_t len) const {
    return std::vector<uint8_t>(frame_.begin() + 25, frame_.begin() + len);
  }

  std::vector<uint8_t> frame_;
};
