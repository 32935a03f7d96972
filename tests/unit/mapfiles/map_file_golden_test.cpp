// "map.bin" against the golden files beside the tests (packed independently by
// tests/data/mapfiles/make_golden.py): the two-submap map written byte for byte from a
// live map and loaded back, and the hand-built map of one frozen submap.
#include <cmath>

#include "unit/mapfiles/map_file_fixture.h"

namespace {

// Filled by position in buildTwoSubmapMap, so the order of the fields must match the two
// initialiser lists there.
struct SubmapSettings {
  uint8_t controlWord;
  bool mirrored;
  float angleDeg;
  Vector3int base;
  tdevices_trilaterated first;
  uint8_t maxDistance;
  const PolygonPoint* outline;
  uint8_t outlinePoints;
  int16_t topCm;
  int16_t bottomCm;
  Quaternion plane;
  int32_t mobileHeightMm;
  uint8_t helper;
  uint8_t useTemperatureSubmap;
  uint8_t calibratingIndex;
};

// Writes the settings into the submap's fields, mostly directly. The three constants near the end
// are the same for both submaps and are part of the golden bytes too.
void configure(Submap* s, const SubmapSettings& c) {
  s->controlWord = c.controlWord;
  s->mirrored = c.mirrored;
  s->angleXY = c.angleDeg;
  s->basePoint = c.base;
  s->prevMapCase.first_trilat = c.first;
  s->maxDistanceM = c.maxDistance;
  s->serviceAreaPolygon.allocatePoints(c.outlinePoints, c.outline);
  s->setServiceZoneTopHeightCm(c.topCm);
  s->setServiceZoneBottomHeightCm(c.bottomCm);
  s->plane.q = c.plane;
  s->defaultNimbetsHeightMm = c.mobileHeightMm;
  s->helperBeaconAddress = c.helper;
  s->maxHelperDistanceDeviation_cm = 40;
  s->controlWord2 = 0;
  s->measureTemperatureIntervalMin = 5;
  s->useTemperatureSubmap = c.useTemperatureSubmap;
  s->calibratingBeaconsIndex = c.calibratingIndex;
}

// The values built here are those of map_two_submaps.bin, so a change to one of them needs the
// same change in the golden file. A failed ASSERT in the builder leaves only the builder; the
// calling test goes on.
class MapFileGoldenTest : public MapFileTest {
 protected:
  // Two submaps; the modem, beacons 5 and 6, mobile beacon 20 with a two-word
  // no-service bitmap and robot 30.
  void buildTwoSubmapMap() {
    Device* modem = router.getDevice(0);
    // This version goes into the modem's own record in the file. TearDown puts the former version
    // back, as the modem outlives the test.
    modem->version = {7, 1, 0, 24, 0, 0};
    modem->beaconShortTelemetry.timeResetAnswerFlags = 3;
    device(5, kBeaconVersion, {1000, -2000, 300})->setDeviceFlag(DEV_FLAG_POS_FIXED, true);
    // Its height fits its place in submap 0: base height 300 plus member height -1234 gives -934.
    Device* b6 = device(6, kBeaconVersion, {4000, -2000, -934}, amActiveLost);
    b6->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
    b6->owlReplySlot = 2;
    MobileDevice* m = mobile(20, kMobileBeaconVersion, {2000, -1000, 800});
    ASSERT_NE(m, nullptr);
    m->defaultHeightMm = 1100;
    m->owlReplySlot = 3;
    // A count byte, then the words with the low byte first: 5, 0, 0, 0 is 5 and 0, 0, 0, 0x80 is
    // 0x80000000. This is the same layout as the nine-byte block in the file.
    const uint8_t bitmap[] = {2, 5, 0, 0, 0, 0, 0, 0, 0x80};
    ASSERT_TRUE(m->processNoServiceSubmaps(bitmap, sizeof bitmap));
    Device* robot = device(30, kRobotVersion, {2500, -1500, 0});
    robot->defaultHeightMm = 400;
    robot->owlReplySlot = 4;

    Submap* s0 = submap(0);
    member(s0, 5, 0);
    // Member heights are stored in whole centimetres; -1234 mm is chosen so that the lost last
    // digit shows after a load.
    member(s0, 6, -1234);
    const PolygonPoint outline[] = {{0, 0}, {500, 0}, {0, -400}};
    configure(s0, {0x05, false, 30.25f, {1000, -2000, 300}, {5, 6, 0, 0}, 0x80 | 40, outline, 3, 250, -20,
                   Quaternion(1, 0, 0, 0), 1200, 0, 0, 0});

    Map* map = router.getMap();
    ASSERT_EQ(map->addSubmap(1), 1);
    Submap* s1 = submap(1);
    member(s1, 6, 100);
    // This submap takes the other branches: no outline points, a negative angle, a mirrored map,
    // and a helper beacon that is also a member of submap 0.
    configure(s1, {0x04, true, -0.5f, {0, 0, 0}, {6, 0, 0, 0}, 158, nullptr, 0, 0, 0,
                   Quaternion(0.5f, 0.5f, 0.5f, 0.5f), 0, 6, 1, 2});

    map->mapChecksum = 0x12345678;
    map->mapStationaryBeacons4TrackingCount = 3;
    map->mapFlags = 0x11;
  }
};

TEST_F(MapFileGoldenTest, TheLiveMapIsWrittenByteForByte) {
  buildTwoSubmapMap();
  const std::string out = console([] { EXPECT_TRUE(cflash_save_map()); });
  const Bytes golden = goldenFile("map_two_submaps.bin");
  // Checked first, so that a missing golden file, which reads as empty, shows as a wrong size and
  // not as a difference in bytes.
  ASSERT_EQ(golden.size(), 437u);
  EXPECT_EQ(readBytes(file("map.bin")), golden);
  EXPECT_EQ(out, "   Save map:\r   Devices: 5\r\n   Submaps: 2\r\n");
}

TEST_F(MapFileGoldenTest, ASavedMapLoadedIntoAnEmptyRouterSavesToTheSameBytes) {
  buildTwoSubmapMap();
  router.findDevice(6)->activity_mode = amActiveVisible;  // a lost one comes back visible
  console([] { EXPECT_TRUE(cflash_save_map()); });
  const Bytes first = readBytes(file("map.bin"));
  // Also zeroes the map flags, the checksum and the tracking count, so equal bytes at the end show
  // that the load brought them back from the tail.
  resetMap();
  // Index 0 is the modem and stays. Taking a device out of the list does not free it, so it is
  // deleted here, after its address has been used for the removal.
  while (router.getDevicesCount() > 1) {
    Device* dev = router.getDevice(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
  console([] { EXPECT_TRUE(cflash_init_map()); });
  console([] { EXPECT_TRUE(cflash_save_map()); });
  EXPECT_EQ(readBytes(file("map.bin")), first);
}

// The file comes from the golden data and not from a save, so a mistake shared by writer and
// reader cannot hide here.
TEST_F(MapFileGoldenTest, TheTwoSubmapMapLoadsBackSubmapsAndTheirMembers) {
  writeBytes(file("map.bin"), goldenFile("map_two_submaps.bin"));
  const std::string out = console([] { EXPECT_TRUE(cflash_init_map()); });
  // The wake-up of the known visible devices ends the load.
  EXPECT_EQ(out,
            "   Loading map: \r   Devices: 5\r\n   Submaps: 2\r\n"
            "WAKE DEVICE: 5\r\nWAKE DEVICE: 6\r\nWAKE DEVICE: 20\r\nWAKE DEVICE: 30\r\n");

  Map* map = router.getMap();
  // The count and the pointers are asserted because the checks below dereference both submaps.
  ASSERT_EQ(map->getSubmapCount(), 2);
  Submap* s0 = submap(0);
  Submap* s1 = submap(1);
  ASSERT_NE(s0, nullptr);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s0->getControllWord(), 0x05);
  EXPECT_TRUE(s0->isFrozen());
  EXPECT_FLOAT_EQ(s0->getAngleXY(), 30.25f);
  EXPECT_EQ(s0->getBasePoint()->x, 1000);
  EXPECT_EQ(s0->getBasePoint()->y, -2000);
  EXPECT_EQ(s0->getBasePoint()->z, 300);
  EXPECT_EQ(s0->prevMapCase.first_trilat.adr_base, 5);
  EXPECT_EQ(s0->prevMapCase.first_trilat.adr_1, 6);
  EXPECT_EQ(s0->maxDistanceM, 0x80 | 40);
  ASSERT_EQ(s0->serviceAreaPolygon.getNumPoints(), 3);
  EXPECT_EQ(s0->serviceAreaPolygon.getPoints()[1].xCm, 500);
  EXPECT_EQ(s0->serviceAreaPolygon.getPoints()[2].yCm, -400);
  EXPECT_EQ(s0->getServiceZoneTopHeightCm(), 250);
  EXPECT_EQ(s0->getServiceZoneBottomHeightCm(), -20);
  EXPECT_EQ(s0->defaultNimbetsHeightMm, 1200);
  // Not among the values configure sets; the load is expected to mark the submap stable.
  EXPECT_TRUE(s0->stable);
  ASSERT_EQ(s0->getDevicesCount(), 2);
  // Member z -1234 mm was stored as -123 cm and comes back as -1230 mm.
  EXPECT_EQ(s0->findSubmapDevice(6)->posMm.z, -1230);

  // -0.5 degree was stored as 35950 and comes back as 359.5 degrees.
  EXPECT_FLOAT_EQ(s1->getAngleXY(), 359.5f);
  EXPECT_TRUE(s1->mirrored);
  // Built as 0x04, it comes back as 0x24, while the 0x05 of submap 0, which is not mirrored, comes
  // back unchanged.
  EXPECT_EQ(s1->getControllWord(), 0x24);
  EXPECT_FLOAT_EQ(s1->plane.q.x, 0.5f);
  EXPECT_EQ(s1->helperBeaconAddress, 6);
  EXPECT_EQ(s1->useTemperatureSubmap, 1);
  EXPECT_EQ(s1->calibratingBeaconsIndex, 2);
  EXPECT_EQ(s1->findSubmapDevice(6)->posMm.z, 100);
  for (uint8_t id : s1->nearbySubmaps) EXPECT_EQ(id, 255);

  EXPECT_EQ(map->mapChecksum, 0x12345678u);
  EXPECT_EQ(map->mapStationaryBeacons4TrackingCount, 3);
  EXPECT_EQ(map->mapFlags, 0x11u);
}

TEST_F(MapFileGoldenTest, TheTwoSubmapMapLoadsBackDevicesPositionsFlagsAndBitmap) {
  writeBytes(file("map.bin"), goldenFile("map_two_submaps.bin"));
  // Taken before the load, because the file's record for address 0 holds version 7.1 and type 24,
  // which must not reach the live modem.
  const DeviceVersion modemBefore = router.getDevice(0)->version;
  console([] { EXPECT_TRUE(cflash_init_map()); });

  ASSERT_EQ(router.getDevicesCount(), 5);
  // The modem's own record is in the file but never loaded.
  EXPECT_EQ(router.getDevice(0)->version.device_type, modemBefore.device_type);
  EXPECT_EQ(router.getDevice(0)->version.major_version, modemBefore.major_version);

  Device* b5 = router.findDevice(5);
  Device* b6 = router.findDevice(6);
  ASSERT_NE(b5, nullptr);
  ASSERT_NE(b6, nullptr);
  EXPECT_EQ(b5->map_data.posGlobal.posMm.x, 1000);
  EXPECT_EQ(b5->map_data.posGlobal.posMm.z, 300);
  EXPECT_EQ(b5->map_data.posGlobal.mapPosState, ultrasound);
  EXPECT_EQ(b5->map_data.map_flags, 1);
  EXPECT_TRUE(b5->getDeviceFlag(DEV_FLAG_POS_FIXED));
  EXPECT_FALSE(b5->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  EXPECT_EQ(b5->version.minor_version, 40);
  EXPECT_EQ(b5->beaconShortTelemetry.timeResetAnswerFlags, 3);
  EXPECT_TRUE(router.deviceMobileUseful(5));
  // Saved while lost, loaded as visible.
  EXPECT_EQ(b6->activity_mode, amActiveVisible);
  EXPECT_TRUE(b6->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  EXPECT_EQ(b6->owlReplySlot, 2u);
  EXPECT_EQ(b6->map_data.posGlobal.posMm.y, -2000);

  MobileDevice* m = asMobileDevice(router.findDevice(20));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->defaultHeightMm, 1100);
  EXPECT_EQ(m->owlReplySlot, 3u);
  ASSERT_EQ(m->getNoServiceSubmapsSize(), 2);
  EXPECT_EQ(m->noServiceSubmaps[0], 5u);
  EXPECT_EQ(m->noServiceSubmaps[1], 0x80000000u);
  // The robot was built as a plain device in the builder, but after a load it must be usable as a
  // mobile device, since its height and reply slot are read through one.
  MobileDevice* robot = asMobileDevice(router.findDevice(30));
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(robot->defaultHeightMm, 400);
  EXPECT_EQ(robot->owlReplySlot, 4u);

  EXPECT_TRUE(router.isTmpUnfrozen());
  // No save was scheduled by anything the load did.
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

// No distances.bin is written here, so the ranges between the members can only come from the
// loaded positions. Beacon 7 is asleep in the file: it stays asleep and gets no wake-up line.
TEST_F(MapFileGoldenTest, LoadingTheFrozenTriangleGivesItsMembersRangesFromPositions) {
  writeBytes(file("map.bin"), goldenFile("map_frozen_triangle.bin"));
  const std::string out = console([] { EXPECT_TRUE(cflash_init_map()); });
  EXPECT_NE(out.find("   Devices: 5\r\n   Submaps: 1\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("WAKE DEVICE: 7\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WAKE DEVICE: 5\r\nWAKE DEVICE: 6\r\nWAKE DEVICE: 20\r\n"), std::string::npos) << out;

  Submap* s = submap(0);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isFrozen());
  EXPECT_TRUE(s->mirrored);
  EXPECT_EQ(s->getDevicesCount(), 3);
  EXPECT_EQ(router.findDevice(7)->activity_mode, amSleeping);
  const RangeTuple* r56 = router.findDevice(5)->rangesContainer.find(6);
  ASSERT_NE(r56, nullptr);
  // One millimetre is allowed for rounding. The cast turns the unsigned range into the type
  // EXPECT_NEAR compares.
  EXPECT_NEAR(static_cast<double>(r56->range3d), 4000.0, 1.0);
  const RangeTuple* r67 = router.findDevice(6)->rangesContainer.find(7);
  ASSERT_NE(r67, nullptr);
  EXPECT_NEAR(static_cast<double>(r67->range3d), 5000.0, 1.0);
  MobileDevice* m = asMobileDevice(router.findDevice(20));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->getNoServiceSubmapsSize(), 1);
  EXPECT_EQ(m->noServiceSubmaps[0], 1u);
}

}  // namespace
