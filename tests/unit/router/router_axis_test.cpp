#include <gtest/gtest.h>

#include <cstdint>

#include "router/router.h"
#include "router_core_fixture.h"

namespace {

using RouterAxisTest = RouterCoreTest;

struct AxisCase {
  const char* name;
  Vector3int yBeacon;  // before the move
  Vector3int pExpected;
  Vector3int yExpected;
};

// Zero beacon at (1000, 1000), X beacon at (4000, 5000): shifted, X lies at (3000, 4000),
// d = 5000, so the turn is x' = 0.6 x + 0.8 y, y' = -0.8 x + 0.6 y, truncated to mm.
TEST_F(RouterAxisTest, ShiftTurnAndFlipTruncateToMillimetres) {
  const AxisCase cases[] = {
      // P shifted (7, 3): x' = 6.6 -> 6, y' = -3.8 -> -3 (towards zero, not -4).
      {"Y beacon ends up on +y", Vector3int(-4000, 3000, 0), Vector3int(6, -3, 250), Vector3int(0, 5000, 0)},
      // The Y beacon turns to (0, -5000): every y is negated.
      {"Y beacon ends up on -y", Vector3int(4000, -3000, 0), Vector3int(6, 3, 250), Vector3int(0, 5000, 0)},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Device* zero = add(1);
    Device* x = add(2);  // before P in the list: its place must not change mid-loop
    Device* p = add(3);
    Device* y = add(4);
    zero->map_data.posGlobal.posMm = Vector3int(1000, 1000, 0);
    x->map_data.posGlobal.posMm = Vector3int(4000, 5000, 0);
    p->map_data.posGlobal.posMm = Vector3int(1007, 1003, 250);
    y->map_data.posGlobal.posMm = Vector3int(c.yBeacon.x + 1000, c.yBeacon.y + 1000, 0);
    AxisConnection axes;
    axes.axis_zero_adr = 1;
    axes.axis_x_adr = 2;
    axes.axis_y_positive_adr = 4;
    router.shiftToAxis(axes);
    EXPECT_EQ(zero->map_data.posGlobal.posMm, Vector3int(0, 0, 0));
    EXPECT_EQ(x->map_data.posGlobal.posMm, Vector3int(5000, 0, 0));
    EXPECT_EQ(p->map_data.posGlobal.posMm, c.pExpected);
    EXPECT_EQ(y->map_data.posGlobal.posMm, c.yExpected);
    EXPECT_TRUE(p->map_data.usb_transmit_needed);
    EXPECT_EQ(router.beacons2Axes.axis_x_adr, 2);
  }
}

TEST_F(RouterAxisTest, AMissingAxisBeaconMovesNothingButTheAddressesAreKept) {
  Device* zero = add(1);
  zero->map_data.posGlobal.posMm = Vector3int(500, 500, 0);
  AxisConnection axes;
  axes.axis_zero_adr = 1;
  axes.axis_x_adr = 2;  // not listed
  axes.axis_y_positive_adr = 0;
  router.shiftToAxis(axes);
  EXPECT_EQ(zero->map_data.posGlobal.posMm, Vector3int(500, 500, 0));
  EXPECT_EQ(router.beacons2Axes.axis_zero_adr, 1);
  EXPECT_FALSE(zero->map_data.usb_transmit_needed);
  // A wholly frozen map does not take new axis beacons.
  router.setControlWordFlag(RCW_MAP_FROZEN, true);
  sm(0).setFrozen(true);  // freezing forgets the axis beacons
  ASSERT_EQ(router.beacons2Axes.axis_zero_adr, 0);
  router.shiftToAxis(axes);
  EXPECT_EQ(router.beacons2Axes.axis_zero_adr, 0);
}

TEST_F(RouterAxisTest, AnXBeaconOnTheOriginOnlyShifts) {
  Device* zero = add(1);
  Device* p = add(3);
  zero->map_data.posGlobal.posMm = Vector3int(100, 200, 0);
  p->map_data.posGlobal.posMm = Vector3int(-2147483600, 300, 0);
  AxisConnection axes;
  axes.axis_zero_adr = 1;
  axes.axis_x_adr = 1;
  axes.axis_y_positive_adr = 1;
  router.shiftToAxis(axes);
  EXPECT_EQ(p->map_data.posGlobal.posMm, Vector3int(INT32_MIN, 100, 0));  // saturates, never wraps
}

}  // namespace
