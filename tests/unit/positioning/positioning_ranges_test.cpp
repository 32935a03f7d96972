// Horizontal ranges, the distance trust records, the temperature scale and the
// average-distance queries.
#include "positioning_fixture.h"

namespace {

using PositioningRanges = PositioningTest;

// The height difference is removed by Pythagoras: sqrt(5000² - 3000²) = 4000. Zero stands for no
// usable range, so callers must test for it before using the value as a distance.
TEST_F(PositioningRanges, HorizontalRangeCorrectsForTheHeightDifference) {
  Submap& s = submapAt({{0, 0, 3000}, {4000, 0, 0}}, false);
  Device* a = s.getDevice(0);
  Device* b = s.getDevice(1);
  setRange(a, b, 5000);
  EXPECT_EQ(s.get2dRange(a, b, 0), 4000u);
  setRange(a, b, 3000);  // not longer than the height difference: unusable
  EXPECT_EQ(s.get2dRange(a, b, 0), 0u);
  // One millimetre above the height difference is enough: sqrt(3001² - 3000²) is about 77 mm.
  setRange(a, b, 3001);
  EXPECT_GT(s.get2dRange(a, b, 0), 0u);
  EXPECT_EQ(s.get2dRange(a, a, 0), 0u);
  EXPECT_EQ(s.get2dRange(nullptr, b, 0), 0u);
  // Ranges belong to the device that holds them; setRange(a, b) stores nothing for b to a.
  EXPECT_EQ(s.get2dRange(b, a, 0), 0u);  // no range in that direction
}

TEST_F(PositioningRanges, FlagsHideRanges) {
  Submap& s = submapAt({{0, 0, 0}, {4000, 0, 0}}, false);
  Device* a = s.getDevice(0);
  Device* b = s.getDevice(1);
  setRange(a, b, 4000);
  // Unselecting hides the range only from queries whose last argument is 1; the stored value
  // itself stays.
  a->unselectUsRange(b);
  EXPECT_EQ(s.get2dRange(a, b, 0), 4000u);
  EXPECT_EQ(s.get2dRange(a, b, 1), 0u);
  // The not-updated flag is stronger and hides the range even with a last argument of 0. The entry
  // is sure to be found because setRange() added it above.
  a->rangesContainer.find(b->address)->flags |= RANGE_FLAG_NOT_UPDATED;
  EXPECT_EQ(s.get2dRange(a, b, 0), 0u);
}

// With one direction stored its value is returned alone, not halved against a missing zero. With
// both, the result is the mean: (4000 + 4010) / 2 = 4005.
TEST_F(PositioningRanges, TwoWayRangeFallsBackToTheDirectionThatExists) {
  Submap& s = submapAt({{0, 0, 0}, {4000, 0, 0}}, false);
  Device* a = s.getDevice(0);
  Device* b = s.getDevice(1);
  setRange(b, a, 4000);
  EXPECT_EQ(s.get2dRange_2way(a, b), 4000u);
  setRange(a, b, 4010);
  EXPECT_EQ(s.get2dRange_2way(a, b), 4005u);
}

TEST_F(PositioningRanges, TrustRecordReadsEveryFieldInPlace) {
  beacon(1);
  DistancesToBeaconsInfo info;
  // qsize 2: [q0][alt 1][q1][alt 2][q2], followed by bytes that belong to no field.
  uint8_t buf[12] = {0xE8, 0x03, 0x10, 0x27, 0, 0, 0x20, 0x4E, 0xD0, 0x07, 0xFF, 0xFF};
  info.addData(1, 7, 5000, buf, 2);
  ASSERT_EQ(info.numBeacons, 1);
  EXPECT_EQ(info.beacons[0].distance[0].quality, 1000);
  // The alternatives are received ranges, corrected for 23 degC (x 345.238 / 343).
  EXPECT_EQ(info.beacons[0].distance[1].range_mm, 10065u);
  EXPECT_EQ(info.beacons[0].distance[1].quality, 0);
  EXPECT_EQ(info.beacons[0].distance[2].range_mm, 20130u);
  EXPECT_EQ(info.beacons[0].distance[2].quality, 2000);
  EXPECT_FLOAT_EQ(info.beacons[0].trustCoef, 1.0f);
  const DistanceTrustInfo t = info.getTrustInfo(7);
  EXPECT_FLOAT_EQ(t.trustCoef, 1.0f);
  EXPECT_TRUE(t.altExist);
}

// A one-byte quality is multiplied by 16 and divided by 2000. 255 would give 2.04 and is cut to 1;
// 50 gives 800 / 2000 = 0.4. The rest of each buffer is zero, which counts as having no
// alternatives.
TEST_F(PositioningRanges, TrustIsClampedAndByteQualitiesScale) {
  beacon(1);
  DistancesToBeaconsInfo info;
  uint8_t strong[10] = {0xFF};  // 255 x 16 = 4080: more than full trust
  info.addData(1, 7, 5000, strong, 1);
  EXPECT_FLOAT_EQ(info.getTrustInfo(7).trustCoef, 1.0f);
  EXPECT_FALSE(info.getTrustInfo(7).altExist);
  uint8_t weak[10] = {50};  // 800 / 2000
  info.addData(1, 8, 5000, weak, 1);
  EXPECT_FLOAT_EQ(info.getTrustInfo(8).trustCoef, 0.4f);
  info.addData(1, 9, 5000, weak, 3);  // no such quality size
  // The unsupported size is dropped whole: receiver 9 gets no record and the count stays at 2.
  EXPECT_EQ(info.numBeacons, 2);
}

TEST_F(PositioningRanges, TrustRecordKeepsNineReceiversOfOneTransmitter) {
  DistancesToBeaconsInfo info;
  uint8_t buf[10] = {0xD0, 0x07};
  for (uint8_t rx = 1; rx <= 10; rx++) info.addData(3, rx, 1000, buf, 2);
  EXPECT_EQ(info.numBeacons, 9);
  // The tenth receiver found no room. An unknown receiver gets the cautious answer: no trust, and
  // alternatives assumed to exist.
  EXPECT_FLOAT_EQ(info.getTrustInfo(10).trustCoef, 0.0f);
  EXPECT_TRUE(info.getTrustInfo(10).altExist);
  EXPECT_FLOAT_EQ(info.getTrustInfo(9).trustCoef, 1.0f);
  info.addData(4, 1, 1000, buf, 2);  // another transmitter starts afresh
  EXPECT_EQ(info.numBeacons, 1);
  EXPECT_EQ(info.txAddress, 4);
  EXPECT_FLOAT_EQ(info.getTrustInfo(255).trustCoef, 0.0f);
  // The quality in the buffer is full, so the zero trust comes from the zero range alone.
  info.addData(4, 2, 0, buf, 2);  // no measured range: no trust
  EXPECT_FLOAT_EQ(info.getTrustInfo(2).trustCoef, 0.0f);
}

// One set of measured distances for a pair that is 10000 mm apart. A zero can mark "unchanged"
// because no plausible scale is near zero.
struct TemperCase {
  std::vector<uint32_t> values;
  float expected;  // 0: unchanged
};

class TemperatureScale : public PositioningTest, public ::testing::WithParamInterface<TemperCase> {};

TEST_P(TemperatureScale, MedianOfPlausibleValues) {
  Submap& s = submapAt({{0, 0, 0}, {10000, 0, 0}}, false);
  setRange(s.getDevice(0), s.getDevice(1), 10000);
  // Starting from 1 makes a rejected set visible as a coefficient that is still exactly 1.
  s.temperDistanceScaleCoef = 1.0f;
  s.updateTemperDistanceScaleCoef(GetParam().values.data(), static_cast<uint8_t>(GetParam().values.size()));
  const float want = GetParam().expected;
  EXPECT_FLOAT_EQ(s.temperDistanceScaleCoef, want == 0.0f ? 1.0f : want);
  EXPECT_EQ(s.temperDistanceScaleCoefUpdated, want != 0.0f);
}

// Each value is divided by 10000, implausible ratios are dropped and the median of the rest is
// taken. The first set keeps 10100, 10200, 10200 and 10300, giving 1.02; the second keeps an even
// count and averages the middle two, (10200 + 10300) / 2 = 10250. In the third only 9050 survives.
// The last has no survivor, so 0.89 and 1.12 are already outside the accepted band.
INSTANTIATE_TEST_SUITE_P(Values, TemperatureScale,
                         ::testing::Values(TemperCase{{10100, 10300, 10200, 0, 15000, 10200}, 1.02f},
                                           TemperCase{{10100, 10300, 10200, 10400, 5000, 0}, 1.025f},
                                           TemperCase{{9050, 8000, 12000, 0, 0, 0}, 0.905f},
                                           TemperCase{{8000, 12000, 11200, 8900, 0, 0}, 0.0f}));

TEST_F(PositioningRanges, TemperatureScaleFallsBackToPositionsAndNeedsAwakePair) {
  Submap& s = submapAt({{0, 0, 0}, {10000, 0, 0}}, false);
  const uint32_t v[6] = {10100, 10100, 10100, 0, 0, 0};
  // The only other member is lost, so there is no pair to compare with and the coefficient must
  // not be touched.
  s.getDevice(1)->activity_mode = amActiveLost;
  s.updateTemperDistanceScaleCoef(v, 6);
  EXPECT_FALSE(s.temperDistanceScaleCoefUpdated);
  s.getDevice(1)->activity_mode = amActiveVisible;
  s.updateTemperDistanceScaleCoef(v, 6);  // no range: the global positions give 10 m
  EXPECT_FLOAT_EQ(s.temperDistanceScaleCoef, 1.01f);
}

TEST_F(PositioningRanges, AverageDistances) {
  Submap& s = submapAt({{0, 0, 0}, {3000, 0, 0}, {0, 4000, 0}}, false);
  s.getDevice(2)->activity_mode = amSleeping;
  Vector3int p(0, 0, 0);
  EXPECT_FLOAT_EQ(s.getAverageDistanceToBeacons(&p), 3000.0f);  // the beacon at p and the sleeper do not count
  s.getDevice(1)->activity_mode = amSleeping;
  // With no beacon left to count, the result is a huge distance instead of a division by zero.
  EXPECT_FLOAT_EQ(s.getAverageDistanceToBeacons(&p), 1.0e7f);
  Device* m = mobile({0, 0, 0}, 0);
  s.getDevice(1)->activity_mode = amActiveVisible;
  setRange(m, s.getDevice(0), 2000);
  setRange(m, s.getDevice(1), 4000);
  setRange(m, s.getDevice(2), 9000);
  // (2000 + 4000) / 2 = 3000; the sleeping beacon's 9000 would have raised the mean to 5000.
  EXPECT_FLOAT_EQ(s.getAverageMeasuredDistanceToBeacons(m), 3000.0f);
  // A 5 mm range is too short to count, which leaves a single usable one.
  setRange(m, s.getDevice(1), 5);
  EXPECT_FLOAT_EQ(s.getAverageMeasuredDistanceToBeacons(m), 1.0e7f);  // fewer than two
}

// Index 9 is the last valid case and 10 the first invalid one. A bad index still yields a valid
// pointer, so the caller gets case 0 and no error.
TEST_F(PositioningRanges, HostCaseIndexOutOfRangeGivesCaseZero) {
  EXPECT_EQ(getSubmapPosCase(9), &devPosCases[9]);
  EXPECT_EQ(getSubmapPosCase(10), &devPosCases[0]);
  EXPECT_EQ(getSubmapPosCase(255), &devPosCases[0]);
}

}  // namespace
