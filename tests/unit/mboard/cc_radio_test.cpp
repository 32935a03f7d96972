/*
 * Checks the radio air-time estimate and the exchange time-outs. The table tests pass every input
 * as an argument, while the estimate test goes through shared settings and the global FEC flag,
 * which it resets before and after.
 */
#include <gtest/gtest.h>

#include "protocols/pi2mboard.h"
#include "soft_functions/cc_radio.h"

namespace {

TEST(CcRadio, AirTimeTable) {
  struct Case {
    uint8_t len;
    uint32_t bitRate, rs485, manual;
    bool fec;
    uint32_t us;
  };
  // The times fit 290 us plus the bits sent. Without FEC that is len + 16 bytes: 5 bytes make 168
  // bits, 4375 us at 38400, so 4665. With FEC all but 8 bytes count twice: 8 + 2 * 13 = 34 bytes,
  // 7083 us, so 7373. Rates of 0 and 999 are replaced by 100000 bit/s; 1000 is used as given.
  const Case cases[] = {
      {5, 0, 0, 0, false, 1970},              // nothing read yet: floor speed
      {5, 38400, 0, 0, false, 4665},
      {5, 38400, 0, 0, true, 7373},
      {5, 500000, 83776, 0, false, 2295},     // RS485 to beacons at 115200 is slower
      {5, 38400, 83776, 0, false, 4665},      // the radio stays in force
      {56, 38400, 83776, 500000, false, 1442},  // a manual speed wins
      {0, 500000, 0, 0, false, 546},
      {255, 1000, 0, 0, true, 4272000 + 290},   // largest product stays in 32 bits
      {5, 999, 0, 0, false, 1970},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ccRadioAirTimeUs(c.len, c.bitRate, c.rs485, c.manual, c.fec), c.us)
        << int(c.len) << " " << c.bitRate << " " << c.rs485 << " " << c.fec;
}

TEST(CcRadio, EstimateFollowsTheSettingsAndTheStatusFecBit) {
  ccRadioSettingsClear();
  radioFecIsActive = false;
  EXPECT_EQ(ccRadioEvaluateTimeForPackage(5), 1970u);
  // The rate sits in bytes 6 to 9, lowest byte first: 0x00009600 = 38400.
  const uint8_t answer[12] = {9, 1, 2, 3, 0, 1, 0x00, 0x96, 0x00, 0x00, 0, 0};  // 38400 bit/s
  ccRadioSettingsFromAnswer(answer);
  EXPECT_EQ(ccRadioSettings.radioBitRate, 38400u);
  EXPECT_EQ(ccRadioEvaluateTimeForPackage(5), 4665u);
  radioFecIsActive = true;  // FEC_Enable of the record plays no part
  EXPECT_EQ(ccRadioEvaluateTimeForPackage(5), 7373u);
  // A manual speed replaces the rate but not FEC: 136 bytes at 500000 bit/s take 2176 us, plus
  // 290.
  EXPECT_EQ(ccRadioEvaluateTimeForPackageE(56, 500000), 2466u);
  radioFecIsActive = false;
  ccRadioSettingsClear();
}

TEST(CcRadio, ExchangeTimeoutTable) {
  struct Case {
    uint16_t reg;
    uint8_t func;
    uint8_t misc;
    bool pageBorder;
    uint32_t value;
  };
  // Order matters: 0x23FF gives 300 even with function 83, which otherwise gives 10. The misc
  // value and page border count just for their own registers, so 0x1201 with both set still gets
  // 63.
  const Case cases[] = {
      {0x2300, 0, 0, false, 300}, {0x23FF, 83, 0, false, 300},  // oscillogram part wins first
      {0xFFFE, 83, 0, false, 10},  {0xB007, 0, 7, false, 16},
      {0xB007, 0, 1, false, 63},   {0xFA00, 0, 0, true, 2500},
      {0xFA00, 0, 0, false, 200},  {0xFFFE, 0, 0, false, 63},
      {0xFFFF, 0, 0, false, 63},   {0x1201, 3, 7, true, 63},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ccRadioTimeoutFor(c.reg, c.func, c.misc, c.pageBorder), c.value) << std::hex << c.reg;
  EXPECT_EQ(ccRadioExchangeTimeoutValue(), 63u);  // no request being sent
}

}  // namespace
