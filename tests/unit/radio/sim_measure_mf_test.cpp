// The simulated beacons in a multi-frequency cycle: hand-built time resets naming
// several transmitters, and the answers of those transmitters and of the receivers.
#include <gtest/gtest.h>

#include <vector>

#include "protocols/mf_range_items.h"
#include "sim/radio/sim_measure.h"

namespace {

using qxsim::Bytes;
using qxsim::SimPlannedAnswer;
using qxsim::SimTimeReset;

constexpr double kTR = 100.0;
constexpr uint16_t kTxSlot = 300;  // 3 ms
constexpr uint8_t kRangeM = 20;

// A multi-frequency time reset from the function code on: receivers in the slots, the
// list (slot, mask, transmitters, search mask), the mode byte, item 31, the trailing byte.
Bytes mfTimeReset(const Bytes& receivers, uint8_t mask, const Bytes& transmitters, uint8_t mode = 0x24) {
  Bytes b{81, 255, kRangeM << 1 | 1, 0, 0};
  for (size_t i = 0; i < 6; i++) b.push_back(i < receivers.size() ? receivers[i] : 0);
  b.insert(b.end(), {0x10, 0x27, 0xD0, 0x07});  // wait 10000, slot 2000
  b.insert(b.end(), {static_cast<uint8_t>(kTxSlot & 0xFF), static_cast<uint8_t>(kTxSlot >> 8), mask});
  b.insert(b.end(), transmitters.begin(), transmitters.end());
  b.push_back(0);  // nobody searches
  b.push_back(static_cast<uint8_t>(mode | 0x08));
  b.insert(b.end(), {31, 1, 2, 3, 4, 0});
  return b;
}

class SimMeasureMfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Receivers 1 and 2; mobiles 20-27 at 1, 2, ... 8 m from receiver 1 along x.
    world.place(1, {0, 0, 0});
    world.place(2, {0, 10000, 0});
    const uint16_t hz[] = {19000, 25000, 31000, 37000, 45000, 22000, 28000, 34000};
    for (uint8_t k = 0; k < 8; ++k) {
      world.place(static_cast<uint8_t>(20 + k), {1000.0 * (k + 1), 0, 0});
      world.setMobileFrequency(static_cast<uint8_t>(20 + k), hz[k]);
    }
  }
  std::vector<SimPlannedAnswer> answers(const Bytes& f) {
    SimTimeReset q;
    std::string why;
    EXPECT_TRUE(qxsim::simDecodeTimeReset(f.data(), f.size(), &q, &why)) << why;
    EXPECT_TRUE(q.multiFrequency());
    return world.answersToTimeReset(q, kTR, [](size_t) { return 0.001; });
  }
  static std::vector<SimPlannedAnswer> of(const std::vector<SimPlannedAnswer>& a, uint8_t function) {
    std::vector<SimPlannedAnswer> out;
    for (const auto& x : a)
      if (x.frame[1] == function) out.push_back(x);
    return out;
  }
  // The raw ranges of a 58-byte 83 (from byte 11) or an 84 (from byte 2), item by item.
  static std::vector<uint16_t> items(const Bytes& f) {
    const size_t at = f[1] == 83 ? 11 : 2;
    std::vector<uint16_t> out;
    for (size_t i = at; i + MF_RANGE_ITEM_LEN + 2 <= f.size(); i += MF_RANGE_ITEM_LEN) {
      out.push_back(static_cast<uint16_t>(f[i] | f[i + 1] << 8));
      // A heard item has its quality; an empty one is all zeros.
      EXPECT_TRUE(f[i + 2] == 125 || (f[i + 2] == 0 && out.back() == 0)) << "item " << out.size();
      for (size_t j = 3; j < MF_RANGE_ITEM_LEN; ++j) EXPECT_EQ(f[i + j], 0);  // no other candidates
    }
    return out;
  }
  uint16_t raw(uint8_t tx, uint8_t rx) { return world.measureRaw(tx, rx, kRangeM, kTR); }

  qxsim::SimMeasureWorld world;
};

TEST_F(SimMeasureMfTest, EachTransmitterAnswersInItsSlotAndEachReceiverOnce) {
  // Filter ids 0, 1, 2: mobiles 20, 21, 22 in that order.
  const auto a = answers(mfTimeReset({1, 2}, 0x07, {20, 21, 22}));
  const auto q = of(a, 81);
  ASSERT_EQ(q.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(q[i].frame[0], 20 + i);
    EXPECT_DOUBLE_EQ(q[i].due, kTR + 0.002 + i * kTxSlot * 10e-6);
  }
  const auto r = of(a, 83);
  ASSERT_EQ(r.size(), 2u);
  for (const auto& x : r) EXPECT_EQ(x.frame.size(), MF_RANGE_RESULT_LEN);
  EXPECT_EQ(r[0].frame[0], 1);
  EXPECT_EQ(items(r[0].frame), (std::vector<uint16_t>{raw(20, 1), raw(21, 1), raw(22, 1), 0, 0}));
  EXPECT_DOUBLE_EQ(r[1].due, kTR + (10000 + 2000) * 10e-6 + 0.001);
  EXPECT_TRUE(of(a, 84).empty());
}

TEST_F(SimMeasureMfTest, MoreThanFiveFrequenciesContinueInFunction84) {
  const auto a = answers(mfTimeReset({1}, 0x7F, {20, 21, 22, 23, 24, 25, 26}));
  const auto r = of(a, 83), more = of(a, 84);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(items(r[0].frame), (std::vector<uint16_t>{raw(20, 1), raw(21, 1), raw(22, 1), raw(23, 1), raw(24, 1)}));
  EXPECT_EQ(more[0].frame.size(), 2u + 2 * MF_RANGE_ITEM_LEN + 2);
  EXPECT_EQ(items(more[0].frame), (std::vector<uint16_t>{raw(25, 1), raw(26, 1)}));
  EXPECT_GT(more[0].due, r[0].due);
  EXPECT_LT(more[0].due, r[0].due + 2000 * 10e-6);  // within the receiver's slot
}

// Total emission: the mobiles the list does not name emit too, after the named ones,
// and each item is the frequency of the mask's bit in order.
TEST_F(SimMeasureMfTest, TotalEmissionAddsTheOtherAwakeMobiles) {
  world.setMobileFrequency(27, 19000);  // shares filter id 0 with mobile 20, farther away
  world.setAsleep(23, true);
  // Mask: packed ids 0, 1, 3 (mobiles 20/27, 21, 23); the list names 20 and 21, id 3 none.
  const auto a = answers(mfTimeReset({1}, 0x0B, {20, 21, 0}, 0x25));
  const auto q = of(a, 81);
  ASSERT_EQ(q.size(), 3u);  // 20, 21, then 27; 23 sleeps
  EXPECT_EQ(q[0].frame[0], 20);
  EXPECT_EQ(q[1].frame[0], 21);
  EXPECT_EQ(q[2].frame[0], 27);
  const auto r = of(a, 83);
  ASSERT_EQ(r.size(), 1u);
  // Receiver 1 hears mobile 20 first on filter id 0; nobody awake emits on id 3.
  EXPECT_EQ(items(r[0].frame), (std::vector<uint16_t>{raw(20, 1), raw(21, 1), 0, 0, 0}));
}

TEST_F(SimMeasureMfTest, AMaskThatDoesNotMatchTheListIsRefused) {
  Bytes f = mfTimeReset({1}, 0x07, {20, 21, 22});
  f[17] = 0x03;  // two bits for three transmitters
  SimTimeReset q;
  q.transmitter = 77;
  std::string why;
  EXPECT_FALSE(qxsim::simDecodeTimeReset(f.data(), f.size(), &q, &why));
  EXPECT_EQ(q.transmitter, 77);
  EXPECT_FALSE(why.empty());
}

}  // namespace
