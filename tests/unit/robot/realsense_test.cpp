// The camera thread's work against the simulated camera: sensors, start and stop as the
// fusion asks, the pose in the robot frame, pauses, errors and unplugs.
#include <thread>

#include "main/robot_data.h"
#include "main/robot_utils.h"
#include "realsense/realsense_camera.h"
#include "robot_fixture.h"
#include "sim/robot/sim_camera.h"

using namespace qxrobot;
using qxrs::Format;

namespace {

// The default quaternion means no rotation, so a case that gives only a translation has heading 0,
// which is published as 360.
qxrs::Pose pose(float tx, float ty, float tz, float qx = 0, float qy = 0, float qz = 0, float qw = 1) {
  qxrs::Pose p;
  p.tx = tx, p.ty = ty, p.tz = tz;
  p.qx = qx, p.qy = qy, p.qz = qz, p.qw = qw;
  return p;
}

}  // namespace

class RealsenseTest : public RobotTest {
 protected:
  // The base set-up runs first and resets the shared robot state; then the simulated camera
  // becomes the backend. The sleep hook turns a sleep into a step of the fake clock: 500000 us
  // moves it 0.5 s and costs no real time.
  void SetUp() override {
    RobotTest::SetUp();
    qxrs::setBackend(&cam);
    platform_set_sleep_hook([this](uint32_t us) { clock.advance(us / 1e6); });
    realsenseLockTimeout.store(0);
  }
  // Detaches the backend while cam still exists, as the fixture's members are destroyed only after
  // this, and puts the camera globals back for the next test.
  void TearDown() override {
    qxrs::setBackend(nullptr);
    realsenseNeeded.store(true);
    realsenseLockTimeout.store(0);
    RobotTest::TearDown();
  }
  // The tracking sensor comes second and its pose profile sits between two others, so a wrong pick
  // of sensor 0 or profile 0 shows in the recorded calls.
  void addT265(std::vector<Format> formats = {Format::y8, Format::pose6dof, Format::y8}) {
    cam.addDevice({{"Stereo Module", {Format::y8}}, {"Tracking Module", formats}});
  }
  void passes(RealsenseCamera& c, int n) {
    for (int i = 0; i < n; i++) c.pass();
  }
  // Copies the record and clears its flag under one lock, so no pose can slip in between. The
  // result is the flag as copied, so a second call without a new frame gives false.
  bool takeReady(RsPositionValue& out) {
    std::lock_guard<std::mutex> g(item.lock_);
    out = item.positionValue;
    item.positionValue.ready = false;
    return out.ready;
  }

  qxsim::SimCamera cam;
  RealsenseItem item;
};

TEST(RealsensePose, TranslationAndHeadingInTheRobotFrame) {
  struct Case {
    const char* name;
    qxrs::Pose p;
    int32_t x, y, z;
    double angle;
  };
  // Robot x is -tz, y is -tx and z is ty, in millimetres: (0.1, 0.2, -1.5) m gives 1500, -100,
  // 200. The last row drops fractions: -1.9 becomes -1 and -0.9 becomes 0, where rounding would
  // give -2 and -1. A right turn is 270, not -90.
  const Case cases[] = {
      {"translation", pose(0.1f, 0.2f, -1.5f), 1500, -100, 200, 360},
      {"quarter left", pose(0, 0, 0, 0, 0.7071f, 0, 0.7071f), 0, 0, 0, 90},
      {"quarter right", pose(0, 0, 0, 0, -0.7071f, 0, 0.7071f), 0, 0, 0, 270},
      {"half turn", pose(0, 0, 0, 0, 1, 0, 0), 0, 0, 0, 180},
      {"truncated toward zero", pose(0.0019f, -0.0019f, 0.0009f), 0, -1, -1, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RsPositionValue v = realsensePoseToRobot(c.p, 1234);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(v.z, c.z);
    EXPECT_NEAR(v.angle, c.angle, 0.01);
    EXPECT_GT(v.angle, 0.0);
    EXPECT_LE(v.angle, 360.0);
    EXPECT_EQ(v.timestamp, 1234u);
    EXPECT_TRUE(v.ready);
    EXPECT_FALSE(v.highResolution);
  }
  qxrs::Pose conf = pose(0, 0, 0);
  conf.tracker_confidence = 3;
  conf.mapper_confidence = 2;
  RsPositionValue v = realsensePoseToRobot(conf, 0);
  EXPECT_EQ(v.tracker_confidence, 3);
  EXPECT_EQ(v.mapper_confidence, 2);
  EXPECT_EQ(v.angle, 360.0);  // exactly 0 is published as 360
}

// With no device attached the passes stay silent and never reach a poll, so idling cannot flood
// the console.
TEST_F(RealsenseTest, NoCameraIdles) {
  capture();
  RealsenseCamera c(item);
  c.begin();
  passes(c, 20);
  EXPECT_EQ(console(), "");
  EXPECT_FALSE(c.hasTracking());
  EXPECT_EQ(cam.polls(), 0);
  RsPositionValue v;
  EXPECT_FALSE(takeReady(v));
}

TEST_F(RealsenseTest, FindsTheTrackingSensorAndStartsItsPoseProfile) {
  addT265();
  capture();
  RealsenseCamera c(item);
  c.begin();
  EXPECT_EQ(console(),
            "Sensor info: Stereo Module \r\nD435 found \rSensor info: Tracking Module \r\nT265 found \r"
            "Stream format: 9 \r\nStream format: 31 \r\nStream format: 9 \r\n");
  EXPECT_TRUE(c.started());
  // The second number is the sensor and the last number of open is the profile index, here the
  // pose6dof profile at 1.
  EXPECT_EQ(cam.calls(), (std::vector<std::string>{"open 0 1 1", "start 0 1"}));
}

TEST_F(RealsenseTest, ProfileChoice) {
  struct Case {
    const char* name;
    std::vector<Format> formats;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"last pose profile", {Format::pose6dof, Format::y8, Format::pose6dof}, {"open 0 0 2", "start 0 0"}},
      {"no pose profile: the first", {Format::y8, Format::y8}, {"open 0 0 0", "start 0 0"}},
      {"no profile at all: never opened", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator per row keeps the recorded calls apart. The passes after begin must add no
    // second open or start, and no open at all for the sensor without profiles.
    qxsim::SimCamera fresh;
    fresh.addDevice({{"Tracking Module", c.formats}});
    qxrs::setBackend(&fresh);
    RealsenseCamera camera(item);
    capture();
    camera.begin();
    passes(camera, 3);
    console();
    EXPECT_EQ(fresh.calls(), c.calls);
    // Puts the fixture's camera back before fresh goes out of scope, so the backend does not point
    // at a destroyed object.
    qxrs::setBackend(&cam);
  }
}

TEST_F(RealsenseTest, PoseReachesTheRecordOncePerFrame) {
  addT265();
  RealsenseCamera c(item);
  capture();
  c.begin();
  clock.advance(2.5);
  qxrs::Pose p = pose(0.1f, 0.2f, -1.5f);
  p.tracker_confidence = 3;
  cam.pushPose(p);
  c.pass();
  console();
  RsPositionValue v;
  ASSERT_TRUE(takeReady(v));
  EXPECT_EQ(v.x, 1500);
  EXPECT_EQ(v.y, -100);
  EXPECT_EQ(v.z, 200);
  EXPECT_EQ(v.tracker_confidence, 3);
  // The timestamp is in milliseconds since the start, cut to a whole number.
  EXPECT_EQ(v.timestamp, static_cast<uint32_t>(getTimeFromStart() * 1000.0));
  c.pass();  // no new frame
  EXPECT_FALSE(takeReady(v));
  uint8_t buf[12];
  {
    std::lock_guard<std::mutex> g(item.lock_);
    item.positionValue = realsensePoseToRobot(p, 0);
  }
  // The payload holds 32-bit integers, x at byte 0 and y at byte 4; the cast back to signed is
  // what recovers -100.
  EXPECT_EQ(item.getPayloadData(buf), 12);
  EXPECT_EQ(get_uint32(buf), 1500u);
  EXPECT_EQ(static_cast<int32_t>(get_uint32(buf + 4)), -100);
}

TEST_F(RealsenseTest, NotNeededStopsAndClosesWithinAPassThenRestarts) {
  addT265();
  RealsenseCamera c(item);
  capture();
  c.begin();
  // Drops the open and start made by begin, so the lists below hold only what the passes do.
  cam.clearCaptures();
  realsenseNeeded.store(false);
  c.pass();
  EXPECT_FALSE(c.started());
  EXPECT_FALSE(cam.running(0, 1));
  EXPECT_EQ(cam.calls(), (std::vector<std::string>{"stop 0 1", "close 0 1"}));
  passes(c, 3);
  EXPECT_EQ(cam.polls(), 0);
  realsenseNeeded.store(true);
  // One pass does it all: it opens, starts and already polls once.
  c.pass();
  console();
  EXPECT_TRUE(cam.running(0, 1));
  EXPECT_EQ(cam.calls(), (std::vector<std::string>{"stop 0 1", "close 0 1", "open 0 1 1", "start 0 1"}));
  EXPECT_EQ(cam.polls(), 1);
}

TEST_F(RealsenseTest, PauseStopsPollingForASecond) {
  addT265();
  RealsenseCamera c(item);
  capture();
  c.begin();
  console();
  // pauseRealsense takes no argument, so the item is published through the global pointer first.
  realsenseItem = &item;
  double from = clock.now();
  pauseRealsense();
  while (clock.now() < from + 1.0) c.pass();  // each paused pass sleeps 0.5 s of the fake clock
  EXPECT_EQ(cam.polls(), 0);
  EXPECT_TRUE(cam.running(0, 1));  // a pause only suspends reading
  // Two sleeps of 0.5 s bring the clock to exactly from + 1.0, and at that moment reading is
  // allowed again.
  c.pass();
  EXPECT_EQ(cam.polls(), 1);
}

TEST_F(RealsenseTest, CameraErrorsAreOneLineAndTriedAgain) {
  struct Case {
    const char* call;
    int times;
  };
  const Case cases[] = {{"open", 3}, {"start", 1}, {"poll", 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    qxsim::SimCamera fresh;
    fresh.addDevice({{"Tracking Module", {Format::pose6dof}}});
    qxrs::setBackend(&fresh);
    RealsenseCamera c(item);
    capture();
    c.begin();
    // The failures are set after a good begin, so they hit the restart forced below. The camera
    // has to recover within k.times + 2 passes.
    fresh.failNext(k.call, k.times);
    realsenseNeeded.store(false);
    c.pass();  // stopped, so a start and its poll follow
    realsenseNeeded.store(true);
    passes(c, k.times);
    fresh.pushPose(pose(1, 0, 0));
    passes(c, 2);
    std::string out = console();
    size_t lines = 0;
    // Counts the error lines by their prefix: four failed polls in a row must still print one
    // line, not four.
    for (size_t at = out.find("RealSense "); at != std::string::npos; at = out.find("RealSense ", at + 1)) lines++;
    EXPECT_EQ(lines, 1u) << out;
    EXPECT_TRUE(fresh.running(0, 0));
    RsPositionValue v;
    EXPECT_TRUE(takeReady(v));
    // A tx of 1 m arrives as y = -1000, which proves that the frame pushed after the failures was
    // read.
    EXPECT_EQ(v.y, -1000);
    qxrs::setBackend(&cam);
  }
}

TEST_F(RealsenseTest, UnpluggedCameraNeverEndsTheThreadsWork) {
  addT265();
  RealsenseCamera c(item);
  capture();
  c.begin();
  cam.unplug();
  passes(c, 10);
  std::string out = console();
  EXPECT_NE(out.find("RealSense poll failed: No device connected \r\n"), std::string::npos);
  EXPECT_FALSE(c.started());
  RsPositionValue v;
  EXPECT_FALSE(takeReady(v));
}

// The thread itself: a pose arrives in the record, and the stop is clean.
TEST_F(RealsenseTest, ThreadDeliversAPoseAndStops) {
  // Replaces the fixture's hook, because sleeps now happen on the camera thread: they only yield
  // and leave the fake clock alone.
  platform_set_sleep_hook([](uint32_t) { std::this_thread::yield(); });
  addT265();
  cam.pushPose(pose(0, 0, -2));
  capture();
  RealsenseItem* it = realsense_init();
  RsPositionValue v;
  bool got = false;
  // The number of tries is bounded, so a pose that never comes fails the test instead of hanging
  // it.
  for (int i = 0; i < 200000 && !got; i++) {
    {
      std::lock_guard<std::mutex> g(it->lock_);
      v = it->positionValue;
    }
    got = v.ready;
    if (!got) std::this_thread::yield();
  }
  // The thread has to be stopped before its item is deleted, and before the console is read, so
  // that its closing line is captured.
  realsense_deinit(it);
  delete it;
  std::string out = console();
  EXPECT_TRUE(got);
  EXPECT_EQ(v.x, 2000);
  size_t ready = out.find("   RealSense object ready\r"), stop = out.find("Stop Realsense item \r"),
         closed = out.find("Close RealSense thread \r");
  // npos is the largest size_t, so without these checks a missing line could pass the order
  // comparisons below.
  ASSERT_NE(ready, std::string::npos);
  ASSERT_NE(stop, std::string::npos);
  ASSERT_NE(closed, std::string::npos);
  EXPECT_LT(ready, stop);
  EXPECT_LT(stop, closed);
}
