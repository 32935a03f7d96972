// The board's exchange with a device ends on that device's answer to the request: a
// frame of the same device that was already waiting when the request went out (its
// announcement, whose processing sent the request) leaves the exchange open.
#include "radio_world_fixture.h"
#include "sim/radio/sim_radio_frame.h"

namespace {

TEST_F(RadioWorldTest, AFrameWaitingBeforeTheRequestDoesNotEndItsExchange) {
  ASSERT_TRUE(board.injectDeviceAnswer(5, 0x40, qxsim::simReadAnswer(5, Bytes(8, 0))));
  read(5, 0xFE01);  // nobody at 5 in the world: no answer to the read comes
  EXPECT_EQ(answers().size(), 1u) << "the waiting frame, read and acknowledged";
  EXPECT_EQ(board.protocolState(), 2) << "still waiting for the read's answer";
  runFor(0.1);
  EXPECT_EQ(timeouts(), std::vector<uint8_t>{5});
}

TEST_F(RadioWorldTest, TheAnswerAfterAWaitingFrameEndsTheExchange) {
  ASSERT_TRUE(board.injectDeviceAnswer(5, 0x40, qxsim::simReadAnswer(5, Bytes(8, 0))));
  read(5, 0xFE01);
  ASSERT_TRUE(board.injectDeviceAnswer(5, 0x40, qxsim::simReadAnswer(5, Bytes(20, 0))));
  EXPECT_EQ(answers().size(), 2u);
  EXPECT_EQ(board.protocolState(), 1);
  runFor(0.1);
  EXPECT_TRUE(timeouts().empty());
}

}  // namespace
