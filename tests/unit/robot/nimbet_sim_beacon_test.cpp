// The beacon reader against the simulated beacon, served on its own thread as
// qx_robotsim serves it: the radio settings come from the beacon's register-read
// answers, and its streamed positions and fused IMU reach the motors board's setters
// with the beacon's coordinates and yaw. The reader's turns run on the fake clock.
#include <atomic>
#include <string>
#include <thread>

#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/serial_ports.h"
#include "nimbet/nimbet_handlers.h"
#include "nimbet/nimbet_reader.h"
#include "robot_fixture.h"
#include "sim/mboard/sim_control_client.h"
#include "sim/robot/sim_robot_server.h"

using namespace qxrobot;

namespace {

// Each turn waits at most about 50 ms; these bound a test that goes wrong.
constexpr int MAX_TURNS = 400;

class NimbetSimBeaconTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    if (!ptysWork()) return;
    nimbetHandlersReset();
    selectedPorts[0].store(100);
    selectedPorts[1].store(101);
    nimbetLastRadioRequest.store(0);
    n = nimbetCreate(0);
    n->positionBuffer = new PositionValue;
    nimbet_main.store(n);
    const std::string ctl = dir.file("robot.ctl");
    ASSERT_TRUE(server.start(root, ctl));
    serving = std::thread([this] {
      while (!stop.load()) server.serveOnce(5);
    });
    ASSERT_TRUE(control.connect(ctl));
  }
  void TearDown() override {
    if (serving.joinable()) {
      stop.store(true);
      serving.join();
    }
    if (n) {
      nimbetReaderClose(n, s);
      nimbetDestroy(n);
    }
    RobotTest::TearDown();
  }
  bool ok(const std::string& line) { return control.command(line) == "ok\n"; }
  // The first check (the line has been silent since time 0) opens nothing; the next
  // turn asks for one 2 s later, which opens the beacon's port.
  void openPort() {
    serial_ports[2].pd.store(PORT_NIMBET);
    nimbetReaderInit(n, s, clock.now());
    nimbetReaderTurn(n, s);
    nimbetReaderTurn(n, s);
    clock.advance(2.5);
    nimbetReaderTurn(n, s);
  }
  // Turns until cond holds, stepping the clock by `step` s each turn.
  template <class Cond>
  bool turnUntil(Cond cond, double step) {
    for (int i = 0; i < MAX_TURNS; i++) {
      if (cond()) return true;
      clock.advance(step);
      nimbetReaderTurn(n, s);
    }
    return cond();
  }

  QuorvantixNimbet* n = nullptr;
  NimbetReaderState s;
  qxsim::SimRobotServer server;
  qxsim::SimControlClient control;
  std::thread serving;
  std::atomic<bool> stop{false};
};

QuorvantixRobotPosition takeRecord(PendingRecord<QuorvantixRobotPosition>& slot, bool* fresh) {
  std::lock_guard<std::mutex> guard(motorsLock);
  *fresh = slot.updated;
  slot.updated = false;
  return slot.rec;
}

}  // namespace

TEST_F(NimbetSimBeaconTest, RadioSettingsComeFromTheBeaconsAnswers) {
  QX_SKIP_WITHOUT_PTYS();
  ASSERT_TRUE(ok("port add 2 usb-Quorvantix_Nimbet_30-if00"));
  ASSERT_TRUE(ok("beacon 2 radio 30 cc1101 1 61"));
  openPort();
  ASSERT_GE(s.fd, 0);
  // A late answer on a loaded machine fails a read; the next one, 1 s on, is tried.
  const auto address = [&] {
    std::lock_guard<std::mutex> guard(n->lock_);
    return n->radioSettings.address;
  };
  ASSERT_TRUE(turnUntil([&] { return address() == 30; }, 0.3));
  std::lock_guard<std::mutex> guard(n->lock_);
  EXPECT_EQ(n->radioSettings.channel, 2);
  EXPECT_EQ(n->radioSettings.band, 1);
  EXPECT_EQ(n->address, 30);
  EXPECT_TRUE(n->isWorking);
}

TEST_F(NimbetSimBeaconTest, StreamedPositionsAndYawReachTheMotorsSetters) {
  QX_SKIP_WITHOUT_PTYS();
  ASSERT_TRUE(ok("port add 2 usb-Quorvantix_Nimbet_12-if00"));
  ASSERT_TRUE(ok("beacon 2 position 1000 -2000 300 17"));
  ASSERT_TRUE(ok("beacon 2 quaternion 7071 0 0 -7071"));
  openPort();
  ASSERT_GE(s.fd, 0);
  nimbetLastRadioRequest.store(clock.now() + 1e6);  // no radio read in this test
  ASSERT_TRUE(ok("beacon 2 stream 20"));
  // The yaw of the IMU frame before a position goes with it; the first position may
  // come before any IMU frame, so the test waits for one with the yaw.
  QuorvantixRobotPosition pos{};
  bool fresh = false;
  ASSERT_TRUE(turnUntil(
      [&] {
        pos = takeRecord(robotPositionUsound, &fresh);
        return fresh && pos.angle != 0;
      },
      0.001));
  EXPECT_EQ(pos.x_mm, 1000);
  EXPECT_EQ(pos.y_mm, -2000);
  EXPECT_EQ(pos.z_mm, 300);
  EXPECT_EQ(pos.angle, 2701);
  EXPECT_EQ(pos.reserved[0], 0) << "a good position";
  bool angleFresh = false;
  const QuorvantixRobotPosition angle = takeRecord(robotAngle, &angleFresh);
  EXPECT_TRUE(angleFresh);
  EXPECT_EQ(angle.angle, 2701);
  // A new position from the beacon replaces the old one at the setter.
  ASSERT_TRUE(ok("beacon 2 position -1500 2500 0 129"));
  ASSERT_TRUE(turnUntil(
      [&] {
        pos = takeRecord(robotPositionUsound, &fresh);
        return fresh && pos.x_mm == -1500;
      },
      0.001));
  EXPECT_EQ(pos.y_mm, 2500);
  EXPECT_EQ(pos.z_mm, 0);
}
