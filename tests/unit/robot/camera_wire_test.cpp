// The simulated camera's socket lines: requests against the simulated camera, answers
// parsed back, refused and malformed lines.
#include <gtest/gtest.h>

#include "platform/realsense/qx_realsense_wire.h"
#include "sim/robot/sim_camera.h"

using qxrs::cameraWireExecute;

// Two ways into the same camera: cameraWireExecute takes the lines of the socket, while
// cam.execute steers the simulator and ends its answers with a newline.
TEST(CameraWire, CallsRunAgainstTheCamera) {
  qxsim::SimCamera cam;
  EXPECT_EQ(cameraWireExecute(cam, "devices"), "0");
  ASSERT_EQ(cam.execute("add t265"), "ok\n");
  EXPECT_EQ(cameraWireExecute(cam, "devices"), "1");
  EXPECT_EQ(cameraWireExecute(cam, "sensors 0"), "2");
  EXPECT_EQ(cameraWireExecute(cam, "name 0 1"), "ok Tracking Module");
  EXPECT_EQ(cameraWireExecute(cam, "profiles 0 1"), "ok 9 31");
  // A sensor must be opened before it is started. The refused start is also missing from the call
  // list at the end.
  EXPECT_EQ(cameraWireExecute(cam, "start 0 1"), "error start without open");
  EXPECT_EQ(cameraWireExecute(cam, "open 0 1 1"), "ok");
  EXPECT_EQ(cameraWireExecute(cam, "start 0 1"), "ok");
  EXPECT_EQ(cameraWireExecute(cam, "poll 0 1"), "ok none");
  // The two confidences differ, so a parser that swaps them fails below.
  ASSERT_EQ(cam.execute("pose 0.1 0.2 -1.5 0 0.7071 0 0.7071 3 2"), "ok\n");
  std::string a = cameraWireExecute(cam, "poll 0 1");
  qxrs::Pose p;
  bool have = false;
  ASSERT_TRUE(qxrs::cameraWireParsePoll(a, have, p)) << a;
  EXPECT_TRUE(have);
  EXPECT_FLOAT_EQ(p.tz, -1.5f);
  EXPECT_FLOAT_EQ(p.qy, 0.7071f);
  EXPECT_EQ(p.tracker_confidence, 3);
  EXPECT_EQ(p.mapper_confidence, 2);
  EXPECT_EQ(cameraWireExecute(cam, "poll 0 1"), "ok none");  // each pose once without hold
  EXPECT_EQ(cam.execute("calls"), "open 0 1 1\nstart 0 1\nok\n");
}

TEST(CameraWire, MalformedLinesAreRefused) {
  qxsim::SimCamera cam;
  cam.execute("add t265");
  const char* const bad[] = {"", "devices 1", "sensors", "name 0", "open 0 1", "open 0 1 x",
                             "poll -1 0", "poll 0 1 2", "launch 0 1", "name 99999 0"};
  // An rfind at position 0 tests the prefix alone, so the wording after "error " is left open.
  for (const char* line : bad) EXPECT_EQ(cameraWireExecute(cam, line).rfind("error ", 0), 0u) << line;
  // Refusal has to come before the camera is touched: no open or start is listed and no poll is
  // counted.
  EXPECT_EQ(cam.execute("calls"), "ok\n");
  EXPECT_EQ(cam.polls(), 0);
}

TEST(CameraWire, PollAnswerTable) {
  struct Case {
    const char* line;
    bool ok, have;
  };
  // A pose takes exactly nine numbers: seven finite ones, then two confidences that must fit a
  // byte, so 256 is refused.
  const Case cases[] = {
      {"ok none", true, false},
      {"ok pose 1 2 3 0 0 0 1 0 0", true, true},
      {"ok pose 1 2 3 0 0 0 1 0", false, false},
      {"ok pose 1 2 3 0 0 0 1 0 256", false, false},
      {"ok pose 1 2 nan 0 0 0 1 0 0", false, false},
      {"ok pose 1 2 3 0 0 0 1 0 0 9", false, false},
      {"ok none more", false, false},
      {"error No device connected", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    qxrs::Pose p;
    // A marker value: a parser that stored fields as it read them would already have put 1 here
    // before meeting the bad one.
    p.tx = 42;
    bool have = false;
    EXPECT_EQ(qxrs::cameraWireParsePoll(c.line, have, p), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(have, c.have) << c.line;
    } else {
      EXPECT_EQ(p.tx, 42) << "a refused answer leaves the pose: " << c.line;
    }
  }
}
