// The inverse firmware of the radio world, in-process: devices keep the schedules
// addressed to them, confirm them, and answer an inverse time reset in their slots.
#include <gtest/gtest.h>

#include "radio_world_fixture.h"
#include "sim/radio/sim_inverse.h"
#include "utils/le_bytes.h"

namespace {

class RadioWorldInverseTest : public RadioWorldTest {
 protected:
  void SetUp() override {
    RadioWorldTest::SetUp();
    for (const char* line : {"dev add 1", "dev add 2", "dev add 3", "dev add 20 type 23", "measure place 1 0 0 0",
                             "measure place 2 7000 0 0", "measure place 3 0 9000 0", "measure place 20 3000 4000 0",
                             "inverse owl 1 0 0 0", "inverse owl 2 7000 0 0", "inverse owl 3 0 9000 0"})
      ASSERT_EQ(ctl(line), "ok\n") << line;
  }
  // Owl schedule: start 500, slot 392, cycles, cycle, slot.
  static Bytes owlSchedule(uint8_t cycles, uint8_t cycle, uint8_t slot) {
    Bytes b{115, 0, 0xF4, 0x01, 0x88, 0x01, cycles, cycle, slot, 0, 0xA3, 0, 1, 2, 3, 4};
    return b;
  }
  static Bytes mobileSchedule(uint16_t start) {
    Bytes b{115, 1, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)};
    b.resize(2 + 17, 0);
    return b;
  }
  // Owls 1 and 2 keep one cycle, in slots 0 and 1.
  void scheduleTwoOwls() {
    handOver(1, owlSchedule(1, 0, 0));
    handOver(2, owlSchedule(1, 0, 1));
    runFor(0.05);
  }
  // A frozen time reset whose answer list names owl 1, which listens (item 29) for the
  // packed filter ids of mask, its slot start 2000.
  static Bytes listeningTimeReset(uint8_t mask) {
    return {0x71, 0x3A, 20 << 1, 0, 0, 1, 0, 0, 0, 0, 0, 25, 0x61, 0x01, 1, 1, 29, 1, mask, 0xD0, 0x07, 30, 0, 0, 0, 0, 0, 0};
  }
  // The packets that answer the time reset q.
  std::vector<Bytes> answersTo(const Bytes& q) {
    handOver(0, q);
    std::vector<Bytes> got;
    for (const Bytes& a : runFor(0.1)) got.push_back(packetOf(a));
    return got;
  }
  // The listening owl's 43-byte answer to q (empty: none).
  Bytes listenerAnswerTo(const Bytes& q) {
    for (const Bytes& p : answersTo(q))
      if (p.size() == 43u) return p;
    return {};
  }
  // A frozen time reset with index, the answer list 20 (slot 353) and the free slot.
  static Bytes timeReset(uint8_t index) {
    Bytes b{0x71, 0x3A, 10 << 1, 0, 0, index, 0, 0, 0, 0, 0, 25, 0x61, 0x01, 1, 20, 30, 0, 0, 0, 0, 0, 0};
    return b;
  }
};

TEST_F(RadioWorldInverseTest, DecodingTheTimeReset) {
  qxsim::SimInverseTimeReset q;
  std::string why;
  const Bytes f = timeReset(7);
  ASSERT_TRUE(qxsim::simDecodeInverseTimeReset(f.data(), f.size(), &q, &why)) << why;
  EXPECT_EQ(q.index, 7);
  EXPECT_EQ(q.rangeM, 10);
  EXPECT_FALSE(q.namesTransmitter);
  EXPECT_EQ(q.slotX10us, 0x161);
  EXPECT_EQ(q.answering, Bytes{20});
  for (size_t cut = 0; cut < f.size(); ++cut)
    EXPECT_FALSE(qxsim::simDecodeInverseTimeReset(f.data(), cut, &q, &why)) << cut;
  // Two mask lists: the second one holds, the first does not add to it.
  Bytes twoMasks{0x71, 0x3A, 20, 0, 0, 1, 0, 0, 0, 0, 0};
  for (int k = 0; k < 2; ++k) {
    twoMasks.insert(twoMasks.end(), {26, 0x61, 0x01});
    for (int i = 0; i < 32; ++i) twoMasks.push_back(k == 0 ? 0xFF : (i == 2 ? 0x10 : 0));
  }
  twoMasks.insert(twoMasks.end(), {30, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(qxsim::simDecodeInverseTimeReset(twoMasks.data(), twoMasks.size(), &q, &why)) << why;
  EXPECT_EQ(q.answering, Bytes{20});
  Bytes unknown = f;
  unknown[16] = 99;
  EXPECT_FALSE(qxsim::simDecodeInverseTimeReset(unknown.data(), unknown.size(), &q, &why));
}

TEST_F(RadioWorldInverseTest, SchedulesAreKeptConfirmedAndAnsweredIn) {
  handOver(1, owlSchedule(2, 0, 0));
  handOver(2, owlSchedule(2, 1, 0));
  handOver(3, owlSchedule(2, 0, 1));
  handOver(20, mobileSchedule(3000));
  const std::vector<Bytes> confirmations = runFor(0.05);
  ASSERT_EQ(confirmations.size(), 4u);
  for (const Bytes& c : confirmations) EXPECT_EQ(packetOf(c).at(1), 115);
  EXPECT_EQ(ctl("inverse schedule 3"), "0 500 392 2 0 1 67305985\nok\n");
  EXPECT_EQ(ctl("inverse schedule 9"), "error no schedule\n");

  handOver(0, timeReset(4));  // index 4: the owls of cycle 0 answer
  std::vector<uint8_t> senders;
  std::vector<Bytes> mobile;
  for (const Bytes& a : runFor(0.1)) {
    const Bytes p = packetOf(a);
    senders.push_back(p.at(0));
    if (p.at(1) == 0x71) mobile.push_back(p);
  }
  EXPECT_EQ(senders, (std::vector<uint8_t>{1, 3, 20}));
  ASSERT_EQ(mobile.size(), 1u);
  ASSERT_EQ(mobile[0].size(), 58u);
  EXPECT_EQ(static_cast<int32_t>(le_get32(mobile[0].data() + 11)), 3000);
  EXPECT_EQ(static_cast<int32_t>(le_get32(mobile[0].data() + 15)), 4000);
  EXPECT_EQ(mobile[0][45] & 0x80, 0);
  EXPECT_EQ(mobile[0][23], 1);  // the nearest owl first
  EXPECT_EQ(le_get16(mobile[0].data() + 24), 5000);
}

TEST_F(RadioWorldInverseTest, TheListeningOwlAnswersItsRangesInsteadOfItsBeaconSlot) {
  for (const char* line : {"inverse filter 1 0", "inverse filter 2 1", "inverse filter 3 6"})
    ASSERT_EQ(ctl(line), "ok\n") << line;
  EXPECT_EQ(ctl("inverse filter 3 9"), "error bad filter id\n");
  scheduleTwoOwls();
  // Owl 1 listens for filter ids 1 and 6 (packed 1 and 5).
  const std::vector<Bytes> got = answersTo(listeningTimeReset(0x22));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].at(0), 2);  // owl 2 in its beacon slot
  const Bytes& l = got[1];
  ASSERT_EQ(l.size(), 43u);
  EXPECT_EQ(l[0], 1);
  EXPECT_EQ(l[1], 0x71);
  EXPECT_EQ(Bytes(l.begin() + 23, l.begin() + 29), (Bytes{2, 0x58, 0x1B, 7, 0x28, 0x23}));  // 7000 and 9000 mm
  EXPECT_EQ(l[29], 0) << "nothing more";
}

// An owl emits on the frequency of its ultrasound settings page (the page the modem
// reads to learn it); a blank page keeps the filter id the scenario set.
TEST_F(RadioWorldInverseTest, AnOwlsSettingsPageGivesTheFrequencyItEmitsOn) {
  const std::string rest(60, '0');
  for (const std::string& line : {std::string("inverse filter 2 4"), std::string("inverse filter 3 0"),
                                  "dev 2 page 0x0301 a861" + rest, "dev 3 page 0x0301 d084" + rest})
    ASSERT_EQ(ctl(line), "ok\n") << line;
  scheduleTwoOwls();
  // Owl 1 listens for 25000 and 34000 Hz (filter ids 1 and 8, packed 1 and 7).
  const Bytes q = listeningTimeReset(0x82);
  Bytes listener = listenerAnswerTo(q);
  ASSERT_EQ(listener.size(), 43u);
  EXPECT_EQ(Bytes(listener.begin() + 23, listener.begin() + 30), (Bytes{2, 0x58, 0x1B, 9, 0x28, 0x23, 0}));

  ASSERT_EQ(ctl("dev 3 page 0x0301 " + std::string(64, '0')), "ok\n");
  ASSERT_EQ(ctl("inverse filter 3 6"), "ok\n");
  listener = listenerAnswerTo(q);
  ASSERT_EQ(listener.size(), 43u);
  EXPECT_EQ(Bytes(listener.begin() + 23, listener.begin() + 26), (Bytes{2, 0x58, 0x1B}));
  EXPECT_EQ(listener[26], 0) << "owl 3 on filter id 6 again, which owl 1 does not listen for";
}

}  // namespace
