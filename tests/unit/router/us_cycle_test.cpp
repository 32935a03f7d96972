// The cycle helpers on the global router and the fake clock, at 500 kbit/s without FEC.
#include <gtest/gtest.h>

#include <vector>

#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_cycle.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "router_core_fixture.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

namespace {

struct HandOver {
  uint8_t destination;
  std::vector<uint8_t> bytes;
  uint32_t timeoutMs;
};
std::vector<HandOver> handOvers;

bool recordHandOver(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs) {
  handOvers.push_back({destination, std::vector<uint8_t>(bytes, bytes + size), timeoutMs});
  return true;
}

class UsCycleTest : public RouterCoreTest {
 protected:
  void SetUp() override {
    RouterCoreTest::SetUp();
    us_cycle_init();
    ccRadioSettingsClear();
    ccRadioSettings.radioBitRate = 500000;
    radioFecIsActive = false;
    saveable_data_cflash.mode_saveable.mode_b9 = 0;  // no RS485 to beacons, no resiliency
    saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = 0;
    setTemperature(23);
    saveable_data_cflash.router_saveable.distance_param_a = 0;
    handOvers.clear();
  }
  void TearDown() override {
    mb_master_cycle_set_sender(nullptr);
    us_cycle_init();
    ccRadioSettingsClear();
    RouterCoreTest::TearDown();
  }
  static void setTemperature(int t) {
    saveable_data_cflash.router_saveable.temperature_air_minus23 = static_cast<int8_t>(t - 23);
  }
  // Puts the update-rate boost on (frozen map and boost bit, no tiny wake for 1 s).
  void boost() {
    router.setControlWord(RCW_MAP_FROZEN | RCW_UPDATE_RATE_BOOST);
    router.tinyWakeLastTimeSec = 0.0;
  }
};

TEST_F(UsCycleTest, SpeedOfSound) {
  EXPECT_NEAR(ultrasoundSpeedAir(23.0f), 345.238f, 1e-3f);
  EXPECT_NEAR(ultrasoundSpeedAir(0.0f), 331.3f, 1e-4f);
  EXPECT_NEAR(ultrasoundSpeedAirPreset(), 345.238f, 1e-3f);
  setTemperature(-10);
  EXPECT_NEAR(ultrasoundSpeedAirPreset(), 331.3f - 6.06f, 1e-3f);
}

TEST_F(UsCycleTest, TravelTimesTruncate) {
  struct Case {
    int temperature;
    float metres;
    uint32_t x10us;
  };
  const Case cases[] = {
      {23, 10.0f, 2896},  // 2896.6
      {23, 18.0f, 5213},  // 5213.8
      {23, 0.0f, 0},
      {0, 10.0f, 3018},   // 3018.4
      {23, -1.0f, 0},     // never a wrapped negative time
  };
  for (const Case& c : cases) {
    setTemperature(c.temperature);
    EXPECT_EQ(ultrasoundRangeTime_x10us(c.metres), c.x10us) << c.temperature << " " << c.metres;
  }
}

TEST_F(UsCycleTest, RangeCorrection) {
  struct Case {
    bool inverse;
    int temperature;
    int16_t offsetMm;
    uint32_t rangeMm;
    uint8_t options;
    uint32_t expected;
  };
  const Case cases[] = {
      {false, 23, 0, 0, 1, 0},           // no range stays no range
      {false, 23, 0, 10000, 0, 10065},   // 10065.25
      {false, 23, 0, 10000, 1, 9995},    // the known chip's 70 mm
      {true, 23, 0, 10000, 1, 10065},    // not in the inverse system
      {false, 23, 25, 10000, 0, 10090},  // the range offset
      {false, 23, -20000, 100, 0, 1},    // below 1 becomes 1
      {false, 23, 0, 50, 1, 1},
      {false, 23, 0, 4968, 0, 5000},     // a beacon's raw value for 5000 mm
      {false, 23, 0, 5037, 1, 4999},     // the same with the 70 mm it adds
      {false, 0, 0, 10000, 0, 9658},     // 331.3 / 343
  };
  for (const Case& c : cases) {
    setInverse(c.inverse);
    setTemperature(c.temperature);
    saveable_data_cflash.router_saveable.distance_param_a = c.offsetMm;
    EXPECT_EQ(ultrasoundRangeCorrection(c.rangeMm, c.options), c.expected) << c.rangeMm << " " << int(c.offsetMm);
  }
}

TEST_F(UsCycleTest, ReceivedRangesAreScaledThenCorrected) {
  const uint8_t tenMetres[2] = {0x10, 0x27};
  const uint8_t none[2] = {0, 0};
  Map& m = map();
  const uint8_t savedMult = m.rangeScaleMult;
  m.rangeScaleMult = 1;
  EXPECT_EQ(mb_master_getReceivedRange(tenMetres, nullptr), 10065u);
  m.rangeScaleMult = 2;
  EXPECT_EQ(mb_master_getReceivedRange(tenMetres, nullptr), 20130u);  // 20130.5
  EXPECT_EQ(mb_master_getReceivedRange(none, nullptr), 0u);
  m.rangeScaleMult = savedMult;
}

TEST_F(UsCycleTest, FilterIdsOfFrequencies) {
  struct Case {
    uint16_t hz;
    uint8_t id;
  };
  const Case cases[] = {
      {19000, 0}, {25000, 1}, {45000, 4}, {22000, 6}, {34000, 8}, {60000, 4},
      {23500, 1},  // 1500 Hz from 25000 (id 1) and 22000 (id 6): the lower id
      {20500, 0},  // 1500 Hz from 19000 and 22000
      {33000, 8},  // 2000 from 31000 (id 2), 1000 from 34000
      {9000, 5},   // nearer the 0 Hz entry than 19000
  };
  for (const Case& c : cases) EXPECT_EQ(getUltrasoundFilterId(c.hz), c.id) << c.hz;
  const uint8_t packed[US_FREQ_NOMINAL_NUM] = {0, 1, 2, 3, 4, 5, 5, 6, 7};
  for (uint8_t id = 0; id < US_FREQ_NOMINAL_NUM; id++) EXPECT_EQ(packFilterId(id), packed[id]) << int(id);
}

TEST_F(UsCycleTest, ChannelsFrame) {
  uint8_t buf[US_CYCLE_REQUEST_BUF] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(ultrasonic_chans_get_mode(), US_CHANS_MODE_OFF);
  ultrasonic_chans_set_mode(3);
  EXPECT_EQ(ultrasonic_chans_get_mode(), 3);
  ASSERT_EQ(ultrasonic_chans_prepare_request(9, buf), 4);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{0, 86, 9, 3, 252}));
  ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
  ultrasonic_chans_prepare_request(200, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{0, 86, 200, 255, 0}));
}

TEST_F(UsCycleTest, RangeReadFrame) {
  Device* receiver = add(5);
  addMobile(20);
  add(22);
  struct Case {
    uint8_t saved;
    uint8_t mobileFlag;
  };
  const Case cases[] = {{20, 1}, {22, 0}, {0, 0}, {99, 0}};  // 99 is not listed
  for (const Case& c : cases) {
    receiver->us_range_read_address_saved = c.saved;
    uint8_t buf[US_CYCLE_REQUEST_BUF] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(router_read_range_prepare_request(receiver, buf), 4);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{5, 83, c.saved, c.mobileFlag, 0}))
        << int(c.saved);
  }
  uint8_t untouched[US_CYCLE_REQUEST_BUF] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(router_read_range_prepare_request(nullptr, untouched), 0);
  EXPECT_EQ(untouched[0], 0xAA);
}

TEST_F(UsCycleTest, RequestsHandedOverToTheRadio) {
  mb_master_cycle_set_sender(recordHandOver);
  Device* beacon = add(9);
  Device* receiver = add(5);
  addMobile(20);
  receiver->us_range_read_address_saved = 20;
  ultrasonic_chans_set_mode(3);

  EXPECT_TRUE(mb_master_send_force_us_chans(beacon));
  EXPECT_TRUE(mb_master_send_read_us_range_result(5));
  ASSERT_EQ(handOvers.size(), 2u);
  EXPECT_EQ(handOvers[0].destination, 0);
  EXPECT_EQ(handOvers[0].bytes, (std::vector<uint8_t>{0x56, 0x09, 0x03, 0xFC}));
  EXPECT_EQ(handOvers[1].destination, 5);
  EXPECT_EQ(handOvers[1].bytes, (std::vector<uint8_t>{0x53, 0x14, 0x01, 0x00}));
  EXPECT_EQ(handOvers[1].timeoutMs, 10u);

  // Nothing for a device the router does not list.
  Device stranger(77);
  EXPECT_FALSE(mb_master_send_force_us_chans(&stranger));
  EXPECT_FALSE(mb_master_send_force_us_chans(nullptr));
  EXPECT_FALSE(mb_master_send_read_us_range_result(77));
  EXPECT_EQ(handOvers.size(), 2u);

  // The radio-request path itself is not there yet: it refuses.
  mb_master_cycle_set_sender(nullptr);
  EXPECT_FALSE(mb_master_send_read_us_range_result(5));
  EXPECT_EQ(handOvers.size(), 2u);
}

TEST_F(UsCycleTest, ChannelModeAlternatesChannelsAndTimeResets) {
  const uint32_t updateRate = 1250;
  EXPECT_EQ(ultrasonic_chans_period_x100us(updateRate), updateRate);
  for (int slot = 0; slot < 3; slot++) EXPECT_FALSE(ultrasonic_chans_slot_sends_request()) << slot;
  ultrasonic_chans_set_mode(3);
  EXPECT_EQ(ultrasonic_chans_period_x100us(updateRate), 2500u);  // 250 ms
  const bool expected[] = {true, false, true, false, true};
  for (bool sendsChannels : expected) EXPECT_EQ(ultrasonic_chans_slot_sends_request(), sendsChannels);
  EXPECT_FALSE(ultrasonic_chans_setup_toggle_needed());  // the toggle stood at true
}

TEST_F(UsCycleTest, PeriodInForceFollowsTheUltoTimeReset) {
  struct Case {
    uint32_t local;
    bool ulto;
    uint32_t interval;
    uint32_t inForce;
  };
  const Case cases[] = {
      {100000, true, 200000, 200000},
      {100000, false, 200000, 100000},
      {300000, true, 200000, 300000},
  };
  for (const Case& c : cases) EXPECT_EQ(routerDelayInForceUs(c.local, c.ulto, c.interval), c.inForce);
  set_router_delay_between_time_reset_us(100000);  // no multi-modem network here
  EXPECT_EQ(get_router_delay_between_time_reset_local_us(), 100000u);
  EXPECT_EQ(get_router_delay_between_time_reset_us(), 100000u);
}

TEST_F(UsCycleTest, CycleClockBeforeTheFirstTimeReset) {
  clock_.set(5000.0);
  EXPECT_EQ(timer_sync_get(), 705032704u);  // 5e9 us modulo 2^32
  clock_.advance(0.5);
  EXPECT_EQ(timer_sync_get(), 705532704u);
}

TEST_F(UsCycleTest, AnswerWindowAndFreeSlot) {
  EXPECT_EQ(freeSlotTime_us(), 7140u);
  const uint32_t start = timer_sync_get() + 1000;
  EXPECT_EQ(setFreeSlotStart(start), 7140u);
  EXPECT_EQ(getFreeSlotStart(), start);
  EXPECT_EQ(getFreeSlotEnd(), start + 7140);
  set_time_reset_rx_end_time_us(start);

  EXPECT_TRUE(timeResetDataReceivePeriod());
  EXPECT_FALSE(freeSlotsInFrozenMode());
  EXPECT_FALSE(freeSlotFinished());
  clock_.advance(0.001010);  // 10 us into the slot
  EXPECT_FALSE(timeResetDataReceivePeriod());
  EXPECT_TRUE(freeSlotsInFrozenMode());
  clock_.advance(0.007120);  // 10 us before its end
  EXPECT_TRUE(freeSlotsInFrozenMode());
  EXPECT_FALSE(freeSlotFinished());
  clock_.advance(0.000020);
  EXPECT_FALSE(freeSlotsInFrozenMode());
  EXPECT_TRUE(freeSlotFinished());

  boost();
  ASSERT_TRUE(router.isFreeSlotDisabled());
  EXPECT_EQ(freeSlotTime_us(), 500u);
  EXPECT_EQ(setFreeSlotStart(100), 500u);
  EXPECT_EQ(getFreeSlotEnd(), 600u);
}

TEST_F(UsCycleTest, SlotEstimates) {
  EXPECT_EQ(evaluateTimeForTxSlotBeforeTimeReset(), 14434u);
  Device* b = add(5);
  saveable_data_cflash.mode_saveable.mode_b9 |= 0x40;  // radio resiliency
  b->activity_mode = amActiveLost;
  ASSERT_TRUE(router.resiliency_mode_active());
  EXPECT_EQ(evaluateTimeForTxSlotBeforeTimeReset(), 14434u + 15000u);
  boost();  // the boost ends the resiliency mode as well
  EXPECT_EQ(evaluateTimeForTxSlotBeforeTimeReset(), 2434u);

  EXPECT_EQ(evaluateTimeForUserPayloadToBeacon(), 0u);
  saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = 2;
  EXPECT_EQ(evaluateTimeForUserPayloadToBeacon(), 8916u);
  saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = 0xE2;  // bits 0-4 count
  EXPECT_EQ(evaluateTimeForUserPayloadToBeacon(), 8916u);
  EXPECT_EQ(radioTimeLBTCor(1234), 1234u);
}

TEST_F(UsCycleTest, RingsOfLastRanges) {
  router.router_last_us_ranges_pc[3] = {7, 8, 1234};
  router.router_last_us_ranges_stream[15] = {9, 10, 4321};
  const tdevices_us_range_simple e = get_last_us_range_item(19);  // 19 modulo 16
  EXPECT_EQ(e.rx_adr, 7);
  EXPECT_EQ(e.tx_adr, 8);
  EXPECT_EQ(e.range_mm, 1234u);
  clearLastUsRanges();
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; i++) {
    EXPECT_EQ(router.router_last_us_ranges_pc[i].rx_adr | router.router_last_us_ranges_pc[i].tx_adr, 0) << int(i);
    EXPECT_EQ(router.router_last_us_ranges_stream[i].rx_adr | router.router_last_us_ranges_stream[i].tx_adr, 0);
  }
  EXPECT_EQ(router.router_last_us_ranges_pc[3].range_mm, 1234u);  // ranges kept
  EXPECT_EQ(router.router_last_us_ranges_stream[15].range_mm, 4321u);
}

TEST_F(UsCycleTest, DispatchersBySystem) {
  router_range_read_successful_nia(nullptr, true);
  router_range_read_successful_nia(nullptr, false);
  router_range_read_successful_nia(nullptr, true);
  EXPECT_EQ(get_router_num_ranges_was_read(), 2);
  setInverse(true);
  EXPECT_EQ(get_router_num_ranges_was_read(), 0);  // the inverse cycle has read nothing
  EXPECT_EQ(getTimeResetIndex(), 0);
  EXPECT_EQ(get_router_num_remained_ranges_to_read(), 0);
  EXPECT_EQ(getRangesMeasureCurrentLimitMeters(), 0u);
  setInverse(false);
  clear_router_num_ranges_was_read_nia();
  EXPECT_EQ(get_router_num_ranges_was_read(), 0);
  EXPECT_EQ(get_router_num_ranges_was_read_prev_nia(), 2);

  setCurrentMeasuringDistance(12);
  set_range_us_tx_address(33);
  EXPECT_EQ(getCurrentMeasuringDistance(), 12u);
  EXPECT_EQ(get_range_us_tx_address(), 33);
}

}  // namespace
