// The simulated measuring beacons in-process: hand-built time resets and range reads
// against a fixed world of true positions.
#include <gtest/gtest.h>

#include <vector>

#include "router/us_cycle.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_measure.h"
#include "support/fake_clock.h"
#include "unit/mobile/mobile_settings_guard.h"
#include "utils/gen_utils.h"

namespace {

using qxsim::Bytes;
using qxsim::SimMeasureWorld;
using qxsim::SimPlannedAnswer;
using qxsim::SimTimeReset;

constexpr uint8_t kTx = 20;
constexpr double kTR = 100.0;
// Air time in seconds handed to the world for an answer of whatever size, so the expected due
// times below can be summed by hand.
constexpr double kAir26 = 0.0005;

// A time reset from the function code on, laid out by hand: list length L (the list
// holds list[] and zeros), the mode byte, the items, the trailing byte.
Bytes timeReset(uint8_t tx, uint8_t rangeM, const Bytes& slots, uint16_t w, uint16_t s, uint8_t mode,
                const Bytes& items = {}, const Bytes& list = {0x79}, uint8_t L = 8) {
  // The third byte holds the range limit in metres above a low bit set to 1: 7 m gives 7 << 1 | 1
  // = 15. The last two bytes are 0x2710, low byte first, which DecodesEveryLayout expects back as
  // nextWake 10000.
  Bytes b{81, tx, static_cast<uint8_t>(rangeM << 1 | 1), 0x10, 0x27};
  for (size_t i = 0; i < 6; i++) b.push_back(i < slots.size() ? slots[i] : 0);
  // Both times count in steps of 10 us, low byte first: w = 100 is a wait of 1 ms before the first
  // slot, s = 500 a slot of 5 ms.
  b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(s),
                     static_cast<uint8_t>(s >> 8)});
  // With L = 8 the list fills bytes 15 to 22, the mode byte is byte 23 and the items begin at byte
  // 24. RefusedFramesChangeNothing patches byte 25 by index, so a change of layout here must be
  // carried over there.
  for (size_t i = 0; i < L; i++) b.push_back(i < list.size() ? list[i] : 0);
  // Bit 0x08 announces items. It is set here from the items themselves, so callers pass the mode
  // without it.
  b.push_back(static_cast<uint8_t>(mode | (items.empty() ? 0 : 0x08)));
  b.insert(b.end(), items.begin(), items.end());
  b.push_back(0);
  return b;
}

// EXPECT is used because ASSERT needs a void function. A refused frame therefore marks the test as
// failed, but the caller goes on with a default-built q.
SimTimeReset decoded(const Bytes& b) {
  SimTimeReset q;
  std::string why;
  EXPECT_TRUE(qxsim::simDecodeTimeReset(b.data(), b.size(), &q, &why)) << why;
  return q;
}

// The raw range sits in bytes 3 and 4 of a receiver's answer, low byte first, and 0 means that
// there is no range.
uint16_t rangeOf(const Bytes& f) { return static_cast<uint16_t>(f[3] | f[4] << 8); }

class SimMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mobile at the origin; beacons 1-4 at 5 m, beacon 6 at 10 m, beacon 7 at 6 m.
    world.place(kTx, {0, 0, 0});
    world.place(1, {5000, 0, 0});
    world.place(2, {0, 5000, 0});
    world.place(3, {3000, 4000, 0});
    world.place(4, {0, 0, 5000});
    world.place(6, {6000, 8000, 0});
    world.place(7, {6000, 0, 0});
  }
  // The time reset is placed at kTR. A test that needs another moment, such as the one with the
  // moving mobile, calls the world directly.
  std::vector<SimPlannedAnswer> answers(const Bytes& q) {
    return world.answersToTimeReset(decoded(q), kTR, [](size_t) { return kAir26; });
  }
  SimMeasureWorld world;
};

TEST_F(SimMeasureTest, RawRangesOfTrueDistances) {
  struct Case {
    double mm, temperature;
    int16_t a;
    uint8_t mult;
    bool chip;
    uint16_t raw;
  };
  // The expected values show the order of the steps. The 70 mm is added before the scaling by
  // sound speed: 5070 x 343 / 345.238 = 5037.1, whereas adding it afterwards would round to 5038.
  // Warmer air shortens the flight and so the raw range, and a distance too large for 16 bits
  // stops at 65535 instead of wrapping.
  const Case cases[] = {
      {5000, 23, 0, 1, false, 4968},   // 5000 x 343 / 345.238
      {5000, 23, 0, 1, true, 5037},    // the 70 mm the modem takes off again
      {5000, 23, 30, 1, false, 4938},  // the modem's range offset
      {5000, 23, 0, 2, false, 2484},   // range scale 2
      {5000, 33, 0, 1, false, 4882},   // 10 degC warmer than the modem believes
      {10000, 23, 0, 1, false, 9935},
      {0, 23, 0, 1, false, 0},
      {1e9, 23, 0, 1, false, 65535},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qxsim::simRawRange(c.mm, c.temperature, c.a, c.mult, c.chip), c.raw) << c.mm << " " << c.temperature;
}

// Runs a distance through the simulator's raw range and back through the modem's own correction,
// so the two formulas must stay inverse to each other. The stored temperature is an offset from 23
// degC, hence 0 here matches the 23.0 given to simRawRange. The 1 mm tolerance covers the rounding
// of the raw value to a whole number.
TEST(SimMeasureModem, CorrectedRangeIsTheTrueDistanceWhenTemperaturesAgree) {
  FakeClock clock;
  MobileSettingsGuard settings;
  saveable_data_cflash.router_saveable.temperature_air_minus23 = 0;
  saveable_data_cflash.router_saveable.distance_param_a = 0;
  for (double d : {300.0, 1234.0, 5000.0, 17777.0, 40000.0}) {
    for (bool chip : {false, true}) {
      const uint16_t raw = qxsim::simRawRange(d, 23.0, 0, 1, chip);
      const double corrected = ultrasoundRangeCorrection(raw, chip ? US_RANGE_COR_CHIP_KNOWN : 0);
      EXPECT_NEAR(corrected, d, 1.0) << d << " " << chip;
    }
  }
}

// The decoder gets just the bytes and their count, so it has to work out the list length itself.
// The receiver list has at least the six fixed places, zeros included, and item 24 adds its
// addresses behind them: six slots plus 8 and 9 give eight entries. Item 21 stands before item 24,
// so the decoder must step over it to find them.
TEST_F(SimMeasureTest, DecodesEveryLayout) {
  struct Case {
    const char* what;
    Bytes frame;
    uint8_t L;
    Bytes receivers;
  };
  const Case cases[] = {
      {"four receivers", timeReset(kTx, 7, {1, 2, 3, 4}, 100, 500, 0x24), 8, {1, 2, 3, 4, 0, 0}},
      {"eight with item 24",
       timeReset(kTx, 7, {1, 2, 3, 4, 6, 7}, 100, 500, 0x24, {21, 24, 2, 8, 9, 28, 1, 30, 1, 0, 2, 0, 0, 31, 1, 2, 3, 4}),
       8,
       {1, 2, 3, 4, 6, 7, 8, 9}},
      {"multi-frequency list of 6", timeReset(255, 7, {1}, 100, 500, 0x24, {}, {0x20, 0x00, 0x03, 20, 21}, 6), 6,
       {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const SimTimeReset q = decoded(c.frame);
    EXPECT_EQ(q.listLen, c.L) << c.what;
    EXPECT_EQ(q.receivers, c.receivers) << c.what;
    EXPECT_EQ(q.rangeM, 7) << c.what;
    EXPECT_TRUE(q.txMobile) << c.what;
    EXPECT_EQ(q.nextWake, 10000) << c.what;
    EXPECT_EQ(q.waitX10us, 100) << c.what;
    EXPECT_EQ(q.slotX10us, 500) << c.what;
  }
}

TEST_F(SimMeasureTest, RefusedFramesChangeNothing) {
  Bytes goodItems = timeReset(kTx, 7, {1}, 100, 500, 0x24, {24, 1, 9});
  Bytes itemOverrun = goodItems;
  itemOverrun[25] = 5;  // item 24 claims more receivers than the frame holds
  Bytes unknownItem = timeReset(kTx, 7, {1}, 100, 500, 0x24, {99, 1});
  Bytes noAlwaysBit = timeReset(kTx, 7, {1}, 100, 500, 0x20);
  // Twenty bytes end inside the list, before the mode byte at 23.
  const Bytes shortFrame(goodItems.begin(), goodItems.begin() + 20);
  Bytes notQ = goodItems;
  notQ[0] = 82;
  const std::vector<const Bytes*> refused = {&itemOverrun, &unknownItem, &noAlwaysBit, &shortFrame, &notQ};
  for (const Bytes* b : refused) {
    SimTimeReset q;
    // 77 is a marker: if it is still there after the refusal, the decoder did not write into its
    // output before it had accepted the whole frame.
    q.transmitter = 77;
    std::string why;
    EXPECT_FALSE(qxsim::simDecodeTimeReset(b->data(), b->size(), &q, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(q.transmitter, 77);
  }
  qxsim::SimRangeRead s;
  s.transmitter = 77;
  const uint8_t cut[2] = {83, 20};
  EXPECT_FALSE(qxsim::simDecodeRangeRead(cut, sizeof cut, &s, nullptr));
  EXPECT_EQ(s.transmitter, 77);
}

// Answer 0 is the transmitter's and receiver k follows at index k + 1. A receiver is due at the
// time reset plus the wait, k slots and the air time: beacon 3 (k = 2) at 100 + 0.001 + 0.010 +
// 0.0005 = 100.0115 s.
TEST_F(SimMeasureTest, FourReceiversAnswerInTheirSlots) {
  const auto a = answers(timeReset(kTx, 7, {1, 2, 3, 4}, 100, 500, 0x24));
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(qxsim::toHex(a[0].frame).substr(0, 17), "14 51 00 03 e4 0c");  // the transmitter, 15 bytes
  EXPECT_EQ(a[0].frame.size(), 15u);
  EXPECT_DOUBLE_EQ(a[0].due, kTR + 0.002);
  for (size_t k = 0; k < 4; k++) {
    const Bytes& f = a[k + 1].frame;
    ASSERT_EQ(f.size(), 26u);
    EXPECT_EQ(f[0], k + 1);
    EXPECT_EQ(f[1], 83);
    EXPECT_EQ(f[2], kTx);
    EXPECT_EQ(rangeOf(f), 4968);
    EXPECT_EQ(f[14] | f[15] << 8, 2000);
    // A CRC16 taken over a frame together with its own appended CRC comes out as 0, so no expected
    // checksum has to be written down.
    EXPECT_EQ(calc_crc16(f.data(), static_cast<uint16_t>(f.size())), 0);  // CRC over the frame
    EXPECT_NEAR(a[k + 1].due, kTR + 0.001 + k * 0.005 + kAir26, 1e-9);
  }
  world.askBeaconsPack = true;
  EXPECT_EQ(answers(timeReset(kTx, 7, {1}, 100, 500, 0x24))[0].frame[2], 0x02);
}

TEST_F(SimMeasureTest, ItemReceiversTakeTheSlotsAfterTheSixth) {
  // The limit is 12 m here so that beacon 6, at 10 m, is measured. The last line of the test asks
  // for the same beacon with 7 m and gets 0.
  const Bytes q = timeReset(kTx, 12, {1, 2, 3, 4, 6, 7}, 100, 500, 0x24, {24, 2, 8, 9});
  const auto a = answers(q);
  ASSERT_EQ(a.size(), 9u);  // the transmitter and eight receivers
  EXPECT_EQ(rangeOf(a[5].frame), 9935);  // beacon 6 at 10 m
  EXPECT_NEAR(a[6].due, kTR + 0.001 + 5 * 0.005 + kAir26, 1e-9);
  // 8 and 9 have no place: they answer in their slots with no range.
  for (size_t k : {7u, 8u}) {
    // Entries 7 and 8 are the seventh and eighth receivers, whose addresses 8 and 9 happen to
    // equal k + 1. Their slots are counted from 0, so address 8 waits six slots, 30 ms.
    EXPECT_EQ(a[k].frame[0], k + 1);
    EXPECT_EQ(rangeOf(a[k].frame), 0);
    EXPECT_NEAR(a[k].due, kTR + 0.001 + (k - 1) * 0.005 + kAir26, 1e-9);
  }
  world.place(8, {8000, 0, 0});
  const auto b = answers(q);
  ASSERT_EQ(b.size(), 9u);
  EXPECT_EQ(b[7].frame[0], 8);
  EXPECT_GT(rangeOf(b[7].frame), 0);
  EXPECT_EQ(rangeOf(answers(timeReset(kTx, 7, {6}, 100, 500, 0x24))[1].frame), 0);  // beyond 7 m
}

TEST_F(SimMeasureTest, UnfrozenCycleAndSearchMode) {
  // With wait and slot both 0 there are no slots to answer in, so just the transmitter's answer is
  // planned.
  const auto unfrozen = answers(timeReset(kTx, 7, {1, 2}, 0, 0, 0x24));
  ASSERT_EQ(unfrozen.size(), 1u);
  EXPECT_EQ(unfrozen[0].frame[1], 81);

  // The mode gains bit 0x80 and the frame names no receivers, so the world picks them by distance.
  // Beacon 6 at 10 m stays out. Beacons 1 and 7 both fall into slot 1 (7 mod 6 = 1) and are due at
  // the same moment, and both answers are still planned.
  const auto search = answers(timeReset(kTx, 7, {}, 100, 500, 0xA4));
  // Beacons within 7 m (1, 2, 3, 4 at 5 m, 7 at 6 m) answer in slot address mod 6.
  std::vector<uint8_t> senders;
  for (size_t i = 1; i < search.size(); i++) {
    const uint8_t a = search[i].frame[0];
    senders.push_back(a);
    EXPECT_NEAR(search[i].due, kTR + 0.001 + (a % 6) * 0.005 + kAir26, 1e-9) << int(a);
  }
  EXPECT_EQ(senders, (std::vector<uint8_t>{1, 2, 3, 4, 7}));
}

TEST_F(SimMeasureTest, RangeReadGetsTheSameResult) {
  answers(timeReset(kTx, 7, {1}, 100, 500, 0x24));
  const uint8_t s[4] = {83, kTx, 1, 0};
  qxsim::SimRangeRead rq;
  ASSERT_TRUE(qxsim::simDecodeRangeRead(s, sizeof s, &rq, nullptr));
  EXPECT_EQ(rq.transmitter, kTx);
  EXPECT_TRUE(rq.txMobile);
  const SimPlannedAnswer a = world.answerToRangeRead(5, rq, 200.0);
  EXPECT_EQ(a.frame.size(), 26u);
  EXPECT_EQ(rangeOf(a.frame), 0);  // 5 is not in the world
  // The time reset named beacon 1 alone, yet beacon 2 returns its range: a range read is not bound
  // to the receivers of that time reset.
  const SimPlannedAnswer b = world.answerToRangeRead(2, rq, 200.0);
  EXPECT_EQ(rangeOf(b.frame), 4968);
  EXPECT_LT(b.due - 200.0, 0.010);
  // Transmitter 0 names nobody to measure against, so even a placed beacon returns range 0.
  rq.transmitter = 0;
  const SimPlannedAnswer c = world.answerToRangeRead(2, rq, 200.0);
  EXPECT_EQ(c.frame[2], 0);
  EXPECT_EQ(rangeOf(c.frame), 0);  // telemetry only
}

TEST_F(SimMeasureTest, MobilesLoopAlongTheirPathsAndAreMeasuredAtTheTimeReset) {
  world.setPath(30, {{0, 0, 0}, {4000, 0, 0}}, 1000.0);  // there and back: 8 s a loop
  struct Case {
    double t, x;
  };
  // The position follows from the way covered modulo the 8000 mm loop: at 5 s the mobile has gone
  // 5000 mm and is 1000 mm into the way back, at x = 3000; at 9 s it is 1 s into the second loop.
  const Case cases[] = {{0, 0}, {1, 1000}, {4, 4000}, {5, 3000}, {9, 1000}, {16, 0}};
  for (const Case& c : cases) {
    qxsim::SimPosition p;
    ASSERT_TRUE(world.positionAt(30, c.t, &p));
    EXPECT_NEAR(p.x, c.x, 1e-6) << c.t;
    EXPECT_EQ(p.y, 0.0);
  }
  Bytes q = timeReset(30, 7, {1}, 100, 500, 0x24);
  // At 2 s the mobile is at x = 2000, 3000 mm from beacon 1, and 3000 x 343 / 345.238 rounds to
  // 2981. At kTR it would be at x = 4000 instead, as 100 s is 4 s into a loop.
  const auto a = world.answersToTimeReset(decoded(q), 2.0, [](size_t) { return kAir26; });
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(rangeOf(a[1].frame), 2981);  // 3000 mm at t_TR = 2 s
  qxsim::SimPosition none;
  EXPECT_FALSE(world.positionAt(99, 1.0, &none));
}

TEST_F(SimMeasureTest, PublishedPositionsOfCoordinatesAndBeaconsPack) {
  struct Case {
    Bytes frame;
    bool accepted;
    uint8_t address;
    double x, y, z;
  };
  // Function 87 carries signed 16-bit centimetres: 0x007B = 123 gives 1230 mm and 0xFFCE = -50
  // gives -500 mm. Functions 94 and 95 carry signed 32-bit millimetres: 0xFFFFE9D2 is -5678.
  const Case cases[] = {
      {{87, 1, 20, 0x7B, 0x00, 0xCE, 0xFF, 0x00, 0x00, 9, 9}, true, 20, 1230, -500, 0},  // centimetres
      {{94, 1, 21, 0xD2, 0x04, 0, 0, 0xD2, 0xE9, 0xFF, 0xFF, 90, 0, 0, 0}, true, 21, 1234, -5678, 90},
      {{95, 0x81, 5, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0}, true, 5, 10000, 0, 1000},
      {{87, 0, 20, 0x7B, 0x00, 0xCE, 0xFF, 0x00, 0x00}, false, 0, 0, 0, 0},  // no item
      {{94, 1, 21, 0xD2, 0x04, 0, 0, 0xD2}, false, 0, 0, 0, 0},             // cut short
      {{88, 1, 20, 0x7B, 0x00, 0xCE, 0xFF, 0x00, 0x00}, false, 0, 0, 0, 0},  // another function
  };
  for (const Case& c : cases) {
    qxsim::SimPublished p;
    p.address = 77;
    ASSERT_EQ(qxsim::simDecodePublished(c.frame.data(), c.frame.size(), 3.5, &p), c.accepted) << int(c.frame[0]);
    if (!c.accepted) {
      EXPECT_EQ(p.address, 77);
      continue;
    }
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.function, c.frame[0]);
    EXPECT_DOUBLE_EQ(p.position.x, c.x);
    EXPECT_DOUBLE_EQ(p.position.y, c.y);
    EXPECT_DOUBLE_EQ(p.position.z, c.z);
    EXPECT_DOUBLE_EQ(p.time, 3.5);
  }
  world.notePublished(cases[0].frame.data(), cases[0].frame.size(), 1.0);
  // This frame bears address 20 as well, so if it were taken it would replace the first position
  // and the time would read 2.0.
  world.notePublished(cases[3].frame.data(), cases[3].frame.size(), 2.0);  // refused: the first stays
  ASSERT_NE(world.published(20), nullptr);
  EXPECT_DOUBLE_EQ(world.published(20)->time, 1.0);
  EXPECT_EQ(world.published(21), nullptr);
}

TEST_F(SimMeasureTest, NoiseRepeatsBySeed) {
  auto sequence = [this](uint32_t seed) {
    world.noiseSigmaMm = 50.0;
    // Seeding again restarts the noise, so each run of eight ranges depends on the seed alone and
    // not on the draws made before it.
    world.seed(seed);
    std::vector<uint16_t> raws;
    for (int i = 0; i < 8; i++) raws.push_back(world.measureRaw(kTx, 1, 7));
    return raws;
  };
  const auto first = sequence(7);
  EXPECT_EQ(sequence(7), first);
  EXPECT_NE(sequence(8), first);
  bool varies = false;
  for (uint16_t r : first) {
    EXPECT_NEAR(r, 4968, 300);  // six sigma
    varies |= r != first[0];
  }
  EXPECT_TRUE(varies);
}

TEST_F(SimMeasureTest, DropoutAndSleepSilenceOnlyTheirLinks) {
  world.setDropout(kTx, 2, true);
  EXPECT_EQ(world.measureRaw(kTx, 2, 7), 0);
  EXPECT_EQ(world.measureRaw(kTx, 1, 7), 4968);
  // A dropout belongs to an ordered pair of transmitter and receiver, so the way back from 2 to
  // kTx still measures.
  EXPECT_EQ(world.measureRaw(2, kTx, 7), 4968);  // the other direction is another link
  world.setDropout(kTx, 2, false);
  EXPECT_EQ(world.measureRaw(kTx, 2, 7), 4968);
  // Sleep differs from having no place in the world: an unplaced beacon still answers with range
  // 0, a sleeping one leaves its slot empty, and beacon 4 moves up to index 3 of the answers.
  world.setAsleep(3, true);
  const auto a = answers(timeReset(kTx, 7, {1, 2, 3, 4}, 100, 500, 0x24));
  ASSERT_EQ(a.size(), 4u);  // beacon 3 sleeps and does not answer
  EXPECT_EQ(a[3].frame[0], 4);
}

}  // namespace
