// The multi-device update over the request layer and the radio driver: the status
// requests of a round go out while the update holds the radio, the devices hear every
// 2 s that an update runs, and no time reset goes out until the hold has lapsed.
#include "fw_multi_fixture.h"

namespace {

constexpr uint8_t kType = 22;

bool isTimeReset(const qxsim::SimRadioTx& tx) { return tx.cmd == 11 && (tx.flags & 0x01); }
bool isUpdatingMessage(const qxsim::SimRadioTx& tx) {
  return tx.data.size() >= 2 && tx.data[0] == MBF_BROADCAST_MESSAGE && tx.data[1] == 2;
}

TEST_F(FwMultiTest, StatusRequestsGoOutWhileTheUpdateHoldsTheRadio) {
  add(5, kType);
  add(6, kType);
  ASSERT_EQ(init(kType, 300), fwc_Ok);
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  holdTimeResets();
  sim.clearCaptures();
  passes(30);
  ASSERT_TRUE(fw_remote_update_executing());
  std::vector<uint8_t> asked;
  for (const qxsim::SimRadioTx& tx : sim.radioTx())
    if (tx.data == std::vector<uint8_t>{MBF_FIRMWARE_STATUS, 0, 0}) asked.push_back(tx.address);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], 5);
}

TEST_F(FwMultiTest, TheDevicesHearTheUpdateEveryTwoSecondsAndNoTimeResetGoesOut) {
  add(5, kType);
  ASSERT_EQ(init(kType, 300), fwc_Ok);
  const double start = clock_.now();
  sim.clearCaptures();
  for (uint16_t i = 0; i < 6; ++i) {
    ASSERT_EQ(packet(i), fwc_Ok);
    passes(1000);
  }
  const double lastPacket = clock_.now() - 1.0;
  passes(4000);  // the hold lapses 3 s after the last packet
  std::vector<double> messages;
  bool resetAfterHold = false;
  for (const qxsim::SimRadioTx& tx : sim.radioTx()) {
    if (isUpdatingMessage(tx)) messages.push_back(tx.time);
    if (isTimeReset(tx)) {
      EXPECT_GT(tx.time, lastPacket + FW_REMOTE_UPDATE_HOLD_SEC) << "a time reset during the hold";
      resetAfterHold = true;
    }
  }
  EXPECT_TRUE(resetAfterHold) << "the cycle goes on once the hold has lapsed";
  ASSERT_GE(messages.size(), 4u);
  EXPECT_LT(messages[0] - start, 0.1);
  for (size_t i = 1; i < messages.size(); ++i) EXPECT_NEAR(messages[i] - messages[i - 1], 2.0, 0.05) << i;
  EXPECT_LT(messages.back(), lastPacket + FW_REMOTE_UPDATE_HOLD_SEC + 0.01);
}

}  // namespace
