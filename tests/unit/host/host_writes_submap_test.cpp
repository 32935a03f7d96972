// The submap record written by the host and read back: units and rounding, the plane,
// the service area, the short and long forms, create mode, and the one delayed save.
#include <cmath>

#include "host_writes_fixture.h"
#include "map/submap.h"
#include "protocols/mb_submap_record.h"

namespace {

// These tests write the submap record through the host protocol, read it back and compare it with
// the Submap object. Each starts from a record read from the modem and changes some bytes, so the
// remaining fields keep values the modem itself gave. The record carries centimetres where the
// object holds millimetres, and an option of 1 selects the long form, 0 the short one.
// saveMapDelayedTimeSec shows whether a write asked for a save: it is zeroed beforehand, and a
// value above zero means yes.
constexpr uint8_t kId = 5;
// The submap's number sits in the low part of the code: submap 5 is 0x6005, and the tests below
// use 0x6006 and 0x6007 for submaps 6 and 7.
constexpr uint16_t kCode = 0x6000 | kId;

// Stores the low byte first. The shift works on an unsigned value, so negative numbers give their
// two's complement bytes: -1234 is 0xFB2E and is stored as 2E FB.
void put16(Bytes& d, size_t ofs, int v) {
  d[ofs] = static_cast<uint8_t>(v & 0xFF);
  d[ofs + 1] = static_cast<uint8_t>((static_cast<unsigned>(v) >> 8) & 0xFF);
}
// The cast to int16_t restores the sign; without it the bytes 2E FB would read as 64302 and not
// -1234.
int get16(const Bytes& d, size_t ofs) { return static_cast<int16_t>(d[ofs] | d[ofs + 1] << 8); }

class SubmapWriteTest : public HostWriteTest {
 protected:
  void SetUp() override {
    HostWriteTest::SetUp();
    ASSERT_EQ(router.map.addSubmap(kId), kId);
    // Cleared after the submap is added, so that a later value above zero comes from the test's
    // own writes.
    router.saveMapDelayedTimeSec = 0.0;
  }
  void TearDown() override {
    for (uint8_t id : {kId, uint8_t(6), uint8_t(7)}) router.map.deleteSubmap(id);
    // The delete-all test removes submap 0 as well, so it is added again for the tests that
    // follow.
    if (!router.map.findSubmapByID(0)) router.map.addSubmap(0);
    HostWriteTest::TearDown();
  }
  // Looked up on every call, because a stored pointer would dangle once the submap is deleted.
  Submap* sm() { return router.map.findSubmapByID(kId); }
  // The record as the host reads it, in the long form.
  Bytes record() { return readData(0xFF, kCode, 0, 1); }
  Bytes writeRecord(const Bytes& d, uint8_t option) { return write(0xFF, kCode, d, 0, option); }
};

TEST_F(SubmapWriteTest, TheRecordReadsBackInTheHostsUnits) {
  Bytes d = record();
  ASSERT_EQ(d.size(), MB_SUBMAP_LONG);
  d[1] = SM_CW_MODE_3D | SM_CW_BIDIRECTIONAL;  // control word, not frozen
  d[2] = 40;                                 // maximum distance, m
  put16(d, 16, -1234), put16(d, 18, 567), put16(d, 63, 89);  // base point, cm
  put16(d, 20, 4500);                                        // 45.00 degrees
  d[26] = 0x10;                                              // temperature measurement on
  d[28] = 3;
  put16(d, 29, 100), put16(d, 31, -200);
  put16(d, 33, 300), put16(d, 35, 400);
  put16(d, 37, -500), put16(d, 39, 600);
  put16(d, 61, 250);                                         // top height, cm
  put16(d, 68, 7071), put16(d, 70, 0), put16(d, 72, 7071), put16(d, 74, 0);
  d[76] = 9, d[77] = 1, d[78] = 0xFE;
  put16(d, 80, -30);                                         // bottom height (long form)
  d[79] = 0;
  ASSERT_TRUE(acknowledged(writeRecord(d, 1), 0xFF, kCode));

  // The host wrote -1234 cm and the object holds ten times that in millimetres.
  EXPECT_EQ(sm()->getBasePoint()->x, -12340);
  EXPECT_EQ(sm()->getBasePoint()->z, 890);
  const Bytes back = record();
  for (size_t ofs : {1, 2, 16, 17, 18, 19, 20, 21, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 61, 62, 63, 64,
                     68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 80, 81})
    EXPECT_EQ(back[ofs], d[ofs]) << "data " << ofs;
  // The two low bits of byte 26 are left out of the comparison. Byte 78 is checked apart from the
  // list too: 0xFE goes in and 0x06 comes back, so bits 3 to 7 are not kept.
  EXPECT_EQ(back[26] & 0xFC, 0x10);
  EXPECT_EQ(back[78], 0x06);
  EXPECT_GT(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(SubmapWriteTest, MillimetresAreRoundedToCentimetresOnTheWayOut) {
  // The values cover both signs and the half: 123.4 gives 123, -123.6 gives -124 and 0.5 gives 1.
  // Plain integer division would give -123 and 0 for the last two.
  sm()->basePoint_write(1234, -1236, 5);
  const Bytes back = record();
  EXPECT_EQ(get16(back, 16), 123);
  EXPECT_EQ(get16(back, 18), -124);
  EXPECT_EQ(get16(back, 63), 1);
  // Written back as read, the base point becomes whole centimetres.
  writeRecord(back, 1);
  EXPECT_EQ(sm()->getBasePoint()->x, 1230);
  EXPECT_EQ(sm()->getBasePoint()->y, -1240);
}

TEST_F(SubmapWriteTest, ARecordWrittenBackUnchangedSavesNothing) {
  const Bytes back = record();
  router.saveMapDelayedTimeSec = 0.0;
  ASSERT_TRUE(acknowledged(writeRecord(back, 1), 0xFF, kCode));
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_EQ(record(), back);
}

TEST_F(SubmapWriteTest, TheShortFormSetsTheBottomHeightToZero) {
  Bytes d = record();
  // A bottom height other than zero is stored first through the long form, so the zero found later
  // must come from the short write.
  put16(d, 80, -45);
  writeRecord(d, 1);
  ASSERT_EQ(sm()->getServiceZoneBottomHeightCm(), -45);
  d.resize(MB_SUBMAP_SHORT);
  ASSERT_TRUE(acknowledged(writeRecord(d, 0), 0xFF, kCode));
  EXPECT_EQ(sm()->getServiceZoneBottomHeightCm(), 0);
}

TEST_F(SubmapWriteTest, ALengthThatDisagreesWithTheFormIsRefusedAndChangesNothing) {
  Bytes d = record();
  // The changed distance serves as a marker: had one of the refused records been applied, 77 would
  // show up in the submap.
  d[2] = 77;
  struct Case {
    size_t n;
    uint8_t option;
  };
  // The length is judged together with the option. A record that is too long is refused, not cut,
  // and one that is too short is not filled up.
  for (const Case& c : {Case{80, 1}, Case{100, 0}, Case{90, 0}, Case{79, 0}, Case{101, 1}}) {
    Bytes cut = d;
    cut.resize(c.n, 0);
    EXPECT_EQ(errorOf(writeRecord(cut, c.option)), MBE_REFUSED) << c.n;
  }
  EXPECT_NE(sm()->maxDistanceM, 77);
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(SubmapWriteTest, CreateModeWithDeleteAllLeavesOnlyTheNewSubmap) {
  ASSERT_EQ(router.map.addSubmap(6), 6);
  Bytes d = record();
  // With these two bits set, a write to submap 7 removes submaps 5 and 6 and leaves a count of
  // one.
  d[79] = 0x02 | 0x04;
  ASSERT_TRUE(acknowledged(write(0xFF, 0x6007, d, 0, 1), 0xFF, 0x6007));
  EXPECT_EQ(router.map.getSubmapCount(), 1);
  EXPECT_NE(router.map.findSubmapByID(7), nullptr);
  EXPECT_EQ(router.map.findSubmapByID(6), nullptr);
}

TEST_F(SubmapWriteTest, AnUnknownSubmapIsAddedByItsRecord) {
  // The record is read from submap 5 and sent to the code of submap 6, so the code decides which
  // submap is written, and submap 5 stays.
  Bytes d = record();
  d[2] = 33;
  ASSERT_TRUE(acknowledged(write(0xFF, 0x6006, d, 0, 1), 0xFF, 0x6006));
  ASSERT_NE(router.map.findSubmapByID(6), nullptr);
  EXPECT_EQ(router.map.findSubmapByID(6)->maxDistanceM, 33);
  EXPECT_NE(router.map.findSubmapByID(kId), nullptr);
}

TEST_F(SubmapWriteTest, MembersComeFromTheList) {
  Bytes d = record();
  // Zero entries are not members: the list 31 32 00 00 gives a count of two.
  d[3] = 0x31, d[4] = 0x32, d[5] = 0, d[6] = 0;
  writeRecord(d, 1);
  EXPECT_EQ(sm()->getDevicesCount(), 2);
  EXPECT_NE(sm()->findSubmapDevice(0x32), nullptr);
  const Bytes back = record();
  EXPECT_EQ(Bytes(back.begin() + 3, back.begin() + 5), Bytes({0x31, 0x32}));
}

}  // namespace
