#include <cmath>

#include "mobile_fixture.h"

namespace {

// ---- replacement of a plain record ------------------------------------------------------

using MobileReplace = MobileTest;

TEST_F(MobileReplace, PlainRecordBecomesMobileInItsSlot) {
  Device* old = addBeacon(30, PointInt(100, 200, 300));
  old->version.device_type = kNimbetType;  // the versions answer said: mobile
  old->addRange(3, 4321);
  old->deviceFlags32 |= 0x0200;
  const uint8_t index = router.devicesList.findIndex(30);
  MobileDevice* m = mobileDeviceReplace(old);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(router.getDevice(index), m);
  EXPECT_EQ(router.findDevice(30), m);
  EXPECT_EQ(m->address, 30);
  EXPECT_TRUE(m->getDeviceFlag(0x0200));
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER));
  EXPECT_EQ(m->getMapPosState(), notReady);
  EXPECT_EQ(m->rangesContainer.find(3)->range3d, 4321u);  // the copy keeps its table
  EXPECT_EQ(asMobileDevice(router.findDevice(30)), m);
}

TEST_F(MobileReplace, UnlistedRecordIsRefused) {
  Device stray(0);
  stray.address = 77;
  EXPECT_EQ(mobileDeviceReplace(&stray), nullptr);
  EXPECT_EQ(router.findDevice(77), nullptr);
}

TEST_F(MobileReplace, RemovedListKeepsNoPointerToTheDeletedRecord) {
  Device* old = addBeacon(31);
  router.devicesRemovedList.add(old);
  router.delayedConfirmDevice = old;
  MobileDevice* m = mobileDeviceReplace(old);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(router.devicesRemovedList.findIndex(31), 255);
  EXPECT_EQ(router.delayedConfirmDevice, m);
  router.delayedConfirmDevice = nullptr;
}

TEST_F(MobileReplace, MobileToMobileCarriesTheNoServiceBitmap) {
  MobileDevice* first = addMobile(32);
  const uint8_t in[] = {1, 0x0F, 0, 0, 0};
  ASSERT_TRUE(first->processNoServiceSubmaps(in, sizeof(in)));
  MobileDevice* second = mobileDeviceReplace(first);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->noServiceSubmaps, nullptr);
  EXPECT_EQ(second->getNoServiceSubmapsSize(), 1);
  EXPECT_EQ(second->noServiceSubmaps[0], 0x0Fu);

  // In the inverse system nothing is carried over.
  systemOptions = 1;
  MobileDevice* third = mobileDeviceReplace(second);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->noServiceSubmaps, nullptr);
}

// ---- beacon pairs -------------------------------------------------------------------------

class MobilePair : public MobileTest {
 protected:
  void SetUp() override {
    MobileTest::SetUp();
    left = addMobile(5);
    right = addMobile(6);
    place(left, 1000, 0, 500);
    place(right, 500, 0, 500);
  }
  MobileDevice* left = nullptr;
  MobileDevice* right = nullptr;
};

TEST_F(MobilePair, MidpointHalfBaseVectorAndHeading) {
  BeaconsPair* p = addPair(5, 6, 50);
  EXPECT_TRUE(left->filterByPair(0));
  EXPECT_EQ(p->pos, PointInt(750, 0, 500));
  EXPECT_NEAR(p->pairVector.x, 250.0f, 0.01f);  // half the base, from right to left
  EXPECT_NEAR(p->orientationXY, 3.0f * 3.14159265f / 2.0f, 1e-5f);
  // The heading's float product falls just short of 2700 decidegrees: 2699, taken as
  // 269 whole degrees, so the sides sit 1 degree off the line of the two fixes.
  EXPECT_NEAR(p->left.pos.x, 1000, 1);
  EXPECT_NEAR(p->left.pos.y, 250 * std::sin(359 * 3.14159265358979 / 180), 1);
  EXPECT_NEAR(p->right.pos.x, 500, 1);
  EXPECT_NEAR(p->right.pos.y, -250 * std::sin(359 * 3.14159265358979 / 180), 1);
  EXPECT_EQ(p->left.mapPosState, ultrasound);
  EXPECT_TRUE(right->map_data.usb_transmit_needed);  // partner marked updated
  EXPECT_TRUE(left->map_data.usb_transmit_needed);
}

TEST_F(MobilePair, NoPairOrUnknownPartnerIsNotAPair) {
  EXPECT_FALSE(left->filterByPair(0));
  addPair(5, 99, 50);  // partner not listed
  EXPECT_FALSE(left->filterByPair(0));
}

TEST_F(MobilePair, LostPartnerPutsPairAndSideOnOwnPosition) {
  BeaconsPair* p = addPair(5, 6, 50);
  left->activity_mode = amActiveLost;
  EXPECT_TRUE(right->filterByPair(0));
  EXPECT_EQ(p->pos, PointInt(500, 0, 500));
  EXPECT_EQ(p->right.pos, PointInt(500, 0, 500));
  EXPECT_EQ(p->left.pos, PointInt());
}

TEST_F(MobilePair, DegeneratePairsGiveNoCorrection) {
  struct Case {
    const char* name;
    uint8_t partner;
    uint8_t baseCm;
    PointInt rightPos;
  } cases[] = {
      {"base 0 from the host", 6, 0, PointInt(500, 0, 500)},
      {"pair with itself", 5, 50, PointInt(500, 0, 500)},
      {"coinciding fixes", 6, 50, PointInt(1000, 0, 500)},
  };
  for (const auto& c : cases) {
    place(right, c.rightPos.x, c.rightPos.y, c.rightPos.z);
    BeaconsPair* p = addPair(5, c.partner, c.baseCm);
    EXPECT_TRUE(left->filterByPair(0)) << c.name;
    EXPECT_EQ(p->pos.x, c.partner == 5 || c.baseCm == 0 ? 1000 : (1000 + c.rightPos.x) / 2) << c.name;
    EXPECT_FALSE(std::isnan(p->pairVector.x)) << c.name;
    EXPECT_EQ(left->map_data.posGlobal.posMm, PointInt(1000, 0, 500)) << c.name;
    uint8_t a = 5;
    beaconsCombinations.removeCombinations(&a, 1);
  }
}

TEST_F(MobilePair, SignedBeaconAngleWithImuFusion) {
  BeaconsPair* p = addPair(5, 6, 100, PAIR_FLAG_IMU_FUSION_ANGLE);
  p->angleFromBeacon = static_cast<uint16_t>(-900);  // -90 degrees
  EXPECT_TRUE(left->filterByPair(0));
  // A = -90 deg + 90 deg = 0: the left beacon lies half the base along +x of the middle.
  EXPECT_EQ(p->left.pos, PointInt(750 + 500, 0, 500));
  EXPECT_EQ(p->right.pos, PointInt(750 - 500, 0, 500));
  EXPECT_EQ(p->getAngleDecidegrees(), 2700);
}

// The beacon's decidegrees are divided by 10 as integers: the sides sit at whole degrees.
TEST_F(MobilePair, BeaconAngleCountsWholeDegrees) {
  struct Case {
    int16_t decidegrees;
    int wholeDegrees;
  } cases[] = {{459, 45}, {-455, -45}, {3599, 359}, {9, 0}};
  BeaconsPair* p = addPair(5, 6, 200, PAIR_FLAG_IMU_FUSION_ANGLE);  // h = 1000 mm
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decidegrees);
    p->angleFromBeacon = static_cast<uint16_t>(c.decidegrees);
    ASSERT_TRUE(left->filterByPair(0));
    const double a = c.wholeDegrees * 3.14159265358979 / 180.0 + 3.14159265358979 / 2.0;
    // Within the truncation (a 0.9 degree error would put them 15 mm off).
    EXPECT_NEAR(p->left.pos.x, 750 + 1000.0 * std::cos(a), 1.5);
    EXPECT_NEAR(p->left.pos.y, 1000.0 * std::sin(a), 1.5);
    EXPECT_NEAR(p->right.pos.x, 750 - 1000.0 * std::cos(a), 1.5);
    EXPECT_NEAR(p->right.pos.y, -1000.0 * std::sin(a), 1.5);
  }
}

TEST_F(MobilePair, UnknownBeaconAngleKeepsVectorSides) {
  BeaconsPair* p = addPair(5, 6, 50, PAIR_FLAG_IMU_FUSION_ANGLE);
  EXPECT_TRUE(left->filterByPair(0));
  EXPECT_EQ(p->left.pos, PointInt(1000, 0, 500));
  EXPECT_EQ(p->right.pos, PointInt(500, 0, 500));
  EXPECT_FALSE(right->map_data.usb_transmit_needed);  // ends before the partner is marked
}

TEST_F(MobilePair, InverseVariantStopsAfterTheVector) {
  systemOptions = 1;
  left->version.device_type = 37;
  right->version.device_type = 37;
  BeaconsPair* p = addPair(5, 6, 50);
  EXPECT_TRUE(left->filterByPair(0));
  EXPECT_EQ(p->pos, PointInt(750, 0, 500));
  EXPECT_FALSE(left->map_data.usb_transmit_needed);
  EXPECT_FALSE(right->map_data.usb_transmit_needed);
}

TEST_F(MobilePair, HeadingReadouts) {
  BeaconsPair* p = addPair(5, 6, 50);
  struct Case {
    float orientation;
    uint16_t angleFromBeacon;
    uint8_t flags;
    uint16_t expected;
  } cases[] = {
      {-0.1f, COMB_ANGLE_NONE, 0, 0},
      {3.14159265f, COMB_ANGLE_NONE, 0, 1800},
      {1.0f, 450, 0, 572},                                  // fusion off: the computed heading
      {1.0f, 450, PAIR_FLAG_IMU_FUSION_ANGLE, 450},
      {1.0f, static_cast<uint16_t>(-900), PAIR_FLAG_IMU_FUSION_ANGLE, 2700},
  };
  for (const auto& c : cases) {
    p->orientationXY = c.orientation;
    p->angleFromBeacon = c.angleFromBeacon;
    p->flags = c.flags;
    EXPECT_EQ(p->getAngleDecidegrees(), c.expected) << c.orientation << " " << c.angleFromBeacon;
  }
}

TEST_F(MobilePair, OutputPositionOfAPairWithFlag0x20) {
  BeaconsPair* p = addPair(5, 6, 50);
  left->filterByPair(0);
  EXPECT_EQ(left->getOutputPos(), PointInt(1000, 0, 500));  // flag off: own position
  p->flags |= PAIR_FLAG_OUTPUT_PAIR_POS;
  EXPECT_EQ(left->getOutputPos(), PointInt(750, 0, 500));
  EXPECT_EQ(right->getOutputPos(), PointInt(750, 0, 500));
}

TEST_F(MobilePair, FilterRunsThePairBeforeTheSpeed) {
  BeaconsPair* p = addPair(5, 6, 50);
  left->filterMobilePos(0);  // primes
  clock_.advance(0.1);
  place(left, 1010, 0, 500);
  left->filterMobilePos(0);
  EXPECT_EQ(p->pos, PointInt(755, 0, 500));
}

}  // namespace
