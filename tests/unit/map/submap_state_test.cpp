/*
 * Checks the settings and derived state of a submap: its control word, beacon count mode, activity
 * flags, service area, checksum, calibration pairs and distance limit. Some values live outside
 * the submap, such as the z-only choice, the count of frozen submaps and the range scale, and the
 * map must keep them in step when a submap changes or is deleted. Several tests therefore change
 * the submap and read the map, or change the map and read the submap. The checksum is compared
 * with a record built independently here.
 */
#include <algorithm>
#include <vector>

#include "map_fixture.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

class SubmapStateTest : public MapTest {};

TEST_F(SubmapStateTest, ConstructionValues) {
  Submap s(9);
  // 172 is 0xAC, which includes the mirror bit 0x20 and so agrees with the mirrored flag below.
  EXPECT_EQ(s.controlWord, 172);
  // 158 is 0x80 | 30: the limit is switched on and set to 30 m.
  EXPECT_EQ(s.maxDistanceM, 158);
  EXPECT_TRUE(s.mirrored);
  EXPECT_FALSE(s.stable);
  EXPECT_DOUBLE_EQ(s.mapUnstableTimeoutSec, clock_.now() + 4.0);  // the hold starts at construction
  EXPECT_EQ(s.beaconsNumMode, BNM_UNKNOWN);
  EXPECT_EQ(s.getServiceZoneTopHeightCm(), 1000);
  EXPECT_EQ(s.getServiceZoneBottomHeightCm(), 0);
  EXPECT_EQ(s.basePoint, Vector3int(0, 0, 0));
  EXPECT_EQ(s.angleXY, 0.0f);
  EXPECT_EQ(s.nearbySubmaps[7], 255);
  EXPECT_EQ(s.firstTrilatRes.adr_3, 3);
  EXPECT_TRUE(s.plane.q.isZero());
}

TEST_F(SubmapStateTest, ControlWordReadBackTakesMirroredAndZOnlyFromTheirOwners) {
  Submap& s = sm(0);
  s.setControllWord(0x10 | 0x04, 1);  // z-only, not mirrored (flag only)
  EXPECT_EQ(map().submapForZ, 0);
  EXPECT_FALSE(s.mirrored);
  EXPECT_EQ(s.getControllWord(), 0x14);
  s.mirrored = true;
  // Another owner for z takes bit 0x10 out of the word that is read back, although the stored word
  // still has it. The mirror bit comes from the flag in the same way: 0x04 stored plus 0x20 gives
  // 0x24.
  map().submapForZ = 255;
  EXPECT_EQ(s.getControllWord(), 0x24);  // controlWord still holds bit 4
  // Bit 0x01 freezes the submap and has to go through the map's count as well; clearing it below
  // brings the count back to 0.
  s.setControllWord(0x01, 1);
  EXPECT_TRUE(s.isFrozen());
  EXPECT_EQ(map().numFrozenSubmaps, 1);
  s.setControllWord(0x00, 1);
  EXPECT_EQ(map().numFrozenSubmaps, 0);
}

TEST_F(SubmapStateTest, BeaconCountModes) {
  struct Case {
    uint8_t beacons;
    uint8_t sleeping;
    uint8_t mobiles;
    BeaconsNumMode mode;
  };
  // Sleeping beacons and mobiles are left out of the count: three beacons with one asleep give
  // BNM_2, and one beacon with two mobiles gives BNM_1. A count of none or four falls back to
  // BNM_GENERAL.
  const Case cases[] = {
      {0, 0, 0, BNM_GENERAL}, {1, 0, 0, BNM_1}, {2, 0, 0, BNM_2}, {3, 0, 0, BNM_3},
      {4, 0, 0, BNM_GENERAL}, {3, 1, 0, BNM_2}, {1, 0, 2, BNM_1}, {0, 2, 0, BNM_GENERAL},
  };
  // Runs on across the cases, so each one gets new addresses while submap 0 itself is emptied and
  // used again.
  uint8_t next = 1;
  for (const Case& c : cases) {
    Submap& s = sm(0);
    s.removeAllDevices(true);
    for (uint8_t i = 0; i < c.beacons; i++) {
      Device* d = beacon(next++);
      if (i < c.sleeping) d->activity_mode = amSleeping;
      s.addDevice(d->address, true);
    }
    for (uint8_t i = 0; i < c.mobiles; i++) s.addDevice(beacon(next++, 0, 0, 0, kMobileType)->address, true);
    EXPECT_EQ(s.checkBeaconsNumMode(), c.mode) << int(c.beacons) << " " << int(c.sleeping);
    // The getter returns the mode stored by the check above, so the check has to run first.
    EXPECT_EQ(s.getBeaconsNumMode(), c.mode);
  }
}

TEST_F(SubmapStateTest, DisableFlagsAndActivity) {
  Submap& s = sm(0);
  EXPECT_TRUE(s.submapIsActive());
  s.setDisableFlags(0x06);
  EXPECT_TRUE(s.submapIsSleeping());
  EXPECT_FALSE(s.submapIsDisabled());
  EXPECT_FALSE(s.submapIsActive());
  // Of 0x06 only bit 0x02, the sleeping one, is kept; 0x04 is not stored.
  EXPECT_EQ(s.getDisableFlags(), 2);
  map().enableAllSubmapsForTracking();
  EXPECT_TRUE(s.submapIsActive());
}

TEST_F(SubmapStateTest, ServiceAreaOutlineAndHeights) {
  Submap& s = sm(0);
  Vector3int far(900000, 900000, 0);
  s.serviceAreaPolygon.allocatePoints(2);
  EXPECT_TRUE(s.isInServiceArea(&far, posPlane));  // two points: no area
  s.serviceAreaPolygon.allocatePoints(4);
  // 10 m square around the base point, in global centimetres.
  s.basePoint = Vector3int(20000, 10000, 500);
  // The base point is (2000, 1000) in centimetres, so the outline reaches 500 cm from it to each
  // side.
  const int16_t pts[4][2] = {{1500, 500}, {2500, 500}, {2500, 1500}, {1500, 1500}};
  for (uint8_t i = 0; i < 4; i++) s.serviceAreaPolygon.setPoint(i, pts[i][0], pts[i][1]);
  Vector3int in(0, 0, 100);
  // 6000 mm from the base point is 2600 cm globally, beyond the edge at 2500.
  Vector3int out(6000, 0, 100);
  // The top height is still 1000 cm, which is 10000 mm, so 10100 is above it until the limit is
  // raised to 2000 cm below.
  Vector3int tooHigh(0, 0, 10100);
  EXPECT_TRUE(s.isInServiceArea(&in, posPlane));
  EXPECT_FALSE(s.isInServiceArea(&out, posPlane));
  EXPECT_FALSE(s.isInServiceArea(&tooHigh, posPlane));
  // The same area asked in global terms: this point is (1000, 1000, 100) from the base point.
  Vector3int inGlobal(21000, 11000, 600);
  EXPECT_TRUE(s.isInServiceArea(&inGlobal, posGlobal));
  EXPECT_TRUE(s.setServiceZoneTopHeightCm(2000));
  // The setter reports whether the value changed, so setting the same height again gives false.
  EXPECT_FALSE(s.setServiceZoneTopHeightCm(2000));
  EXPECT_TRUE(s.isInServiceArea(&tooHigh, posPlane));
  EXPECT_TRUE(s.setServiceZoneBottomHeightCm(-100));
  EXPECT_EQ(s.getServiceZoneBottomHeightCm(), -100);
  Vector3int list = inGlobal;
  const uint8_t ids[1] = {0};
  EXPECT_TRUE(map().isInAnyServiceArea(&list, ids, 1));
}

// The record exactly as laid out for the host: id, visible members sorted, outline,
// top height, air temperature byte.
uint16_t expectedChecksum(uint8_t id, std::vector<uint8_t> members, const std::vector<PolygonPoint>& pts,
                          int16_t top, int8_t air) {
  std::vector<uint8_t> r;
  r.push_back(id);
  r.push_back(static_cast<uint8_t>(members.size()));
  // The record lists members by address, not by slot, so 30 added before 7 still comes out as 7,
  // 30.
  std::sort(members.begin(), members.end());
  for (uint8_t m : members) {
    r.push_back(m);
    r.push_back(0);
  }
  r.push_back(static_cast<uint8_t>(pts.size()));
  // Low byte first. The value becomes unsigned before the shift, so a negative one keeps its two's
  // complement bits: -400 is 0xFE70 and gives 0x70, 0xFE.
  auto put16 = [&r](int16_t v) {
    r.push_back(static_cast<uint8_t>(v));
    r.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  };
  for (const PolygonPoint& p : pts) {
    put16(p.xCm);
    put16(p.yCm);
  }
  put16(top);
  r.push_back(static_cast<uint8_t>(air));
  return calc_crc16(r.data(), static_cast<uint16_t>(r.size()));
}

TEST_F(SubmapStateTest, ChecksumRecordMatchesTheLayout) {
  Submap& s = sm(4);
  beacon(30);
  beacon(7);
  beacon(12)->activity_mode = amActiveLost;  // only visible members count
  s.addDevice(30, true);
  s.addDevice(7, true);
  s.addDevice(12, true);
  std::vector<PolygonPoint> pts = {{-100, 200}, {300, -400}, {500, 600}};
  s.serviceAreaPolygon.allocatePoints(3, pts.data());
  // The air temperature is the last byte of the record and comes from the saved router settings,
  // so the checksum changes with it although nothing in the submap does.
  saveable_data_cflash.router_saveable.temperature_air_minus23 = -5;
  EXPECT_EQ(s.getSubmapChecksum(), expectedChecksum(4, {30, 7}, pts, 1000, -5));
  saveable_data_cflash.router_saveable.temperature_air_minus23 = 0;
  EXPECT_NE(s.getSubmapChecksum(), expectedChecksum(4, {30, 7}, pts, 1000, -5));
}

TEST_F(SubmapStateTest, ChecksumCoversEveryPointOfALongOutline) {
  Submap& s = sm(0);
  // Without members the record takes 6 + 4 * n bytes: 246 for 60 points and 1026 for 255, so its
  // length does not fit in one byte for the longer outlines.
  for (uint8_t n : {60, 61, 62, 200, 255}) {
    std::vector<PolygonPoint> pts(n);
    for (uint8_t i = 0; i < n; i++) pts[i] = {static_cast<int16_t>(i * 3), static_cast<int16_t>(-i)};
    s.serviceAreaPolygon.allocatePoints(n, pts.data());
    const uint16_t before = s.getSubmapChecksum();
    EXPECT_EQ(before, expectedChecksum(0, {}, pts, 1000, 0)) << int(n);
    // Changes the last point, which a checksum that stopped early would miss.
    s.serviceAreaPolygon.setPoint(static_cast<uint8_t>(n - 1), 1234, 4321);
    EXPECT_NE(s.getSubmapChecksum(), before) << int(n);
  }
}

TEST_F(SubmapStateTest, CalibrationIndexTables) {
  struct Case {
    uint8_t members;
    uint8_t index;
    uint8_t first;
    uint8_t second;
  };
  // The index steps through the pairs of member slots: three pairs for three members, six for
  // four. An index past the last pair gives slots 0 and 1 again, and a single member gives 0
  // twice.
  const Case cases[] = {{2, 5, 0, 1}, {3, 0, 0, 1}, {3, 2, 1, 2}, {3, 3, 0, 1}, {4, 2, 0, 3},
                        {4, 3, 1, 2}, {4, 5, 2, 3}, {4, 6, 0, 1}, {1, 0, 0, 0}};
  for (const Case& c : cases) {
    Submap& s = sm(0);
    s.removeAllDevices(true);
    for (uint8_t i = 0; i < c.members; i++) s.addDevice(beacon(static_cast<uint8_t>(40 + 10 * c.members + i))->address, true);
    s.calibratingBeaconsIndex = c.index;
    EXPECT_EQ(s.getCalibratingBeaconIndex(0), c.first) << int(c.members) << "/" << int(c.index);
    EXPECT_EQ(s.getCalibratingBeaconIndex(1), c.second) << int(c.members) << "/" << int(c.index);
    EXPECT_EQ(s.getCalibratingBeaconIndex(2), 0);
  }
}

TEST_F(SubmapStateTest, TemperatureMeasureNeedsAFrozenCalibrationRange) {
  Submap& s = sm(0);
  Device* a = beacon(1);
  beacon(2);
  s.addDevice(1, true);
  s.addDevice(2, true);
  EXPECT_FALSE(s.isTemperatureMeasureEnabled());  // bit 4 clear
  s.controlWord2 |= SM_CW2_TEMPERATURE_MEASURE;
  a->rangesContainer.add(RangeTuple{2, 3000, 0});
  EXPECT_FALSE(s.isTemperatureMeasureEnabled());  // live range
  // The flag is set on the stored range itself, through the pointer that find returns.
  a->rangesContainer.find(2)->flags |= RANGE_FLAG_FROZEN;
  // Set to zero first because a successful query also stamps the current time here; asking is not
  // free of side effects.
  s.lastSubmapTemperMeasureTimeSec = 0.0;
  EXPECT_TRUE(s.isTemperatureMeasureEnabled());
  EXPECT_EQ(s.lastSubmapTemperMeasureTimeSec, clock_.now());
}

TEST_F(SubmapStateTest, RangeScaleFollowsTheLimits) {
  Submap& s = sm(3);
  // Bit 0x80 switches the limit on and the rest is metres. Up to 64 m the multiplier stays 1, and
  // 65 m already needs the 128 m scale.
  s.setMaxDistance(0x80 | 64);
  EXPECT_EQ(map().rangeScaleMult, 1);
  s.setMaxDistance(0x80 | 65);
  EXPECT_EQ(map().mapRangeScale, MR_128M);
  EXPECT_EQ(map().getMaxRangeM(), 128);
  s.setMaxDistance(100);  // limit off
  EXPECT_EQ(map().rangeScaleMult, 1);
  s.setMaxDistance(0x80 | 100);
  // The scale depends on the submaps that exist, so deleting the one with the large limit has to
  // bring it back to 64 m.
  map().deleteSubmap(3);
  EXPECT_EQ(map().getMaxRangeM(), 64);
}

TEST_F(SubmapStateTest, LargestBeaconSpacingIsCappedByTheScale) {
  Submap& s = sm(0);
  beacon(1);
  beacon(2);
  beacon(3)->activity_mode = amSleeping;
  s.addDevice(1, true);
  s.addDevice(2, true);
  s.addDevice(3, true);
  // A 3-4-5 triangle: members 1 and 2 are exactly 5000 mm apart.
  s.findSubmapDevice(2)->posMm = Vector3int(3000, 4000, 0);
  s.findSubmapDevice(3)->posMm = Vector3int(90000, 0, 0);  // asleep: not counted
  EXPECT_EQ(s.findMaxRangeBetweenBeacons(), 5000u);
  // 70 m is more than the current scale of 64 m can cover, so 64000 is returned.
  s.findSubmapDevice(2)->posMm = Vector3int(70000, 0, 0);
  EXPECT_EQ(s.findMaxRangeBetweenBeacons(), 64000u);
  EXPECT_EQ(map().findMaxRangeBetweenBeacons_ia(), 64000u);
  s.findSubmapDevice(2)->posMm = Vector3int(30, 0, 0);
  EXPECT_EQ(map().findMaxRangeBetweenBeacons_ia(), 64000u);  // below 40 mm: the scale
}

TEST_F(SubmapStateTest, DistanceLimits) {
  beacon(1);
  beacon(2);
  sm(0).addDevice(1, true);
  sm(1).addDevice(2, true);
  sm(0).maxDistanceM = 0x80 | 30;
  sm(1).maxDistanceM = 0x80 | 45;
  const uint8_t ids[2] = {0, 1};
  EXPECT_EQ(map().findMaxDeviceDistanceService_nia(nullptr, ids, 2), 0x80 | 45);
  EXPECT_EQ(map().findMaxDeviceDistanceSubmaps(2), 0x80 | 45);
  // Without bit 0x80 submap 1 has no limit, and one unlimited submap makes the joint result 0
  // instead of leaving submap 0's 30 m in force.
  sm(1).maxDistanceM = 45;
  EXPECT_EQ(map().findMaxDeviceDistanceService_nia(nullptr, ids, 2), 0);
  EXPECT_EQ(map().findMaxDeviceDistanceServiceTotal(), 0);
  EXPECT_EQ(map().findMaxDeviceDistanceSubmaps(2), 0);
  const uint8_t none[1] = {7};
  // No submap has id 7, so nothing raises the result above its start: limit on, zero metres.
  EXPECT_EQ(map().findMaxDeviceDistanceService_nia(nullptr, none, 1), 0x80);
}

}  // namespace
