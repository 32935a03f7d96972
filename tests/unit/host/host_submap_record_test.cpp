// The host's submap record: its conversions as tables, and the record read through the
// protocol with its fields, sizes, unknown-id error and the cleared updated mark.
#include <cmath>
#include <limits>

#include "Math/quaternion.h"
#include "host_reads_fixture.h"
#include "map/submap.h"
#include "protocols/mb_submap_record.h"

namespace {

// A length in millimetres and the centimetres expected in a signed 16-bit field.
struct CmCase {
  int32_t mm;
  int16_t cm;
};
class CentimetreTest : public testing::TestWithParam<CmCase> {};
TEST_P(CentimetreTest, RoundsHalfAwayFromZeroAndSaturates) { EXPECT_EQ(mbCentimetres(GetParam().mm), GetParam().cm); }
// Halves go away from zero on both sides: 5 gives 1, -5 gives -1 and 12345 gives 1235. 327670 is
// the last multiple of ten that fits; 327680 would be 32768 and is held at 32767, and -327690 is
// held at -32768. The two INT32 limits catch a rounding step that overflows before it divides.
INSTANTIATE_TEST_SUITE_P(Cases, CentimetreTest,
                         testing::Values(CmCase{0, 0}, CmCase{4, 0}, CmCase{5, 1}, CmCase{-4, 0}, CmCase{-5, -1},
                                         CmCase{12345, 1235}, CmCase{-12344, -1234}, CmCase{327670, 32767},
                                         CmCase{327680, 32767}, CmCase{-327690, -32768},
                                         CmCase{INT32_MAX, 32767}, CmCase{INT32_MIN, -32768}));

// An angle in degrees and the hundredths expected, which run from 0 to 35999.
struct AngleCase {
  float deg;
  uint16_t h;
};
class AngleTest : public testing::TestWithParam<AngleCase> {};
TEST_P(AngleTest, HundredthsInTheTurn) { EXPECT_EQ(mbAngleHundredths(GetParam().deg), GetParam().h); }
// Negative angles and whole turns are folded in: -90 gives 27000, and 725.25 leaves 5.25, so 525.
// 359.999 rounds to 36000 and must then become 0, so the fold has to hold after rounding as well.
// NaN and infinity have no place in the turn and give 0.
INSTANTIATE_TEST_SUITE_P(Cases, AngleTest,
                         testing::Values(AngleCase{0.0f, 0}, AngleCase{90.5f, 9050}, AngleCase{-90.0f, 27000},
                                         AngleCase{360.0f, 0}, AngleCase{725.25f, 525}, AngleCase{359.999f, 0},
                                         AngleCase{std::numeric_limits<float>::quiet_NaN(), 0},
                                         AngleCase{std::numeric_limits<float>::infinity(), 0}));

// The four results are expected in the order of the constructor's arguments.
struct QuatCase {
  Quaternion q;
  int16_t out[4];
};
class QuatTest : public testing::TestWithParam<QuatCase> {};
TEST_P(QuatTest, NormalisedTimesTenThousand) {
  int16_t got[4];
  mbQuaternionX10000(GetParam().q, got);
  for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], GetParam().out[i]) << i;
}
// Each part is divided by the length: (0, 0, -3, 4) has length 5 and gives -6000 and 8000, and
// four ones have length 2 and give 5000 each. A zero or NaN quaternion cannot be normalised and
// gives the identity, 10000 followed by zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuatTest,
    testing::Values(QuatCase{Quaternion(0, 0, 0, 0), {10000, 0, 0, 0}}, QuatCase{Quaternion(2, 0, 0, 0), {10000, 0, 0, 0}},
                    QuatCase{Quaternion(1, 1, 1, 1), {5000, 5000, 5000, 5000}},
                    QuatCase{Quaternion(0, 0, -3, 4), {0, 0, -6000, 8000}},
                    QuatCase{Quaternion(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0), {10000, 0, 0, 0}}));

// The low byte comes first. The cast restores the sign, so the bytes 38 FF read as -200.
int16_t i16At(const Bytes& d, size_t at) { return static_cast<int16_t>(d[at] | (d[at + 1] << 8)); }

class SubmapRecordTest : public HostReadTest {
 protected:
  // The router is shared between tests, so the submap has to go before the next test, which may
  // expect number 7 to be unknown. This also runs after tests that never added it.
  void TearDown() override {
    router.map.deleteSubmap(7);
    HostReadTest::TearDown();
  }
};

TEST_F(SubmapRecordTest, RecordFieldsThroughTheProtocol) {
  ASSERT_EQ(router.map.addSubmap(7), 7);
  Submap* sm = router.map.findSubmapByID(7);
  for (uint8_t a = 0x31; a <= 0x33; a++) {
    ASSERT_NE(addKnown(a), nullptr);
    ASSERT_TRUE(sm->addDevice(a, true));
  }
  sm->trilaterationStartAdr = 0x32;
  sm->maxDistanceM = 50;
  // The values exercise the centimetre conversion inside the record: 12345 gives 1235, -15 rounds
  // away from zero to -2, and 400000 would be 40000 and is held at 32767.
  sm->basePoint = Vector3int(12345, -15, 400000);
  sm->setAngleXYWithoutMove(-90.0f);
  sm->prevMapCase.first_trilat.adr_base = 0x31;
  sm->prevMapCase.first_trilat.adr_1 = 0x33;
  const PolygonPoint pts[2] = {{100, -200}, {-300, 400}};
  sm->serviceAreaPolygon.allocatePoints(2, pts);
  sm->defaultNimbetsHeightMm = 1234;
  // A plane without a valid rotation must be sent as the identity: 10000 at byte 68 and zeros in
  // bytes 70 to 75.
  sm->plane.q = Quaternion(0, 0, 0, 0);
  // Binary 1101 comes back as 0101 in byte 78, so bit 3 is not passed on.
  sm->calibratingBeaconsIndex = 0x0D;
  // Set beforehand so that the cleared mark checked after the read is the work of the read.
  router.setSubmapUpdated(7, true);

  // The low byte of the code is the submap number. The last argument asks for the long form of 100
  // bytes; without it the record ends at byte 80, ahead of the bottom height checked there.
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x6007, MB_MODE_BUFFERED, 1);
  ASSERT_EQ(d.size(), 100u);
  EXPECT_EQ(d[0], 0x32);
  EXPECT_EQ(d[1], sm->getControllWord());
  EXPECT_EQ(d[2], 50);
  // Members are listed by address, and the unused fourth place is zero.
  EXPECT_EQ(Bytes(d.begin() + 3, d.begin() + 7), (Bytes{0x31, 0x32, 0x33, 0}));
  EXPECT_EQ(Bytes(d.begin() + 7, d.begin() + 15), Bytes(sm->nearbySubmaps, sm->nearbySubmaps + 8));
  EXPECT_EQ(i16At(d, 16), 1235);
  EXPECT_EQ(i16At(d, 18), -2);
  // Read as unsigned because the field runs up to 35999, past the signed range.
  EXPECT_EQ(static_cast<uint16_t>(i16At(d, 20)), 27000);
  EXPECT_EQ(Bytes(d.begin() + 22, d.begin() + 26), (Bytes{0x31, 0x33, 0, 0}));
  EXPECT_EQ(d[28], 2);
  // Points follow the count as x and y pairs of two bytes each, so the second point starts at byte
  // 33.
  EXPECT_EQ(i16At(d, 29), 100);
  EXPECT_EQ(i16At(d, 31), -200);
  EXPECT_EQ(i16At(d, 33), -300);
  EXPECT_EQ(i16At(d, 35), 400);
  EXPECT_EQ(i16At(d, 61), sm->getServiceZoneTopHeightCm());
  EXPECT_EQ(i16At(d, 63), 32767);
  EXPECT_EQ(d[65], sm->maxHelperDistanceDeviation_cm);
  EXPECT_EQ(i16At(d, 66), 123);
  EXPECT_EQ(i16At(d, 68), 10000);
  EXPECT_EQ(Bytes(d.begin() + 70, d.begin() + 76), Bytes(6, 0));
  EXPECT_EQ(d[76], sm->measureTemperatureIntervalMin);
  EXPECT_EQ(d[78], 0x05);
  EXPECT_EQ(i16At(d, 80), sm->getServiceZoneBottomHeightCm());
  EXPECT_FALSE(addressMaskGet(router.submapUpdMask, 7));
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x6007).size(), 80u);
}

TEST_F(SubmapRecordTest, AnUnknownSubmapIsRefused) {
  EXPECT_EQ(read(MB_ADDRESS_MODEM, 0x6007), (Bytes{0xFF, 0x83, 3}));
  EXPECT_EQ(read(MB_ADDRESS_MODEM, 0x60FF), (Bytes{0xFF, 0x83, 3}));
}

}  // namespace

namespace {

// On the wire an item takes four bytes: receiver, transmitter and the distance with its low byte
// first.
struct PairItem {
  uint8_t rx, tx;
  uint16_t mm;
};

// Reads eight items from the front of the page, so d must hold at least 32 bytes.
std::vector<PairItem> items(const Bytes& d) {
  std::vector<PairItem> out;
  for (size_t k = 0; k < 8; k++)
    out.push_back({d[4 * k], d[4 * k + 1], static_cast<uint16_t>(d[4 * k + 2] | (d[4 * k + 3] << 8))});
  return out;
}

class SubmapRangesTest : public SubmapRecordTest {
 protected:
  Submap* threeMembers() {
    // The checks here are EXPECT because the function returns a value, and the ASSERT macros can
    // only leave a function that returns void.
    EXPECT_EQ(router.map.addSubmap(7), 7);
    Submap* sm = router.map.findSubmapByID(7);
    for (uint8_t a = 0x31; a <= 0x33; a++) {
      Device* dev = addKnown(a);
      EXPECT_NE(dev, nullptr);
      EXPECT_TRUE(sm->addDevice(a, true));
    }
    return sm;
  }
  // Makes the two directions of a pair differ: 0x31 to 0x32 gives 1002 and 0x32 to 0x31 gives
  // 2001, so an item with its ends swapped is caught.
  static uint16_t measured(uint8_t tx, uint8_t rx) { return static_cast<uint16_t>(1000 * (tx - 0x30) + (rx - 0x30)); }
};

TEST_F(SubmapRangesTest, TheScanOfOrderedPairsGoesOnAcrossReads) {
  threeMembers();
  for (uint8_t tx = 0x31; tx <= 0x33; tx++)
    for (uint8_t rx = 0x31; rx <= 0x33; rx++)
      if (tx != rx) router.findDevice(tx)->addRange(rx, measured(tx, rx));
  // Ordered pairs (tx, rx) of distinct members, rx running fastest.
  const std::vector<std::pair<uint8_t, uint8_t>> order = {{0x31, 0x32}, {0x31, 0x33}, {0x32, 0x31},
                                                          {0x32, 0x33}, {0x33, 0x31}, {0x33, 0x32}};
  // Kept outside the loop because the scan does not restart with each read. A page has eight items
  // for six pairs, so the first read wraps and ends on pair 1, the second begins at pair 2 and the
  // third at pair 4. After 24 items the scan has gone round four times.
  size_t next = 0;
  for (int readNo = 0; readNo < 3; readNo++) {
    // For this code the third argument, elsewhere the mode, is the submap number.
    const Bytes d = readData(MB_ADDRESS_MODEM, 0x4001, 7);
    ASSERT_EQ(d.size(), 40u);
    for (const PairItem& it : items(d)) {
      const auto& p = order[next++ % order.size()];
      EXPECT_EQ(it.tx, p.first) << readNo;
      EXPECT_EQ(it.rx, p.second) << readNo;
      EXPECT_EQ(it.mm, measured(p.first, p.second)) << readNo;
    }
    EXPECT_EQ(d[32], 0);
  }
}

TEST_F(SubmapRangesTest, AFrozenSubmapGivesTheDistanceOfThePositionsHalvedOnTheLongScale) {
  Submap* sm = threeMembers();
  // No ranges are added in this test, so the distances read below can only come from the
  // positions.
  sm->setFrozen(true);
  router.findDevice(0x31)->map_data.posGlobal.posMm = Vector3int(0, 0, 0);
  router.findDevice(0x32)->map_data.posGlobal.posMm = Vector3int(3000, 4000, 0);
  router.findDevice(0x33)->map_data.posGlobal.posMm = Vector3int(200000, 0, 0);
  router.map.mapRangeScale = MR_128M;
  const std::vector<PairItem> got = items(readData(MB_ADDRESS_MODEM, 0x4001, 7));
  EXPECT_EQ(got[0].mm, 2500);   // 0x31 -> 0x32: 5000 mm halved
  EXPECT_EQ(got[1].mm, 65535);  // 200 m halved is still past the field
  sm->setFrozen(false);
}

TEST_F(SubmapRangesTest, AnUnknownSubmapOrASingleMemberGivesNoItems) {
  // Unlike the submap record, this page answers an unknown submap with zeros and no error.
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x4001, 9), Bytes(40, 0));
  ASSERT_EQ(router.map.addSubmap(7), 7);
  ASSERT_NE(addKnown(0x31), nullptr);
  ASSERT_TRUE(router.map.findSubmapByID(7)->addDevice(0x31, true));
  // One member forms no ordered pair, so the scan has nothing to give and must still come to an
  // end.
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x4001, 7), Bytes(40, 0));
}

}  // namespace

namespace {

int32_t i32(const Bytes& d, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so the low byte is first on the wire. The shifts are done
  // unsigned, and the final cast turns FF FF FF FF into -1.
  for (int b = 3; b >= 0; b--) v = (v << 8) | d[at + b];
  return static_cast<int32_t>(v);
}

TEST_F(SubmapRecordTest, PositionsGiveTheGlobalAndTheMemberPosition) {
  ASSERT_EQ(router.map.addSubmap(7), 7);
  Device* dev = addKnown(0x31);
  ASSERT_NE(dev, nullptr);
  Submap* sm = router.map.findSubmapByID(7);
  ASSERT_TRUE(sm->addDevice(0x31, true));
  dev->map_data.posGlobal.posMm = Vector3int(-1, 200000, -3000);
  sm->findSubmapDevice(0x31)->posMm = Vector3int(5, -6, 7);
  // The option byte names the submap whose local position is wanted. The page holds the global x,
  // y and z, the submap number at byte 12 and the local x, y and z from byte 13.
  Bytes d = readData(0x31, 0x5003, MB_MODE_BUFFERED, 7);
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(i32(d, 0), -1);
  EXPECT_EQ(i32(d, 4), 200000);
  EXPECT_EQ(i32(d, 8), -3000);
  EXPECT_EQ(d[12], 7);
  EXPECT_EQ(i32(d, 13), 5);
  EXPECT_EQ(i32(d, 17), -6);
  EXPECT_EQ(i32(d, 21), 7);
  // A submap that does not hold the device leaves the local part zero.
  d = readData(0x31, 0x5003, MB_MODE_BUFFERED, 9);
  // The number asked for is repeated even though that submap gives no position.
  EXPECT_EQ(d[12], 9);
  EXPECT_EQ(Bytes(d.begin() + 13, d.end()), Bytes(19, 0));
  // An unknown address in buffered mode is answered as for the modem itself.
  EXPECT_EQ(readData(0x77, 0x5003, MB_MODE_BUFFERED, 7), Bytes(32, 0));
}

}  // namespace
