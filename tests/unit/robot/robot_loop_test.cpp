// The main loop's ticks on a fake clock and the passes that carry poses and user data.
#include "main/robot_loop.h"
#include "nimbet/nimbet.h"
#include "robot_fixture.h"

using namespace qxrobot;

namespace {

struct TickCounts {
  int t1s = 0, t100ms = 0, t10ms = 0;
};

// Runs passes every stepSec over durationSec and counts the ticks that fired.
TickCounts runTicks(RobotTicks& t, double start, double stepSec, double durationSec) {
  TickCounts c;
  int passes = static_cast<int>(durationSec / stepSec + 0.5);
  for (int i = 1; i <= passes; i++) {
    double now = start + i * stepSec;
    if (tick1sDue(t, now)) c.t1s++;
    if (tick100msDue(t, now)) c.t100ms++;
    if (tick10msDue(t, now)) c.t10ms++;
  }
  return c;
}

}  // namespace

TEST(RobotTicks, RatesOverTenSecondsTable) {
  struct Case {
    double step;
    int t1sMin, t1sMax, t100Max, t10Min, t10Max;
  };
  const Case cases[] = {
      {0.005, 9, 10, 100, 900, 1000},  // the 5 ms loop
      {0.001, 9, 10, 100, 900, 1000},  // a faster loop does not tick faster
      {0.020, 9, 10, 100, 400, 500},   // the 10 ms tick: one step per pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    RobotTicks t;
    robotTicksStart(t, 100.0);
    TickCounts n = runTicks(t, 100.0, c.step, 10.0);
    EXPECT_GE(n.t1s, c.t1sMin);
    EXPECT_LE(n.t1s, c.t1sMax);
    EXPECT_LE(n.t100ms, c.t100Max);  // at most 10 a second although its constant is 0.05 s
    EXPECT_GE(n.t100ms, 80);
    EXPECT_GE(n.t10ms, c.t10Min);
    EXPECT_LE(n.t10ms, c.t10Max);
  }
}

TEST(RobotTicks, OneSecondTickCatchesUpOneStepPerPass) {
  RobotTicks t;
  robotTicksStart(t, 100.0);
  // A 3.5 s stall: the 1 s tick fires on three passes in a row, then waits again.
  EXPECT_TRUE(tick1sDue(t, 103.5));
  EXPECT_TRUE(tick1sDue(t, 103.505));
  EXPECT_TRUE(tick1sDue(t, 103.51));
  EXPECT_FALSE(tick1sDue(t, 103.515));
  EXPECT_DOUBLE_EQ(t.t1s, 103.0);
  EXPECT_TRUE(tick1sDue(t, 104.01));
  // The about-100-ms tick restarts from now: one tick after the stall, not many.
  EXPECT_TRUE(tick100msDue(t, 103.5));
  EXPECT_FALSE(tick100msDue(t, 103.505));
  EXPECT_FALSE(tick100msDue(t, 103.6));
  EXPECT_TRUE(tick100msDue(t, 103.601));
}

class RobotLoopTest : public RobotTest {
 protected:
  void TearDown() override {
    delete realsenseItem;
    realsenseItem = nullptr;
    RobotTest::TearDown();
  }
};

TEST_F(RobotLoopTest, CameraPosesEvery50msArePassedOnAtMostEvery100ms) {
  realsenseItem = new RealsenseItem;
  std::vector<double> passedAt;
  for (int i = 0; i < 40; i++) {
    {
      std::lock_guard<std::mutex> g(realsenseItem->lock_);
      realsenseItem->positionValue = RsPositionValue{};
      realsenseItem->positionValue.x = 1000 + i;
      realsenseItem->positionValue.y = -255;
      realsenseItem->positionValue.angle = 360.0;
      realsenseItem->positionValue.ready = true;
    }
    processRealsenseData();
    EXPECT_FALSE(realsenseItem->positionValue.ready);
    {
      std::lock_guard<std::mutex> g(motorsLock);
      if (robotPositionRealsense.updated) {
        passedAt.push_back(clock.now());
        EXPECT_EQ(robotPositionRealsense.rec.x_mm, 1000 + i);
        EXPECT_EQ(robotPositionRealsense.rec.angle, 0);  // 360 degrees is 0
        EXPECT_EQ(robotPositionRealsense.rec.reserved[1], 2);
        EXPECT_EQ(telemetry2.robot_pos_realsense_x_cm, (1000 + i) / 10);
        EXPECT_EQ(telemetry2.robot_pos_realsense_y_cm, -25);
        robotPositionRealsense.updated = false;
      }
    }
    clock.advance(0.05);
  }
  ASSERT_GE(passedAt.size(), 13u);
  EXPECT_LE(passedAt.size(), 20u);
  for (size_t i = 1; i < passedAt.size(); i++) EXPECT_GT(passedAt[i] - passedAt[i - 1], 0.1 - 1e-9);
}

TEST_F(RobotLoopTest, PassWithoutCameraOrMainReaderDoesNothing) {
  RobotTicks t;
  robotTicksStart(t, clock.now());
  capture();
  robotLoopPass(t);
  EXPECT_EQ(console(), "");
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_FALSE(robotPositionRealsense.updated);
}

TEST_F(RobotLoopTest, MainReaderPositionIsAnsweredWithUserDataAtTheNextTick) {
  QuorvantixNimbet r0;
  PositionValue record;
  r0.positionBuffer = &record;
  r0.address = 12;
  r0.isWorking = true;
  nimbet_1 = &r0;
  nimbet_2 = nullptr;
  nimbet_main.store(&r0);
  record.x = 1500;
  record.ready = true;
  RobotTicks t;
  robotTicksStart(t, clock.now());
  robotLoopPass(t);  // takes the position
  EXPECT_TRUE(record.processed);
  EXPECT_TRUE(mainNimbetUpdated);
  EXPECT_FALSE(r0.userData4Nimbet.sendNeeded);
  clock.advance(0.06);
  robotLoopPass(t);  // the about-100-ms tick queues the block
  EXPECT_FALSE(mainNimbetUpdated);
  EXPECT_TRUE(r0.userData4Nimbet.sendNeeded);
  EXPECT_EQ(r0.userData4Nimbet.size, 47);
  EXPECT_EQ(r0.userData4Nimbet.buf[0], 0x01);
  EXPECT_EQ(r0.userData4Nimbet.buf[1], 0x31);
  nimbet_1 = nullptr;
  r0.positionBuffer = nullptr;
}

TEST_F(RobotLoopTest, OneSecondTickHandsThePageToTheMainReaderAndChecksIdleOnes) {
  QuorvantixNimbet r0, r1;
  nimbet_1 = &r0;
  nimbet_2 = &r1;
  r0.address = 5;
  r0.isWorking = true;
  robotSettings.data_page0[5] = 0x08;
  capture();
  robotOneSecondTick(clock.now());
  std::string out = console();
  EXPECT_EQ(nimbet_main.load(), &r0);
  EXPECT_EQ(r0.rSettings.data_page0[5], 0x08);
  EXPECT_FALSE(r0.checkNeeded);
  EXPECT_TRUE(r1.checkNeeded);
  EXPECT_NE(out.find("Main nimbet: 5 \r\n"), std::string::npos);
  EXPECT_NE(out.find("H1: 5 1   H2: 0 0     / 100  101 \r\n"), std::string::npos);
  EXPECT_NE(out.find("Received bytes: 0     time: "), std::string::npos);
  EXPECT_NE(out.find("EKF mode: 2 \r\n"), std::string::npos);
  // A page the beacon wrote and the loop has not taken yet is not overwritten.
  r0.robotSettings_updated = true;
  r0.rSettings.data_page0[5] = 0x10;
  robotOneSecondTick(clock.now());
  EXPECT_EQ(r0.rSettings.data_page0[5], 0x10);
  nimbet_1 = nimbet_2 = nullptr;
}
