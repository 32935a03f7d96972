// Measuring devices of the radio world, in-process: a time reset handed to the board
// brings the answers of its transmitter and receivers as device answers at their due
// times, counted from when it went on air, and a range read brings the receiver's result.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "radio_world_fixture.h"

namespace {

class RadioWorldMeasureTest : public RadioWorldTest {
 protected:
  void SetUp() override {
    RadioWorldTest::SetUp();
    for (const char* line : {"dev add 20 type 23", "dev add 1", "dev add 2", "dev add 3", "measure place 20 0 0 0",
                             "measure place 1 5000 0 0", "measure place 2 0 5000 0", "measure place 3 6000 8000 0"})
      ASSERT_EQ(ctl(line), "ok\n") << line;
  }

  // A single-frequency time reset from the function code on: transmitter 20 (mobile),
  // receivers in slots, wait W and slot S in 10 us, mode byte, no items, trailing byte.
  static Bytes timeReset(uint8_t rangeM, const Bytes& slots, uint16_t w, uint16_t s) {
    Bytes b{81, 20, static_cast<uint8_t>(rangeM << 1 | 1), 0, 0};
    for (size_t i = 0; i < 6; i++) b.push_back(i < slots.size() ? slots[i] : 0);
    b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(s),
                       static_cast<uint8_t>(s >> 8), 0x79, 0, 0, 0, 0, 0, 0, 0, 0x24, 0});
    return b;
  }

  double airSec(size_t bytes) const { return board.radioAirTimeUs(bytes + 5) / 1e6; }

  // Steps the clock by 100 us until an answer comes; returns it with the time it came.
  Bytes nextAnswer(double* at, double maxSec = 0.1) {
    for (double end = clock.now() + maxSec; clock.now() < end;) {
      clock.advance(0.0001);
      std::vector<Bytes> got = answers();
      if (!got.empty()) {
        *at = clock.now();
        return packetOf(got.front());
      }
    }
    return {};
  }
};

TEST_F(RadioWorldMeasureTest, ReceiversAnswerInTheirSlotsFromTheTimeResetOnAir) {
  const Bytes q = timeReset(12, {1, 2, 3}, 100, 500);
  const double handedOver = clock.now();
  handOver(0, q);
  const double tTR = handedOver + airSec(q.size());
  struct Expected {
    uint8_t sender, function;
    double due;
    uint16_t raw;
  };
  const Expected expected[] = {
      {20, 81, tTR + 0.002, 0},
      {1, 83, tTR + 0.001 + airSec(26), 4968},
      {2, 83, tTR + 0.006 + airSec(26), 4968},
      {3, 83, tTR + 0.011 + airSec(26), 9935},
  };
  for (const Expected& e : expected) {
    double at = 0;
    const Bytes a = nextAnswer(&at);
    ASSERT_FALSE(a.empty()) << int(e.sender);
    EXPECT_EQ(a[0], e.sender);
    EXPECT_EQ(a[1], e.function);
    EXPECT_NEAR(at, e.due, 0.00011) << int(e.sender);
    if (e.function == 83) {
      ASSERT_EQ(a.size(), 26u);
      EXPECT_EQ(a[3] | a[4] << 8, e.raw) << int(e.sender);
    } else {
      EXPECT_EQ(a.size(), 15u);
    }
  }
  // The board's cycle clock counts from the same instant.
  const Bytes since = spi(17, {});
  ASSERT_EQ(since.size(), 4u);
  EXPECT_NEAR((since[0] | since[1] << 8 | since[2] << 16 | uint32_t(since[3]) << 24) / 1e6, clock.now() - tTR, 2e-6);
}

TEST_F(RadioWorldMeasureTest, AnswersCarryTheDevicesTelemetryWithItsWorkingTime) {
  clock.advance(100.0);
  for (uint16_t mv : {3300, 2900}) {
    if (mv != 3300) {
      ASSERT_EQ(ctl("measure voltage " + std::to_string(mv)), "ok\n");
    }
    const double start = clock.now();
    handOver(0, timeReset(12, {1}, 100, 500));
    const std::vector<Bytes> got = runFor(0.05);
    ASSERT_EQ(got.size(), 2u);
    // [sender][81][flags][answer flags][telemetry] and [sender][83][tx][range][0][telemetry].
    const size_t at[] = {4, 6};
    for (size_t i = 0; i < 2; i++) {
      const Bytes a = packetOf(got[i]);
      ASSERT_GE(a.size(), at[i] + 8);
      EXPECT_EQ(a[at[i]] | a[at[i] + 1] << 8, mv) << "the supply voltage, not zeros";
      EXPECT_EQ(a[at[i] + 3], 0) << "case 0";
      EXPECT_EQ(a[at[i] + 4] | a[at[i] + 5] << 8, static_cast<int>(start)) << "whole seconds of the board's clock";
    }
  }
  EXPECT_EQ(ctl("measure voltage 9000"), "error bad measure command\n") << "13 bits at most";
}

TEST_F(RadioWorldMeasureTest, RangesCarryTheChipOffsetOnceTheModemReadTheRadioRegisters) {
  auto rangeOfReceiver1 = [this] {
    handOver(0, timeReset(12, {1}, 100, 500));
    const std::vector<Bytes> got = runFor(0.05);
    return got.size() == 2 ? packetOf(got[1])[3] | packetOf(got[1])[4] << 8 : -1;
  };
  EXPECT_EQ(rangeOfReceiver1(), 4968);
  ASSERT_EQ(ctl("dev 20 fault size +1"), "ok\n");
  read(20, 0x0102);
  ASSERT_EQ(runFor(0.05).size(), 1u);
  EXPECT_EQ(rangeOfReceiver1(), 4968) << "an answer of the wrong size gives the modem nothing";
  ASSERT_EQ(ctl("dev 20 fault none"), "ok\n");
  read(1, 0x0102);
  ASSERT_EQ(runFor(0.05).size(), 1u);
  EXPECT_EQ(rangeOfReceiver1(), 4968) << "the receiver's registers do not count";
  read(20, 0x0102);
  ASSERT_EQ(runFor(0.05).size(), 1u);
  EXPECT_EQ(rangeOfReceiver1(), 5037);
}

TEST_F(RadioWorldMeasureTest, SleepingReceiversAndDropoutsStaySilent) {
  ASSERT_EQ(ctl("dev 2 sleep"), "ok\n");
  ASSERT_EQ(ctl("measure dropout 20 3 on"), "ok\n");
  handOver(0, timeReset(12, {1, 2, 3}, 100, 500));
  std::vector<Bytes> got = runFor(0.05);
  ASSERT_EQ(got.size(), 3u);  // the transmitter, receiver 1, and receiver 3 with no range
  EXPECT_EQ(packetOf(got[1])[0], 1);
  EXPECT_EQ(packetOf(got[2])[0], 3);
  EXPECT_EQ(packetOf(got[2])[3] | packetOf(got[2])[4] << 8, 0);
}

// A device made silent answers the cycle no more than its requests, placed or not, as
// transmitter or receiver; the others named answer as ever.
TEST_F(RadioWorldMeasureTest, SilentDevicesAnswerNoTimeReset) {
  ASSERT_EQ(ctl("dev add 9"), "ok\n");
  struct Case {
    uint8_t silent, transmitter;
    Bytes receivers, senders;
  };
  const Case cases[] = {
      {20, 20, {1, 3}, {1, 3}},  // placed transmitter
      {9, 9, {1, 3}, {1, 3}},    // unplaced transmitter
      {1, 20, {1, 3}, {20, 3}},  // placed receiver
      {9, 20, {1, 9}, {20, 1}},  // unplaced receiver
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ctl("dev " + std::to_string(c.silent) + " fault silent"), "ok\n");
    Bytes q = timeReset(12, c.receivers, 100, 500);
    q[1] = c.transmitter;
    handOver(0, q);
    Bytes senders;
    for (const Bytes& a : runFor(0.05)) senders.push_back(packetOf(a)[0]);
    EXPECT_EQ(senders, c.senders) << int(c.silent) << " silent, transmitter " << int(c.transmitter);
    ASSERT_EQ(ctl("dev " + std::to_string(c.silent) + " fault none"), "ok\n");
  }
}

// A device the world has no place for still answers a time reset that names it, as
// transmitter or receiver (a receiver with no range, having no distance to measure):
// else the modem counts a failed radio request each cycle it is in. An address the
// radio world has no device for stays silent.
TEST_F(RadioWorldMeasureTest, UnplacedDevicesAnswerTheTimeResetsThatNameThem) {
  ASSERT_EQ(ctl("dev add 9"), "ok\n");
  struct Case {
    uint8_t transmitter;
    Bytes receivers, senders;
  };
  const Case cases[] = {
      {9, {1}, {9, 1}},         // unplaced transmitter, receiver 1 with no distance to it
      {20, {9, 1}, {20, 9, 1}},  // unplaced receiver
      {10, {1, 11}, {1}},       // no such devices
  };
  for (const Case& c : cases) {
    Bytes q = timeReset(12, c.receivers, 100, 500);
    q[1] = c.transmitter;
    handOver(0, q);
    const std::vector<Bytes> got = runFor(0.05);
    ASSERT_EQ(got.size(), c.senders.size()) << int(c.transmitter);
    for (size_t i = 0; i < got.size(); i++) {
      const Bytes a = packetOf(got[i]);
      EXPECT_EQ(a[0], c.senders[i]) << int(c.transmitter);
      EXPECT_EQ(a[1], c.senders[i] == c.transmitter ? 81 : 83) << int(c.transmitter);
      const bool withUnplaced = a[0] == 9 || c.transmitter != 20;  // of these only 20 and 1 have places
      if (a[1] == 83) {
        EXPECT_EQ(a[3] | a[4] << 8, withUnplaced ? 0 : 4968) << int(a[0]);
      }
    }
  }
}

TEST_F(RadioWorldMeasureTest, RangeReadAnswersWithinItsTimeOut) {
  handOver(0, timeReset(12, {1}, 100, 500));
  runFor(0.05);
  handOver(2, {83, 20, 1, 0});
  double at = 0;
  const double sent = clock.now();
  const Bytes a = nextAnswer(&at);
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[2], 20);
  EXPECT_EQ(a[3] | a[4] << 8, 4968);
  EXPECT_LT(at - sent, 0.010);
}

TEST_F(RadioWorldMeasureTest, WhatTheModemPublishedBesideTheTruth) {
  EXPECT_EQ(ctl("measure published 20"), "error nothing published\n");
  handOver(0, {94, 1, 20, 0xE8, 0x03, 0, 0, 0xF4, 0x01, 0, 0, 0, 0, 0, 0});
  char line[96];
  std::snprintf(line, sizeof line, "%.6f 94 1000.0 500.0 0.0\nok\n", clock.now() + airSec(15));
  EXPECT_EQ(ctl("measure published 20"), line);
  EXPECT_EQ(ctl("measure where 20"), "0.0 0.0 0.0\nok\n");
}

TEST_F(RadioWorldMeasureTest, ControlLinesReportTheTruth) {
  EXPECT_EQ(ctl("measure truth 20 3"), "10000.0\nok\n");
  EXPECT_EQ(ctl("measure where 2"), "0.0 5000.0 0.0\nok\n");
  EXPECT_EQ(ctl("measure where 9"), "error not placed\n");
  EXPECT_EQ(ctl("measure temperature 400"), "error bad measure command\n");
  EXPECT_EQ(ctl("measure dropout 20 3 maybe"), "error bad measure command\n");
  EXPECT_EQ(ctl("measure path 30 1000 0 0 0 4000 0 0"), "ok\n");
  EXPECT_EQ(ctl("measure where 30 5"), "3000.0 0.0 0.0\nok\n");
  EXPECT_EQ(ctl("measure truth 30 1 1"), "4000.0\nok\n");
  EXPECT_EQ(ctl("measure path 30 1000 0 0"), "error bad measure command\n");  // half a point
  EXPECT_EQ(ctl("measure temperature 33"), "ok\n");
  EXPECT_EQ(world.measure().measureRaw(20, 1, 12), 4882);  // as the warmer air makes it
}

}  // namespace
