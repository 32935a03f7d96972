// Writes that build the map by hand: frozen ranges, device positions and creation, and
// the submap commands; positions read back; a burst of writes saves the map once.
#include <cmath>
#include <cstdio>
#include <string>

#include "host_writes_fixture.h"
#include "map/submap.h"
#include "protocols/mb_read_records.h"
#include "soft_functions/map_file_codec.h"

namespace {

// TearDown takes only this address and the next out of submap 0, so a test that puts another
// device there has to remove it itself.
constexpr uint8_t kA = 0x21;
constexpr uint8_t kB = 0x22;
constexpr uint16_t RANGE = 0x4003;
constexpr uint16_t POSITION = 0x5003;
constexpr uint16_t COMMAND = 0x5004;

// Overwrites four bytes in place, low byte first, so d must already reach ofs + 4. The unsigned
// cast makes the shift of a negative value plain: -2500 is 0xFFFFF63C and goes out as 3C F6 FF FF.
void put32(Bytes& d, size_t ofs, int32_t v) {
  for (int b = 0; b < 4; ++b) d[ofs + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
}

// The one-way test finds the range in the container of tx, under the address rx, so swapping the
// two arguments changes which device must hold it.
Bytes rangeRecord(uint8_t rx, uint8_t tx, uint32_t mm, uint8_t flags = 0, uint8_t submap = 0) {
  Bytes d(16, 0);
  d[0] = rx, d[1] = tx;
  // The cast keeps the bit pattern: 0xFFFFFFFF passes as -1 and still goes out as four FF bytes.
  put32(d, 2, static_cast<int32_t>(mm));
  d[6] = flags, d[7] = submap;
  return d;
}

// The record keeps zeros between the submap and the flags, where one test puts an out-of-range
// value at byte 21, and after the flags, where the version bytes of a created device go.
Bytes positionRecord(int32_t x, int32_t y, int32_t z, uint8_t flags, uint8_t submap = 255) {
  Bytes d(MB_POSITIONS_SIZE, 0);
  put32(d, 0, x), put32(d, 4, y), put32(d, 8, z);
  d[12] = submap;
  d[25] = flags;
  return d;
}

// Parameters start at byte 2; 32 bytes leave room for the two points and the angle of the
// rotation, which end at byte 27.
Bytes command(uint8_t cmd, uint8_t id) {
  Bytes d(32, 0);
  d[0] = cmd, d[1] = id;
  return d;
}

class MapWriteTest : public HostWriteTest {
 protected:
  // Submaps and membership are not among the fields HostWriteTest restores, so they go here first.
  // The ids are those the tests use, and they are deleted whether or not the test added them.
  // Submap 0 has to be present.
  void TearDown() override {
    for (uint8_t id : {5, 6, 7}) router.map.deleteSubmap(id);
    for (uint8_t a : {kA, kB}) router.map.findSubmapByID(0)->removeDevice(a, true);
    // 255 is what this field holds while no submap update is asked for.
    router.submapUpdateRequested = 255;
    router.saveRangesDelayedTimeSec = 0.0;
    HostWriteTest::TearDown();
  }
  // The top byte is widened as unsigned because an int shifted by 24 could run into its sign bit.
  // The final cast brings the sign back: 3C F6 FF FF reads as -2500.
  static int32_t s32At(const Bytes& b, size_t ofs) {
    return static_cast<int32_t>(b[ofs] | b[ofs + 1] << 8 | b[ofs + 2] << 16 | static_cast<uint32_t>(b[ofs + 3]) << 24);
  }
};

TEST_F(MapWriteTest, AFrozenRangeGoesBothWaysIntoTheRangesAndTheRings) {
  Device* a = addKnown(kA);
  Device* b = addKnown(kB);
  ASSERT_TRUE(a && b);
  // The rings take the ranges of receivers in a submap still being built.
  Submap* sm0 = router.map.findSubmapByID(0);
  ASSERT_TRUE(sm0 && !sm0->isFrozen());
  ASSERT_TRUE(sm0->addDevice(kA, true) && sm0->addDevice(kB, true));
  // 70000 is above 65535, so range3d must hold it whole although the ring's field cannot.
  ASSERT_TRUE(acknowledged(write(0xFF, RANGE, rangeRecord(kA, kB, 70000)), 0xFF, RANGE));
  const RangeTuple* ab = b->rangesContainer.find(kA);
  const RangeTuple* ba = a->rangesContainer.find(kB);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(ab->range3d, 70000u);
  EXPECT_EQ(ab->flags & RANGE_FLAG_FROZEN, RANGE_FLAG_FROZEN);
  EXPECT_EQ(ba->range3d, 70000u);
  EXPECT_GT(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_GT(router.saveRangesDelayedTimeSec, 0.0);
  // The host's ring holds both directions; 70 m reads as a held 16-bit field.
  const Bytes ring = readData(0xFF, 0x4000);
  // Ring entries are four bytes long and start with the address pair; the two bytes after each
  // pair are not compared.
  EXPECT_EQ(Bytes(ring.begin(), ring.begin() + 2), Bytes({kA, kB}));
  EXPECT_EQ(Bytes(ring.begin() + 4, ring.begin() + 6), Bytes({kB, kA}));
}

TEST_F(MapWriteTest, AManualSubmapRangeGoesOneWayAndPutsTheSubmapInManualBuild) {
  Device* a = addKnown(kA);
  Device* b = addKnown(kB);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(router.map.addSubmap(5), 5);
  // Flag bit 0 with a submap id selects the one-way path, so the reverse direction must stay
  // absent below.
  write(0xFF, RANGE, rangeRecord(kA, kB, 3000, 0x01, 5));
  ASSERT_NE(b->rangesContainer.find(kA), nullptr);
  EXPECT_EQ(b->rangesContainer.find(kA)->flags & RANGE_FLAG_FROZEN, 0);
  EXPECT_EQ(a->rangesContainer.find(kB), nullptr);
  EXPECT_TRUE(router.map.findSubmapByID(5)->isManualBuildMode());
}

// Ranges near the 32-bit limit built member positions whose sums overflowed.
TEST_F(MapWriteTest, AFrozenRangeBeyondAHundredKilometresIsRefused) {
  Device* a = addKnown(kA);
  Device* b = addKnown(kB);
  ASSERT_TRUE(a && b);
  // The limit itself is allowed: 100000000 mm is 100 km and passes further down, one millimetre
  // more is refused.
  EXPECT_EQ(errorOf(write(0xFF, RANGE, rangeRecord(kA, kB, 100000001))), MBE_REFUSED);
  // Read as signed this is -1, which a check against the upper limit alone would let through.
  EXPECT_EQ(errorOf(write(0xFF, RANGE, rangeRecord(kA, kB, 0xFFFFFFFF))), MBE_REFUSED);
  EXPECT_EQ(b->rangesContainer.find(kA), nullptr);
  EXPECT_TRUE(acknowledged(write(0xFF, RANGE, rangeRecord(kA, kB, 100000000)), 0xFF, RANGE));
  ASSERT_NE(b->rangesContainer.find(kA), nullptr);
}

TEST_F(MapWriteTest, AFrozenRangeWithAMissingDeviceIsAcknowledgedAndChangesNothing) {
  Device* a = addKnown(kA);
  ASSERT_NE(a, nullptr);
  // 0x55 was never added. The acknowledgement therefore does not prove that a range was stored;
  // only the container and the save timer show it.
  EXPECT_TRUE(acknowledged(write(0xFF, RANGE, rangeRecord(kA, 0x55, 3000)), 0xFF, RANGE));
  EXPECT_EQ(a->rangesContainer.find(0x55), nullptr);
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(MapWriteTest, APositionReadsBackAndMarksTheBeaconManual) {
  Device* a = addKnown(kA);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(acknowledged(write(kA, POSITION, positionRecord(1500, -2500, 3100, 0x02)), kA, POSITION));
  const Bytes back = readData(kA, POSITION, 255);
  ASSERT_EQ(back.size(), MB_POSITIONS_SIZE);
  EXPECT_EQ(s32At(back, 0), 1500);
  EXPECT_EQ(s32At(back, 4), -2500);
  EXPECT_EQ(s32At(back, 8), 3100);
  EXPECT_TRUE(a->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  EXPECT_EQ(a->getMapPosState(), ultrasound);
  EXPECT_GT(router.saveMapDelayedTimeSec, 0.0);
  // Bit 3 with bit 1 only clears the manual mark and leaves the position.
  write(kA, POSITION, positionRecord(9, 9, 9, 0x0A));
  EXPECT_FALSE(a->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  // The record carried 9 for each coordinate, so 1500 shows that none of them was taken.
  EXPECT_EQ(a->map_data.posGlobal.posMm.x, 1500);
  // Load-map mode sets the position without the manual mark unless bit 4 asks for it.
  write(kA, POSITION, positionRecord(10, 20, 30, 0x01));
  EXPECT_FALSE(a->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
  EXPECT_EQ(a->map_data.posGlobal.posMm.y, 20);
  // 0x11 is bit 0 with bit 4. The coordinates equal those of the write before, so the mark is the
  // only difference to look for.
  write(kA, POSITION, positionRecord(10, 20, 30, 0x11));
  EXPECT_TRUE(a->getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED));
}

// Positions near the 32-bit limits made the map's later sums of positions overflow.
TEST_F(MapWriteTest, APositionBeyondAHundredKilometresIsRefusedAndChangesNothing) {
  Device* a = addKnown(kA);
  ASSERT_NE(a, nullptr);
  write(kA, POSITION, positionRecord(1, 2, 3, 0x02));
  // Both signs are tried just past the limit and at the extremes. INT32_MIN has no positive
  // counterpart in 32 bits, so a check that negates the value would go wrong on it.
  for (int32_t far : {INT32_MAX, INT32_MIN, 100000001, -100000001}) {
    // Offsets 0, 4 and 8 are x, y and z; the field at 21 obeys the same limit. Each pass builds a
    // new record, so only one field is out of range at a time.
    for (size_t ofs : {size_t{0}, size_t{4}, size_t{8}, size_t{21}}) {
      Bytes d = positionRecord(10, 20, 30, 0x02);
      put32(d, ofs, far);
      EXPECT_EQ(errorOf(write(kA, POSITION, d)), MBE_REFUSED) << far << " at " << ofs;
    }
  }
  EXPECT_EQ(a->map_data.posGlobal.posMm.x, 1);
  EXPECT_EQ(a->map_data.posGlobal.posMm.z, 3);
  EXPECT_TRUE(acknowledged(write(kA, POSITION, positionRecord(100000000, -100000000, 0, 0x02)), kA, POSITION));
  EXPECT_EQ(a->map_data.posGlobal.posMm.x, 100000000);
}

TEST_F(MapWriteTest, AnUnknownAddressInModeTwoIsCreatedOnlyWithBitTwo) {
  Bytes d = positionRecord(100, 200, 300, 0x02);
  EXPECT_EQ(errorOf(write(0x44, POSITION, d, MB_MODE_BUFFERED)), MBE_REFUSED);
  EXPECT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(router.findDevice(0x44), nullptr);
  // 0x06 is bit 1 as before plus bit 2, which allows the creation.
  d[25] = 0x06;
  const Bytes version = {4, 7, 2, 22, 0x11, 3};
  // The version goes right after the flags byte. Its six values all differ, so two swapped fields
  // would show.
  std::copy(version.begin(), version.end(), d.begin() + 26);
  EXPECT_TRUE(acknowledged(write(0x44, POSITION, d, MB_MODE_BUFFERED), 0x44, POSITION));
  Device* dev = router.findDevice(0x44);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->version.major_version, 4);
  EXPECT_EQ(dev->version.minor_version, 7);
  EXPECT_EQ(dev->version.minor2_version, 2);
  EXPECT_EQ(dev->version.device_type, 22);
  EXPECT_EQ(dev->version.options, 0x11);
  EXPECT_EQ(dev->version.usecase, 3);
  EXPECT_EQ(dev->map_data.posGlobal.posMm.z, 300);
  // Any other mode refuses an unknown address before the write is looked at.
  EXPECT_EQ(errorOf(write(0x45, POSITION, d, MB_MODE_AT_ONCE)), MBE_REFUSED);
  // The record still carries bit 2, so the mode alone is what stopped the creation.
  EXPECT_EQ(router.findDevice(0x45), nullptr);
}

TEST_F(MapWriteTest, SubmapCommandsAddDeleteAndMarkAndTheUnknownOnesAreAcknowledged) {
  const uint8_t count = router.map.getSubmapCount();
  EXPECT_EQ(errorOf(write(0xFF, COMMAND, command(6, 5))), MBE_REFUSED);
  // Submap 7 does not exist, so these five commands have nothing to act on and are still
  // acknowledged, unlike command 6.
  for (uint8_t cmd = 1; cmd <= 5; ++cmd)
    EXPECT_TRUE(acknowledged(write(0xFF, COMMAND, command(cmd, 7)), 0xFF, COMMAND)) << int(cmd);
  EXPECT_EQ(router.map.getSubmapCount(), count);
  EXPECT_EQ(router.submapUpdateRequested, 255);

  write(0xFF, COMMAND, command(0, 5));
  Submap* sm = router.map.findSubmapByID(5);
  ASSERT_NE(sm, nullptr);
  // Any value other than 1.0 would do; it makes the reset by command 5 visible.
  sm->lastSubmapTemperMeasureTimeSec = 99.0;
  write(0xFF, COMMAND, command(5, 5));
  EXPECT_EQ(sm->lastSubmapTemperMeasureTimeSec, 1.0);
  // Set beforehand so that the request for an update is seen to clear it.
  router.submapWasUpdated = true;
  write(0xFF, COMMAND, command(3, 5));
  EXPECT_EQ(router.submapUpdateRequested, 5);
  EXPECT_FALSE(router.submapWasUpdated);
  // After this the pointer sm must not be used; the submap is looked up again by its id.
  write(0xFF, COMMAND, command(1, 5));
  EXPECT_EQ(router.map.findSubmapByID(5), nullptr);
}

TEST_F(MapWriteTest, RotatingASubmapTurnsItsPlane) {
  write(0xFF, COMMAND, command(0, 6));
  Submap* sm = router.map.findSubmapByID(6);
  ASSERT_NE(sm, nullptr);
  Bytes d = command(2, 6);
  put32(d, 2, 0), put32(d, 6, 0), put32(d, 10, 0);      // p1 at the origin
  put32(d, 14, 1000), put32(d, 18, 0), put32(d, 22, 0);  // p2 on +x
  d[26] = 0x28, d[27] = 0x23;                            // 90.00 degrees
  ASSERT_TRUE(acknowledged(write(0xFF, COMMAND, d), 0xFF, COMMAND));
  const Quaternion& q = sm->plane.q;
  // Half of 90 degrees is 45, so w and the axis part are both 0.7071, and the axis from p1 to p2
  // is x. The absolute values are there because q and -q are the same turn.
  EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(std::fabs(q.x), std::sqrt(0.5), 1e-3);
}

// The save timer restarts with every write, so the file is written once, a second after
// the last of them.
TEST_F(MapWriteTest, AHundredMapWritesInABurstSaveTheMapOnce) {
  Device* a = addKnown(kA);
  Device* b = addKnown(kB);
  ASSERT_TRUE(a && b);
  int mapSaves = 0;
  DurableFileOps ops;
  // Counts the renames onto the map file and then does the real one, so that saves still complete.
  ops.rename = [&mapSaves](const char* from, const char* to) {
    if (std::string(to).find(MAP_FILE_NAME) != std::string::npos) mapSaves++;
    return std::rename(from, to);
  };
  durable_file_set_ops(ops);
  // A hundred steps of 5 ms take half a second, less than the delay, so no save may happen inside
  // the loop. The range changes with every pass, from 3000 to 3099.
  for (int i = 0; i < 100; ++i) {
    write(0xFF, RANGE, rangeRecord(kA, kB, 3000 + static_cast<uint32_t>(i)));
    clock_.advance(0.005);
    quiet([] { router_service(); });
  }
  EXPECT_EQ(mapSaves, 0);
  clock_.advance(1.1);
  quiet([] { router_service(); });
  // A second pass gives a repeated save the chance to show.
  quiet([] { router_service(); });
  EXPECT_EQ(mapSaves, 1);
  // The hook refers to the local counter, so it has to be taken out before the test returns.
  durable_file_set_ops({});
}

}  // namespace
