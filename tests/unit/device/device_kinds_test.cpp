/*
 * Pins down how a device's hardware type, use case and options decide what kind of device it is.
 * Free functions take these values as arguments, but some of them also read the inverse bit of the
 * global systemOptions, so the same type can change kind with the system mode. A table drives the
 * classification, and further tests cover product matching, the flag helpers and the Device
 * methods that pass on the stored version. The fixture saves and restores systemOptions, as the
 * tests overwrite it.
 */
#include <gtest/gtest.h>

#include "Device/device.h"
#include "Device/device_kinds.h"
#include "main/adjust_sys.h"

namespace {

// One row of input followed by the answers expected for it. The type alone is not enough for
// several rows: 36 is DSP with use case 1 but not 0, 43 is dual radio with use case 22 but not 21,
// and 45 is receive-only just when option 0x40 is set.
struct KindCase {
  uint8_t type;
  bool inverse;
  uint8_t usecase;
  uint8_t options;
  bool robot, beacon, nimbet, dsp, rxOnly, modem, imu, dual;
};

class DeviceKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = systemOptions; }
  // systemOptions outlives a single test, so an inverse bit left set would change the results of
  // whatever runs next in the process.
  void TearDown() override { systemOptions = saved_; }
  int32_t saved_ = 0;
};

TEST_F(DeviceKindsTest, KindsByHardwareType) {
  const KindCase cases[] = {
      // type inv  uc  opt   robot  beacon nimbet dsp    rxOnly modem  imu    dual
      {10, false, 0, 0, true, false, false, false, false, false, false, false},
      {12, true, 0, 0, true, false, false, false, false, false, false, false},
      {39, false, 0, 0, true, false, false, false, false, false, false, false},
      {22, false, 0, 0, false, true, false, false, false, false, false, false},
      {23, false, 0, 0, false, false, true, false, false, false, false, false},
      {24, false, 0, 0, false, false, false, false, false, true, false, false},
      {48, true, 0, 0, false, false, false, false, false, true, false, false},
      {30, true, 0, 0, false, true, false, false, false, false, false, false},
      {31, false, 0, 0, false, false, true, false, false, false, false, false},
      {32, false, 0, 0, false, true, false, true, true, false, false, false},
      {32, true, 0, 0, false, false, true, true, true, false, false, false},
      {41, true, 0, 0, false, false, true, true, true, false, false, false},
      {36, false, 1, 0, false, false, true, true, false, false, false, false},
      {36, false, 0, 0, false, false, true, false, false, false, false, false},
      {37, false, 0, 0, false, false, true, false, false, false, false, false},
      {42, false, 0, 0, false, true, false, true, false, false, false, false},
      {43, false, 22, 0, false, false, true, true, false, false, false, true},
      {43, false, 21, 0, false, false, true, true, false, false, false, false},
      {44, false, 0, 0x40, false, true, false, true, true, false, false, false},
      {44, true, 0, 0x40, false, true, false, true, false, false, false, false},
      {45, false, 0, 0x40, false, false, true, true, true, false, false, false},
      {45, false, 0, 0x00, false, false, true, true, false, false, false, false},
      {47, false, 0, 0, false, false, true, true, false, false, true, false},
      {255, false, 0, 0, false, false, false, false, false, false, false, false},
      {0, true, 0, 0, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Must be set before the calls below, which read it: type 32 is a beacon with bit 0 clear and
    // a mobile one with it set.
    systemOptions = c.inverse ? 1 : 0;
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << (c.inverse ? " inverse" : ""));
    EXPECT_EQ(deviceIsRobot(c.type), c.robot);
    EXPECT_EQ(deviceIsBeacon(c.type), c.beacon);
    EXPECT_EQ(deviceIsNimbet(c.type), c.nimbet);
    EXPECT_EQ(deviceIsDSP(c.type, c.usecase), c.dsp);
    EXPECT_EQ(deviceIsRxOnly(c.type, c.options), c.rxOnly);
    EXPECT_EQ(deviceIsModem(c.type), c.modem);
    EXPECT_EQ(deviceIsImuSensor(c.type), c.imu);
    EXPECT_EQ(deviceIsBeaconDualRadio(c.type, c.usecase), c.dual);
    // These three answers are derived from the table columns, not listed in it. The rows for types
    // 255 and 0 have no kind at all, so they must come out false here too.
    EXPECT_EQ(deviceIsUltrasonicDevice(c.type), c.beacon || c.nimbet);
    EXPECT_EQ(deviceIsMobile(c.type), c.robot || c.nimbet);
    EXPECT_EQ(deviceIsRealMobile(c.type), c.robot || c.nimbet);
  }
}

TEST_F(DeviceKindsTest, SameProductAndStationaryVariants) {
  struct Case {
    uint8_t id, removed;
  } ids[] = {{23, 22}, {31, 30}, {43, 42}, {45, 44}, {22, 22}, {47, 47}};
  // A mobile type maps to its stationary twin, one below it in these pairs; 22 and 47 have nothing
  // to strip and come back unchanged.
  for (const auto& c : ids) EXPECT_EQ(removeNimbetTypeId(c.id), c.removed);

  // Each device is given as type, use case and options. Types 23 and 22 match once the mobile
  // variant is removed, and 255 as a use case matches anything, while 6 against 7 does not.
  EXPECT_TRUE(deviceIsSameProduct(23, 255, 0, 22, 7, 0));
  EXPECT_FALSE(deviceIsSameProduct(23, 6, 0, 22, 7, 0));
  // 255 works as a wildcard for the options as well; with real values on both sides, 0x40 and 0x00
  // make different products.
  EXPECT_TRUE(deviceIsSameProduct(44, 0, 0x40, 45, 0, 255));
  EXPECT_FALSE(deviceIsSameProduct(44, 0, 0x40, 45, 0, 0x00));
  EXPECT_FALSE(deviceIsSameProduct(30, 0, 0, 22, 0, 0));
}

TEST_F(DeviceKindsTest, TelemetryAndFlagHelpers) {
  EXPECT_TRUE(deviceLowPowerSleepFlag(0x4000));
  EXPECT_FALSE(deviceLowPowerSleepFlag(0x8000));
  EXPECT_TRUE(deviceLowPowerDeepSleepFlag(0x8000));
  EXPECT_TRUE(getDeviceFlagState(0x0110, 0x0100));
  EXPECT_FALSE(getDeviceFlagState(0x0110, 0x0001));
}

TEST_F(DeviceKindsTest, DeviceMethodsForwardTheVersion) {
  Device d;
  EXPECT_FALSE(d.isBeacon());  // unknown type 255
  d.version.device_type = 30;
  systemOptions = 0;
  EXPECT_TRUE(d.canReceive());
  EXPECT_TRUE(d.isUltrasonicReceiver());
  // The answer follows the global at the moment of the call, so this unchanged record loses the
  // ability to receive.
  systemOptions = 1;
  EXPECT_FALSE(d.canReceive());  // type 30 cannot receive in the inverse system
  d.version.device_type = 22;
  EXPECT_TRUE(d.canReceive());
  EXPECT_FALSE(d.isUltrasonicReceiver());
  EXPECT_TRUE(d.cantBeBase() == false);
  // Two separate reasons bar a device from being a base: being lost, shown here, and being mobile,
  // shown below with type 23 while it is active.
  d.activity_mode = amActiveLost;
  EXPECT_TRUE(d.cantBeBase());
  d.activity_mode = amActiveVisible;
  d.version.device_type = 23;
  EXPECT_TRUE(d.cantBeBase());
  EXPECT_TRUE(d.isUltrasonicReceiver());
}

}  // namespace
