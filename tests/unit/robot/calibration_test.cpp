/*
 * Feeds hand-built telemetry pages to the calibration code, and readings to the position filter
 * and the PID regulator, while the test moves the clock by hand. A calibration request plays a
 * prompt, and about three seconds later calibrationService puts the stage command into the shared
 * robot command buffer. Telemetry pages then add lines to CSV logs on the drive, and a page with
 * mode 0 ends the stage, after which the IMU stage leads on to driving. The tests follow this
 * through the prompts, the pending command, the stage and the exact text of the logs.
 */
#include "main/calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "main/motors_data.h"
#include "main/pid_regulator.h"
#include "main/sensor_core.h"
#include "movement_fixture.h"

using namespace qxrobot;

namespace {

std::string readText(const std::string& path) {
  Bytes b = readBytes(path);
  return std::string(b.begin(), b.end());
}

// Little-endian whatever the host's order: 1234 is 0x4D2 and is stored as D2 04 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A type-5 page from the byte after its type.
std::vector<uint8_t> page5(uint8_t mode, uint8_t previous, uint32_t ms = 0, int16_t angle = 0,
                           std::vector<int32_t> values = {}) {
  std::vector<uint8_t> p(63, 0);
  p[0] = mode;
  p[1] = previous;
  put32(p.data() + 2, ms);
  p[18] = static_cast<uint8_t>(angle);
  // The angle is made unsigned before the shift, so a negative one gives its two's complement
  // bytes: -12 is 0xFFF4, stored as F4 FF.
  p[19] = static_cast<uint8_t>(static_cast<uint16_t>(angle) >> 8);
  // The values start at byte 20 with four bytes each, so the six of a driving page end at byte 43.
  for (size_t i = 0; i < values.size(); i++) put32(p.data() + 20 + 4 * i, static_cast<uint32_t>(values[i]));
  return p;
}

std::vector<uint8_t> page6(uint8_t mode, uint32_t ms, uint8_t small, std::vector<float> f, uint8_t a, uint8_t b,
                           uint8_t c) {
  std::vector<uint8_t> p(63, 0);
  p[0] = mode;
  // The time starts at byte 1 here, not 2 as in page5, because this page has no previous mode.
  put32(p.data() + 1, ms);
  p[5] = small;
  // Four floats fill bytes 6 to 21, right up to a at byte 22; a fifth would be overwritten by a, b
  // and c. They are copied in the host's byte order.
  for (size_t i = 0; i < f.size(); i++) std::memcpy(p.data() + 6 + 4 * i, &f[i], 4);
  p[22] = a;
  p[23] = b;
  p[24] = c;
  return p;
}

class CalibrationTest : public PromptsTest {
 protected:
  void SetUp() override {
    PromptsTest::SetUp();
    drive = root + "/media/qx_flash";
    mkdir((root + "/media").c_str(), 0755);
    mkdir(drive.c_str(), 0755);
  }
  void TearDown() override {
    // Must come before the base tear-down, while the sandbox that holds the log is still there.
    calibration_init();  // closes any log left open
    PromptsTest::TearDown();
  }
  void feed5(const std::vector<uint8_t>& p) { process_calibration_telemetry(p.data()); }
  void feed6(const std::vector<uint8_t>& p) { process_calibration_telemetry2(p.data()); }
  // The page-99 record set for the board, or empty when none is pending.
  std::vector<uint8_t> commandPage() {
    std::lock_guard<std::mutex> guard(motorsLock);
    if (!writeRobotCommandNeeded) return {};
    // Taking the command clears the flag, so a second call returns empty unless the code has set a
    // new command in between.
    writeRobotCommandNeeded = false;
    return std::vector<uint8_t>(robotCommandBuffer + 3, robotCommandBuffer + 9);
  }
  std::string drive;
};

TEST_F(CalibrationTest, StageCommandFollowsTheRequestAfterThreeSeconds) {
  process_robot_calibrate_message();
  EXPECT_EQ(prompts, std::vector<std::string>{"./sounds/performing_IMU_calibration.wav"});
  EXPECT_TRUE(isCalibrationMode());
  clock.advance(2.9);
  calibrationService();
  EXPECT_TRUE(commandPage().empty());
  clock.advance(0.2);
  capture();
  calibrationService();
  EXPECT_EQ(console(), "Calibration command: 1  \r\n");
  EXPECT_EQ(commandPage(), (std::vector<uint8_t>{0x18, 0x5A, 0xA5, 0x3C, 0x00, 0x01}));
  // The flag was cleared just above, so a command sent twice for one request would show up here.
  calibrationService();
  EXPECT_TRUE(commandPage().empty());
}

TEST_F(CalibrationTest, RequestsTwoSecondsApartAtMost) {
  process_robot_calibrate_message();
  clock.advance(1.0);
  process_robot_calibrate_message();
  EXPECT_EQ(played("./sounds/performing_IMU_calibration.wav"), 1u);
  // This is 2.1 seconds after the first request but only 1.1 after the refused one: a refused
  // request doesn't start the interval again.
  clock.advance(1.1);
  process_robot_calibrate_message();
  EXPECT_EQ(played("./sounds/performing_IMU_calibration.wav"), 2u);
}

TEST_F(CalibrationTest, ImuStageLogsRotationsAndSchedulesDriving) {
  process_robot_calibrate_message();
  // Times are in milliseconds and angles in tenths of a degree: 1234 and 905 are logged as 1.234
  // and 90.5.
  feed5(page5(1, 0, 1234, 905));
  feed5(page5(1, 1, 1300, -12));
  // The mode changes from 1 to 2 without a zero page between; this line must already go to the
  // right-hand log.
  feed5(page5(2, 1, 2000, 100));
  feed5(page5(2, 2, 2500, 200));
  // Mode 0 coming from mode 2, the last rotation, is what counts as a successful IMU stage.
  feed5(page5(0, 2));
  EXPECT_EQ(readText(drive + "/cal_rotate_left.csv"), "1.234,   90.5  \r\n1.300,   -1.2  \r\n");
  EXPECT_EQ(readText(drive + "/cal_rotate_right.csv"), "2.000,   10.0  \r\n2.500,   20.0  \r\n");
  EXPECT_EQ(played("./sounds/IMU_calibration_completed_successfully.wav"), 1u);
  EXPECT_EQ(calibrationStage(), rcalNone);
  clock.advance(2.9);
  calibrationService();
  EXPECT_EQ(played("./sounds/performing_driving_calibration.wav"), 0u);
  clock.advance(0.2);
  calibrationService();
  EXPECT_EQ(played("./sounds/performing_driving_calibration.wav"), 1u);
  EXPECT_EQ(calibrationStage(), rcalDriving);
  // The driving stage has its own delay of three seconds between prompt and command, and its
  // command ends in 2 instead of 1.
  clock.advance(3.1);
  calibrationService();
  EXPECT_EQ(commandPage(), (std::vector<uint8_t>{0x18, 0x5A, 0xA5, 0x3C, 0x00, 0x02}));
}

TEST_F(CalibrationTest, StageEndsFromTheWrongModeAreUnsuccessful) {
  process_robot_calibrate_message();
  feed5(page5(0, 3));  // the driving end during the IMU stage
  EXPECT_EQ(played("./sounds/IMU_calibration_is_unsuccessful.wav"), 1u);
  // A failed IMU stage doesn't stop the sequence: driving still follows after the same delay.
  clock.advance(3.1);
  calibrationService();
  ASSERT_EQ(calibrationStage(), rcalDriving);
  // The first two values are thousandths and the other four ten-thousandths: -2250 is logged as
  // -2.250, but 1250 as 0.1250 and 5 as 0.0005.
  feed5(page5(3, 0, 1500, 10, {1500, -2250, 1250, 100000, -40000, 5}));
  feed5(page5(0, 3));
  EXPECT_EQ(played("./sounds/driving_calibration_completed_successfully.wav"), 1u);
  EXPECT_EQ(readText(drive + "/cal_driving.csv"),
            "1.500,   1.0,   1.500,-2.250,    0.1250,10.0000,   -4.0000,0.0005  \r\n");
  EXPECT_FALSE(isCalibrationMode());
}

TEST_F(CalibrationTest, ZeroModesWithNoStageOnlyCloseTheLog) {
  feed5(page5(1, 0, 1000, 10));
  capture();
  feed5(page5(0, 0));
  EXPECT_EQ(console(), "Closing calibration file \r");
  EXPECT_TRUE(prompts.empty());
  // This same page ends a running IMU stage with the success prompt; with no stage active it must
  // stay silent.
  feed5(page5(0, 2));
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(readText(drive + "/cal_rotate_left.csv"), "1.000,   1.0  \r\n");
}

TEST_F(CalibrationTest, PathLogIsWrittenOnceAndClosedForTheRun) {
  // The last number, 6, doesn't appear in the logged line; on the end page that same field
  // supplies the closing number, 17.
  feed6(page6(1, 1500, 3, {1.5f, -2.25f, 0.125f, 10.0f}, 4, 5, 6));
  EXPECT_TRUE(isCalibrationMode());
  // The end page writes only its closing number.
  feed6(page6(2, 1600, 9, {7.0f, 7.0f, 7.0f, 7.0f}, 8, 8, 17));
  // A page after the end must not reopen or extend the log. The mode still counts as calibration
  // just after it and has lapsed 1.1 seconds later.
  feed6(page6(1, 1700, 3, {1, 1, 1, 1}, 1, 1, 1));
  const std::string expected = "1.500, 3, 1.500, -2.250, 0.125, 10.000, 4, 5  \r\n17 \r\n";
  EXPECT_EQ(readText(drive + "/path_driving.csv"), expected);
  EXPECT_TRUE(isCalibrationMode());
  clock.advance(1.1);
  EXPECT_FALSE(isCalibrationMode());
}

TEST_F(CalibrationTest, StopClosesThePathLog) {
  feed6(page6(1, 1500, 3, {1.5f, -2.25f, 0.125f, 10.0f}, 4, 5, 6));
  capture();
  calibration2_stop();
  // The second stop finds the log closed already, so the closing message is expected once.
  calibration2_stop();
  EXPECT_EQ(console(), "Closing calibration2 file \r");
  feed6(page6(1, 1700, 3, {1, 1, 1, 1}, 1, 1, 1));
  EXPECT_EQ(readText(drive + "/path_driving.csv"), "1.500, 3, 1.500, -2.250, 0.125, 10.000, 4, 5  \r\n");
}

TEST_F(CalibrationTest, NoDriveSkipsTheLinesAndGoesOn) {
  rmdir(drive.c_str());
  process_robot_calibrate_message();
  feed5(page5(2, 0, 1000, 10));
  feed5(page5(0, 2));
  feed6(page6(1, 1500, 3, {1, 1, 1, 1}, 4, 5, 6));
  EXPECT_EQ(played("./sounds/IMU_calibration_completed_successfully.wav"), 1u);
  struct stat st;
  // The missing drive folder must not be created just to hold a log.
  EXPECT_NE(stat(drive.c_str(), &st), 0);
}

class SensorCoreTest : public RobotTest {};

TEST_F(SensorCoreTest, LineFitPredictsTheNewPositionAndTheCentre) {
  SensorCore s;
  // The samples lie on x = t - 9, so the line gives 2.5 at 11.5. The reading of 2.4, 0.1 is close
  // enough to accept the line, but the result is the line's 2.5, 0.0 and not the reading.
  const double samples[][2] = {{10.0, 1.0}, {10.5, 1.5}, {11.0, 2.0}};
  for (const auto& sample : samples) {
    clock.set(sample[0]);
    s.setNimbetPos(static_cast<float>(sample[1]), 0, 0, true);
  }
  clock.set(11.5);
  s.setNimbetPos(2.4f, 0.1f, 0, true);
  EXPECT_NEAR(s.nimbetXY_filtered().x, 2.5, 1e-6);
  EXPECT_NEAR(s.nimbetXY_filtered().y, 0.0, 1e-6);
  // At 90 degrees the robot's centre lies 0.3 further along y and has the same x.
  s.setNimbetAngle(90);
  EXPECT_NEAR(s.robotXY_filtered().x, 2.5, 1e-6);
  EXPECT_NEAR(s.robotXY_filtered().y, 0.3, 1e-6);
  EXPECT_EQ(s.nimbetPosCounter(), 4u);
  EXPECT_DOUBLE_EQ(s.usUpdateTime(), 11.5);
}

struct FitCase {
  const char* name;
  std::vector<std::array<double, 3>> samples;  // t, x, y
  // The last reading, which is also the expected result, since the line must be rejected.
  double t, x, y;
};

TEST_F(SensorCoreTest, WithoutAUsableLineTheNewPositionStands) {
  // At 11.0 the first line would give 0.2 against a reading of 1.5, and the second 1.4 from
  // samples three and four seconds old. One sample has no slope, and two at the same time would
  // divide by zero, hence the check for a finite result.
  const FitCase cases[] = {
      {"far from all", {{10.0, 0, 0}, {10.5, 0.1, 0}}, 11.0, 1.5, 0},
      {"too old", {{7.0, 1.0, 0}, {8.0, 1.1, 0}}, 11.0, 1.2, 0},
      {"one sample", {{10.5, 1.0, 1.0}}, 11.0, 1.1, 1.0},
      {"same time", {{10.5, 1.0, 0}, {10.5, 1.1, 0}}, 10.5, 1.05, 0.2},
  };
  for (const FitCase& c : cases) {
    SensorCore s;
    for (const auto& sample : c.samples) {
      clock.set(sample[0]);
      s.setNimbetPos(static_cast<float>(sample[1]), static_cast<float>(sample[2]), 0, true);
    }
    clock.set(c.t);
    s.setNimbetPos(static_cast<float>(c.x), static_cast<float>(c.y), 0, true);
    EXPECT_NEAR(s.nimbetXY_filtered().x, c.x, 1e-6) << c.name;
    EXPECT_NEAR(s.nimbetXY_filtered().y, c.y, 1e-6) << c.name;
    EXPECT_TRUE(std::isfinite(s.nimbetXY_filtered().x)) << c.name;
  }
}

TEST_F(SensorCoreTest, FullRingKeepsFitting) {
  SensorCore s;
  for (int i = 0; i < 600; i++) {
    clock.set(100.0 + i * 0.01);
    s.setNimbetPos(static_cast<float>(i * 0.001), 0, 0, true);
  }
  // The last reading, i = 599, is 0.599 and lies on the line of all the others; the tolerance is
  // one step between readings.
  EXPECT_NEAR(s.nimbetXY_filtered().x, 0.599, 1e-3);
}

TEST_F(SensorCoreTest, PidTermsAndNotANumber) {
  PIDRegulator pid(0.5f, 0.1f, 1.0f, 10.0f, -10.0f);
  // The gains are given in the order I, D, P, and the interval in milliseconds. An error of 1 over
  // 0.1 s gives P 1.0, I 0.5 * 0.1 = 0.05 and D 0.1 * 10 = 1.0.
  EXPECT_NEAR(pid.update(1.0f, 100.0f), 2.05f, 1e-5);
  EXPECT_NEAR(pid.getPTermLast(), 1.0f, 1e-6);
  EXPECT_NEAR(pid.getITermLast(), 0.05f, 1e-6);
  EXPECT_NEAR(pid.getDTermLast(), 1.0f, 1e-6);
  EXPECT_EQ(pid.update(std::numeric_limits<float>::quiet_NaN(), 100.0f), 0.0f);
  EXPECT_EQ(pid.update(1.0f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
  // The integral is limited; a zero interval gives no derivative.
  EXPECT_NEAR(pid.update(1000.0f, 1000.0f), 1000.0f + 0.5f * 10.0f + 0.1f * 999.0f, 1e-2);
  EXPECT_NEAR(pid.update(1000.0f, 0.0f), 1000.0f + 5.0f, 1e-3);
  pid.reset();
  // With three arguments the error is the first minus the second, here 2 - 4 = -2.
  EXPECT_NEAR(pid.update(2.0f, 4.0f, 1000.0f), -2.0f + 0.5f * -2.0f + 0.1f * -2.0f, 1e-4);
  clock.advance(0.25);
  // Without an interval the clock supplies it: the error goes from -2 to 0 in 0.25 s, a rate of 8,
  // while the integral stays at -2. The sum is -1 + 0.8 = -0.2.
  EXPECT_NEAR(pid.update(0.0f), 0.5f * (-2.0f) + 0.1f * 2.0f * 4.0f, 1e-4);
}

}  // namespace
