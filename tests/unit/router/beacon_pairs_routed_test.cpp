// Beacon pairs set up from routed-parameters blocks: host writes, device reports, the
// block filled for a device, the members told through request 23, and the headings.
#include <gtest/gtest.h>

#include <cmath>

#include "pairs_fixture.h"

using Members = std::vector<std::vector<uint8_t>>;
using Told = std::set<uint8_t>;
using Fill = std::array<uint8_t, 3>;

namespace {
constexpr uint8_t kPair = COMB_TYPE_PAIR;
constexpr uint8_t kRight = ROUTED_COMB_RIGHT_SIDE;
constexpr uint8_t kFusion = PAIR_FLAG_IMU_FUSION_ANGLE;
}  // namespace

class PairsRoutedTest : public PairsFixture {};

// The writing device becomes the left beacon because its block lacks the right-side bit. That bit
// is worked out again for each reader from its place in the pair: 5 reads its block back without
// it, 6 reads the same pair with it and with 5 as partner.
TEST_F(PairsRoutedTest, HostPairOfFiveWithSixReadsBackFromBothSides) {
  hostWrite(5, block(kPair | kFusion, 6, 40, -3));
  EXPECT_EQ(pairs(), (Members{{5, 6}}));
  EXPECT_EQ(filled(5), (Fill{kPair | kFusion, 6, 40}));
  EXPECT_EQ(filled(6), (Fill{kPair | kFusion | kRight, 5, 40}));
  EXPECT_EQ(pairOf(5)->angle_shift_deg, -3);
  EXPECT_EQ(told(), (Told{6}));  // the host protocol raises it on 5 itself
}

TEST_F(PairsRoutedTest, BlockOfAnUnpairedDeviceAndOfOtherCombinations) {
  // The defaults for a device in no pair: type 0, partner 1, base 10. Partner 1 here is only a
  // filler, not a real link to device 1.
  EXPECT_EQ(filled(5), (Fill{0, 1, 10}));
  // A combination of another kind leaves the bytes as they were.
  BeaconsCombination* other = new BeaconsCombination(2, 2);
  other->beacons[0] = 7;
  other->beacons[1] = 8;
  beaconsCombinations.addCombination(other);
  EXPECT_EQ(filled(7), (Fill{0xEE, 0xEE, 0xEE}));
  // A pair with itself names itself and keeps its side bit.
  report(9, block(kPair | kRight | kFusion, 9, 25));
  EXPECT_EQ(filled(9), (Fill{kPair | kRight | kFusion, 9, 25}));
}

TEST_F(PairsRoutedTest, ShortBlocksAreNeitherReadNorFilled) {
  // One byte under the minimum is refused on the host path and on the device path alike, and a
  // null block is refused even when its stated size is full.
  RoutedBlock b = block(kPair, 6, 40);
  beaconsCombinations.processWriteRoutedDeviceParams(5, b.data(), ROUTED_COMB_MIN_READ - 1);
  beaconsCombinations.processReadRoutedDeviceParams(5, b.data(), ROUTED_COMB_MIN_READ - 1);
  beaconsCombinations.processReadRoutedDeviceParams(5, nullptr, ROUTED_PARAMS_BLOCK_SIZE);
  EXPECT_TRUE(pairs().empty());
  // A buffer that is too small is left wholly untouched rather than filled in part.
  uint8_t small[ROUTED_COMB_MIN_FILL - 1];
  std::fill(std::begin(small), std::end(small), 0xEE);
  beaconsCombinations.addRoutedDeviceParams(5, small, sizeof small);
  for (uint8_t v : small) EXPECT_EQ(v, 0xEE);
}

TEST_F(PairsRoutedTest, ChangingThePartnerTellsTheOldAndTheNewPartner) {
  hostWrite(5, block(kPair, 6, 40));
  // The first write already told 6, so without this the check below could not show that the second
  // write tells it again.
  forgetTold();
  hostWrite(5, block(kPair, 7, 40));
  EXPECT_EQ(pairs(), (Members{{5, 7}}));
  EXPECT_EQ(told(), (Told{6, 7}));
  EXPECT_EQ(filled(6), (Fill{0, 1, 10}));
}

TEST_F(PairsRoutedTest, DeviceReportDecodesSideFlagsAndShift) {
  // The combination byte holds the type in its low bits, the right-side bit 0x08 and flags above
  // it. 0x19 is 0x10 + 0x08 + 0x01: a pair, sender on the right, fusion on, so device 9 with
  // partner 4 gives {4, 9} and flags 0x10. The side bit is dropped from the flags because the
  // member order carries it; a pair with itself has no such order and keeps it, giving 0x18.
  struct Case {
    const char* name;
    uint8_t address, combByte, partner;
    Members members;
    uint8_t flags;
  } cases[] = {
      {"right beacon with fusion", 9, 0x19, 4, {{4, 9}}, 0x10},
      {"left beacon, upper flags", 9, 0xE1, 4, {{9, 4}}, 0xE0},
      {"pair with itself keeps bit 3", 9, 0x19, 9, {{9, 9}}, 0x18},
      {"other type ignored", 9, 0x12, 4, {}, 0},
      {"no type ignored", 9, 0x10, 4, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A device still paired from the case before would have its old pair updated, and the ignored
    // types would not show an empty registry.
    clearRegistry();
    report(c.address, block(c.combByte, c.partner, 33, 12));
    ASSERT_EQ(pairs(), c.members);
    if (c.members.empty()) continue;
    const BeaconsPair* p = pairOf(c.address);
    EXPECT_EQ(p->flags, c.flags);
    EXPECT_EQ(p->baseCm, 33);
    EXPECT_EQ(p->angle_shift_deg, 12);
  }
}

TEST_F(PairsRoutedTest, ReportOfAPairedDeviceUpdatesItsPairInPlace) {
  report(5, block(kPair, 6, 40));
  const BeaconsPair* before = pairOf(5);
  forgetTold();
  report(5, block(kPair | kRight, 8, 55));
  // The object itself is changed, not replaced, so the pointer taken earlier stays valid and shows
  // the new base below. The new partner 8 is not told, unlike after a host write.
  EXPECT_EQ(pairOf(5), before);
  EXPECT_EQ(pairs(), (Members{{8, 5}}));
  EXPECT_EQ(before->baseCm, 55);
  EXPECT_EQ(told(), (Told{6}));  // only the beacon that left
}

TEST_F(PairsRoutedTest, SetupPairRefusesWhatIsNoPair) {
  BeaconsCombination other(2, 2);
  EXPECT_FALSE(beaconsCombinations.setupPair(nullptr, 5, 6, false, 1, 0, 0));
  EXPECT_FALSE(beaconsCombinations.setupPair(&other, 5, 6, false, 1, 0, 0));
  BeaconsPair pair(5, 6, false, 10, 0, 0);
  // The arguments after the pair are the device, its partner, whether the device is on the right,
  // base, flags and shift. With true, 5 goes to the right and 7 to the left. The pair need not be
  // in the registry.
  EXPECT_TRUE(beaconsCombinations.setupPair(&pair, 5, 7, true, 20, kFusion, 4));
  EXPECT_EQ(pair.leftAddress(), 7);
  EXPECT_EQ(pair.rightAddress(), 5);
  EXPECT_EQ(pair.flags, kFusion);
  EXPECT_EQ(pair.angle_shift_deg, 4);
}

// ---- mended faults -----------------------------------------------------------------------

// An unpaired block reads partner 1; written back with type 0 it must not unpair 1.
TEST_F(PairsRoutedTest, TypeZeroWriteUnpairsTheDeviceOnlyAndIgnoresThePartnerByte) {
  hostWrite(1, block(kPair, 2, 30));
  hostWrite(5, block(kPair, 6, 40));
  forgetTold();
  // This is the very block an unpaired device reads back, so writing it must break only the pair
  // of 5 and 6. Device 1, named in the partner byte, keeps its pair with 2.
  hostWrite(5, block(0, 1, 10));
  EXPECT_EQ(pairs(), (Members{{1, 2}}));
  EXPECT_EQ(told(), (Told{6}));
  hostWrite(3, block(0, 1, 10));  // a device in no pair: nothing changes, nobody told
  EXPECT_EQ(pairs(), (Members{{1, 2}}));
  EXPECT_EQ(told(), (Told{6}));
}

TEST_F(PairsRoutedTest, NewPartnerLeavesItsOtherPair) {
  hostWrite(5, block(kPair, 6, 40));
  hostWrite(7, block(kPair, 8, 40));
  forgetTold();
  hostWrite(5, block(kPair, 7, 40));  // 5 updates its own pair in place
  EXPECT_EQ(pairs(), (Members{{5, 7}}));
  // A device may be in one pair only, so taking 7 also dissolves 7 and 8. Told are the partner
  // dropped by 5, the new partner, and 8, which is left alone.
  EXPECT_EQ(told(), (Told{6, 7, 8}));
  forgetTold();
  report(9, block(kPair, 5, 40));  // a device report keeps the same rule
  EXPECT_EQ(pairs(), (Members{{9, 5}}));
  EXPECT_EQ(told(), (Told{7}));
}

TEST_F(PairsRoutedTest, HostWriteRemovesEveryCombinationHoldingTheDevice) {
  // Two combinations holding 5, as an older registry could have them.
  beaconsCombinations.addCombination(new BeaconsPair(5, 6, false, 10, 0, 0));
  // addCombination does not enforce the rule of one pair per device, which lets the test build
  // this state.
  beaconsCombinations.addCombination(new BeaconsPair(5, 7, true, 10, 0, 0));
  beaconsCombinations.addCombination(new BeaconsPair(3, 4, false, 10, 0, 0));
  hostWrite(5, block(0, 0, 0));
  EXPECT_EQ(pairs(), (Members{{3, 4}}));
  EXPECT_EQ(told(), (Told{6, 7}));
  // Type 1 while 5 is in two: both go and one new pair is made.
  beaconsCombinations.addCombination(new BeaconsPair(5, 6, false, 10, 0, 0));
  beaconsCombinations.addCombination(new BeaconsPair(7, 5, false, 10, 0, 0));
  hostWrite(5, block(kPair, 8, 10));
  // The new pair is listed ahead of {3, 4}, which was added earlier, so the list is not in order
  // of creation.
  EXPECT_EQ(pairs(), (Members{{5, 8}, {3, 4}}));
}

TEST_F(PairsRoutedTest, RemoveWithNoAddressesRemovesNothing) {
  hostWrite(5, block(kPair, 6, 40));
  forgetTold();
  const uint8_t some[1] = {5};
  // With no addresses, a test that all given addresses are members would be true for every
  // combination and empty the registry. With one address, a pair goes even though its other member
  // was not named.
  beaconsCombinations.removeCombinations(some, 0);
  EXPECT_EQ(pairs(), (Members{{5, 6}}));
  EXPECT_TRUE(told().empty());
  beaconsCombinations.removeCombinations(some, 1);
  EXPECT_TRUE(pairs().empty());
  EXPECT_EQ(told(), (Told{6}));
}

TEST_F(PairsRoutedTest, PartnerZeroOr255ChangesNoPair) {
  hostWrite(5, block(kPair, 6, 40));
  forgetTold();
  // Both paths are tried for a device that has a pair and for one that has none. The block is
  // dropped whole, so 5 is not even unpaired; only type 0 does that.
  for (uint8_t partner : {uint8_t(0), uint8_t(255)}) {
    SCOPED_TRACE(int(partner));
    hostWrite(5, block(kPair, partner, 40));
    report(5, block(kPair, partner, 40));
    hostWrite(7, block(kPair, partner, 40));
    report(7, block(kPair, partner, 40));
    EXPECT_EQ(pairs(), (Members{{5, 6}}));
    EXPECT_TRUE(told().empty());
  }
}

// Requests raised during a wake-up sending period are answered busy; the members must
// still be told, or they would report their old pair back.
TEST_F(PairsRoutedTest, MembersAreToldEvenDuringAWakeUpSendingPeriod) {
  hostWrite(5, block(kPair, 6, 40));
  forgetTold();
  wakeup_single_device(50, 2, 1);
  // Without an active sending period the test would pass without reaching the delayed path.
  ASSERT_TRUE(wakeup_sending_period());
  hostWrite(5, block(kPair, 7, 40));
  EXPECT_EQ(told(), (Told{6, 7}));
  EXPECT_TRUE(requestFifoEmpty()) << "they wait for the delayed step";
}

// ---- headings -------------------------------------------------------------------------------

TEST_F(PairsRoutedTest, HeadingsInDecidegrees) {
  // The calculated angle comes from the orientation alone, truncated to tenths of a degree: 1
  // radian is 572.96, so 572. A negative orientation gives 0 and is not wrapped. The shown angle
  // is the beacon's instead when the pair has the fusion flag and the beacon angle is not
  // COMB_ANGLE_NONE. That angle is signed in a 16-bit field, so -900 is wrapped by 3600 to 2700.
  struct Case {
    const char* name;
    float orientation;
    uint16_t beaconAngle;
    uint8_t flags;
    uint16_t calculated, shown;
  } cases[] = {
      {"negative orientation", -0.1f, COMB_ANGLE_NONE, kFusion, 0, 0},
      {"one radian", 1.0f, COMB_ANGLE_NONE, kFusion, 572, 572},
      {"half turn", 3.14159265f, COMB_ANGLE_NONE, 0, 1800, 1800},
      {"beacon -90 deg with fusion", 1.0f, static_cast<uint16_t>(-900), kFusion, 572, 2700},
      {"beacon angle without fusion", 1.0f, static_cast<uint16_t>(-900), 0, 572, 572},
      {"beacon 45 deg with fusion", 0.0f, 450, kFusion, 0, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeaconsPair p(5, 6, false, 10, c.flags, 0);
    p.orientationXY = c.orientation;
    p.angleFromBeacon = c.beaconAngle;
    EXPECT_EQ(p.getCalculatedAngle(), c.calculated);
    EXPECT_EQ(p.getAngleDecidegrees(), c.shown);
  }
}

TEST_F(PairsRoutedTest, RegistryFusionFollowsThePairFlags) {
  hostWrite(5, block(kPair, 6, 40));
  EXPECT_FALSE(beaconsCombinations.isImuFusionForAngle());
  hostWrite(7, block(kPair | kFusion, 8, 40));
  // One pair with the flag is enough; the pair of 5 and 6 still lacks it.
  EXPECT_TRUE(beaconsCombinations.isImuFusionForAngle());
}
