// The motors board service on a fake clock against the stand-in library and the
// simulated board on ttyACM5: the port check, the pass order, the page transfers and
// their retry periods, the version read, the position sources, the telemetry pages,
// the obstacle prompt and the board's battery in the user data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "main/lidars.h"
#include "main/motors_board.h"
#include "main/sound.h"
#include "support/orbinode_process.h"
#include "motors_fixture.h"
#include "realsense/realsense.h"

using namespace qxrobot;

namespace {

// Drives the motors service one pass at a time and judges it by the calls the simulated board
// captured, the console text and the pending flags. A typical test opens the port with
// openService, which also clears the flags and captures, then marks records or pages as waiting
// and runs motors_board_service. Time moves only when a test sets the fake clock, so retry periods
// are checked exactly. Many tests set odo_cpu_id_received beforehand to keep the version read,
// otherwise the first call of a pass, out of the results.
class MotorsService : public MotorsPortTest {
 protected:
  // Settings-page writes of one page, as the board saw them.
  std::vector<qxsim::MotorsCapture> pageWrites(uint8_t page) {
    std::vector<qxsim::MotorsCapture> out;
    // The movement pages and the command page go through this same function, so byte 1 of the
    // payload tells them apart. The size is tested first because a capture may be too short to
    // have that byte.
    for (const auto& c : captures("qx_set_robot_settings"))
      if (c.payload.size() > 1 && c.payload[1] == page) out.push_back(c);
    return out;
  }
  void passAt(double t) {
    clock.set(t);
    motors_board_service();
  }
};

TEST_F(MotorsService, PortOpensOnTheMotorsLinkAndFollowsIt) {
  ASSERT_TRUE(quorvantixAPILoadFrom(kQuovapi));
  updateSerialPorts();
  capture();
  motors_board_check();
  EXPECT_TRUE(motorsPortOpened());
  unlinkBoard();
  // The port check works from the last scan, so the scan has to run between changing the link and
  // checking the port.
  updateSerialPorts();
  motors_board_check();
  EXPECT_FALSE(motorsPortOpened());
  linkBoard();
  updateSerialPorts();
  motors_board_check();
  EXPECT_TRUE(motorsPortOpened());
  EXPECT_EQ(qxtest::countOf(console(), "Motors port opened: /dev/ttyACM5\r\n"), 2u);
  // One open call per opening, two in all, each carrying the device path as its payload.
  auto greetings = captures("qx_open_port_by_name");
  ASSERT_EQ(greetings.size(), 2u);
  EXPECT_EQ(std::string(greetings[0].payload.begin(), greetings[0].payload.end()), linePath());
}

TEST_F(MotorsService, WithoutTheLibraryNothingReachesTheBoard) {
  // The scan still finds the motors link, so the check does try to open the port and reports the
  // failure. The telemetry packet must keep its start values.
  updateSerialPorts();
  capture();
  motors_board_check();
  motors_board_service();
  EXPECT_FALSE(motorsPortOpened());
  EXPECT_FALSE(motors_read_robot_telemetry());
  EXPECT_FALSE(lidars_read());
  EXPECT_NE(console().find("Motors port open failed: /dev/ttyACM5\r\n"), std::string::npos);
  EXPECT_TRUE(board().captures().empty());
  EXPECT_EQ(telemetryPacket1.cur_movement, 255);
  EXPECT_EQ(telemetryPacket1.vbat_x100mv, 0);
}

TEST_F(MotorsService, OnePassSendsInItsOrder) {
  openService();
  // With the camera not needed, the ultrasound and angle records are the ones sent, which gives
  // the two position calls expected below.
  realsenseNeeded.store(false);
  motors_set_command(1, 2, 40, 5);
  motors_set_robot_program_item(0, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  motors_set_robot_command(9, 0, 0, 0);
  motors_set_robot_position(1000, 2000, 0, 0, 10, 0, psUltrasound);
  motors_set_robot_angle(20, 0, 1);
  writeRobotSettingsNeeded = readRobotSettingsNeeded = writeMovementFileNeeded = true;
  uint8_t params[16] = {};
  setRobotCommand(5, params);
  capture();
  motors_board_service();
  // The settings write comes before the settings read. A read stores the board's bytes over
  // robotSettings, so the other order would lose the local values still waiting to be written.
  EXPECT_EQ(callNames(),
            (std::vector<std::string>{"qx_get_device_version_and_id", "qx_set_robot_motors_control2",
                                      "qx_set_robot_program_item2", "qx_set_robot_command", "qx_set_robot_position",
                                      "qx_set_robot_position", "qx_set_robot_settings", "qx_get_robot_settings",
                                      "qx_set_robot_settings", "qx_set_robot_settings", "qx_set_robot_settings"}));
  std::vector<uint8_t> pages;
  for (const auto& c : captures("qx_set_robot_settings")) pages.push_back(c.payload[1]);
  EXPECT_EQ(pages, (std::vector<uint8_t>{0, 50, 51, 99}));
  std::string out = console();
  const char* const lines[] = {"Odo CPU ID: ABCDEF \r\n", "Odo version: 2 5 1 \r\n", "Motors command: 1 2 40 5\r\n",
                               "Waypoint: 1 of 3, 7\r\n", "Robot command: 9\r\n", "*",
                               "Robot settings sent: page 0 \r\n", "Robot settings received: page 0 \r\n",
                               "Robot movement file sent: page 50 \r\n", "Robot movement file sent: page 51 \r\n",
                               "Robot command sent: page 99 \r\n"};
  // Each search starts where the previous match ended, so a line printed too early counts as
  // missing, while other output in between is allowed.
  size_t at = 0;
  for (const char* l : lines) {
    size_t found = out.find(l, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << out;
    at = found + std::strlen(l);
  }
  EXPECT_FALSE(motors_robot_command_item_busy());
  EXPECT_FALSE(motors_robot_program_item_busy());
  EXPECT_TRUE(readRobotSettingsNeeded);  // the command page asks for the settings again
}

TEST_F(MotorsService, PagesCarryTheirBytes) {
  openService();
  for (size_t i = 0; i < 32; i++) robotSettings.data_page0[i] = static_cast<uint8_t>(0x40 + i);
  writeRobotSettingsNeeded = writeMovementFileNeeded = true;
  motors_board_service();
  // The three header bytes take the place of page bytes 0 to 2 and do not shift the rest: 3 of
  // header, 29 of data from index 3 on, and 3 zeros make 35 bytes.
  Bytes settings{0xFF, 0, 32};
  for (size_t i = 3; i < 32; i++) settings.push_back(static_cast<uint8_t>(0x40 + i));
  settings.insert(settings.end(), 3, 0);
  ASSERT_EQ(pageWrites(0).size(), 1u);
  EXPECT_EQ(pageWrites(0)[0].payload, settings);
  ASSERT_EQ(pageWrites(50).size(), 1u);
  ASSERT_EQ(pageWrites(51).size(), 1u);
  EXPECT_EQ(pageWrites(50)[0].payload,
            hexBytes("FF 32 20 64 02 32 01 0A 14 96 00 50 14 04 1E 0A 02 46 02 14 02 46 0F 5A 00 01 14 07 0A 34 00 "
                     "2D 0A 00 00"));
  EXPECT_EQ(pageWrites(51)[0].payload, hexBytes("FF 33 20 14 04 30x00"));
  // The read stores the board's data bytes 0 to 28 as bytes 0 to 28 of the page.
  readRobotSettingsNeeded = true;
  motors_board_service();
  // Bytes 0 to 2 held 0x40, 0x41 and 0x42 and now hold the board's own values. Byte 3 is still
  // 0x43, because the board returns what the first pass wrote there.
  EXPECT_EQ(robotSettings.data_page0[0], 0);
  EXPECT_EQ(robotSettings.data_page0[1], 1);
  EXPECT_EQ(robotSettings.data_page0[2], 0x31);
  EXPECT_EQ(robotSettings.data_page0[3], 0x43);
  EXPECT_EQ(robotSettings.data_page0[28], 0x40 + 28);
  EXPECT_EQ(robotSettings.data_page0[29], 0x40 + 29);  // beyond the 29 bytes: kept
}

struct RetryCase {
  const char* name;
  // Points at the global pending flag, so one loop can raise it and later see that the service
  // cleared it.
  bool* flag;
  const char* function;
  int page;  // settings pages only, -1 otherwise
  // Seconds that must pass after a failed try before the next one.
  double period;
};

TEST_F(MotorsService, FailedTransfersRetryAtTheirPeriods) {
  const RetryCase cases[] = {
      {"settings write", &writeRobotSettingsNeeded, "qx_set_robot_settings", 0, 1.12},
      {"settings read", &readRobotSettingsNeeded, "qx_get_robot_settings", -1, 1.04},
      {"movement pages", &writeMovementFileNeeded, "qx_set_robot_settings", 50, 1.32},
      {"command page", &writeRobotCommandNeeded, "qx_set_robot_settings", 99, 1.19},
  };
  openService();
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a reset link, so the port must be typed and opened again. The flags are
    // cleared after that, leaving only this row's transfer pending.
    motors_link_init();
    updateSerialPorts();
    motors_board_check();
    clearFlags();
    odo_cpu_id_received = true;
    *c.flag = true;
    board().clearCaptures();
    // Makes the first try fail and lets the second through.
    fault(c.function, {1, 0, 0, false});
    const double t0 = 2000;
    // For the settings write, period 1.12, the passes run at 2000, 2000.5, 2001.115, 2001.125 and
    // 2002.25. Tries are due at 2000 and 2001.125 only. The last pass is again more than a period
    // after the second try, so it is the cleared flag that prevents a third.
    for (double t : {t0, t0 + 0.5, t0 + c.period - 0.005, t0 + c.period + 0.005, t0 + 2 * c.period + 0.01})
      passAt(t);
    // Counting page 50 alone keeps the write of page 51 out of the number of tries.
    std::vector<qxsim::MotorsCapture> tries = c.page < 0 ? captures(c.function) : pageWrites(static_cast<uint8_t>(c.page));
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_NEAR(tries[0].time, t0, 1e-3);
    EXPECT_NEAR(tries[1].time, t0 + c.period + 0.005, 1e-3);
    EXPECT_FALSE(*c.flag);
    // Puts the clock back before the next row's reset. Otherwise that reset would run after 2002
    // and its first pass, at 2000, would go back in time.
    clock.set(1000);
  }
}

TEST_F(MotorsService, VersionIsReadOnceAndRetried) {
  board().setCpuId(0x12AB);
  openService();
  fault("qx_get_device_version_and_id", {1, 0, 0, false});
  capture();
  // The try at 1000.0 fails, 1001.0 is still too early and 1001.13 succeeds. The passes at 1003
  // and 1005 show that a version once received is not read again.
  for (double t : {1000.0, 1001.0, 1001.13, 1003.0, 1005.0}) passAt(t);
  auto tries = captures("qx_get_device_version_and_id");
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_NEAR(tries[1].time, 1001.13, 1e-3);
  std::string out = console();
  // The id is padded to six hex digits, so 0x12AB becomes 0012AB.
  EXPECT_EQ(qxtest::countOf(out, "Odo CPU ID: 0012AB \r\n"), 1u) << out;
  EXPECT_EQ(qxtest::countOf(out, "Odo version: 2 5 1 \r\n"), 1u);
  EXPECT_STREQ(odo_cpu_id_short, "0012AB");
  EXPECT_EQ(odoVersionMinor, 5);
}

TEST_F(MotorsService, CameraModeSendsOnlyCameraRecords) {
  openService();
  odo_cpu_id_received = true;
  for (bool camera : {true, false}) {
    SCOPED_TRACE(camera ? "EKF mode 2" : "other modes");
    // Starts the second round without the records that the first left waiting.
    motors_board_init();
    updateSerialPorts();
    motors_board_check();
    clearFlags();
    odo_cpu_id_received = true;
    board().clearCaptures();
    realsenseNeeded.store(camera);
    motors_set_robot_position(1, 2, 3, 0, 4, 0, psUltrasound);
    motors_set_robot_position(5, 6, 7, 0, 8, 0, psRealsense);
    motors_set_robot_angle(9, 0, 10);
    capture();
    motors_board_service();
    std::string out = console();
    std::vector<uint8_t> sources;
    // Byte 16 of the payload is the record's source.
    for (const auto& c : captures("qx_set_robot_position")) sources.push_back(c.payload[16]);
    const std::vector<uint8_t> expected = camera ? std::vector<uint8_t>{2} : std::vector<uint8_t>{1, 3};
    EXPECT_EQ(sources, expected);
    // The star is printed only in the pass that sends the ultrasound and angle records.
    EXPECT_EQ(out.find('*') != std::string::npos, !camera);
    EXPECT_EQ(robotPositionUsound.updated, camera);  // the source not in use waits
    EXPECT_EQ(robotPositionRealsense.updated, !camera);
  }
}

TEST_F(MotorsService, MotionCommandWithoutItsFunctionReportsFailure) {
  openService(kQuovapiNoMc2);
  // The console text is compared whole below, so the version lines must not appear in it.
  odo_cpu_id_received = true;
  // Raised here so that the test can see the command clear it even though the send fails.
  telemetry1Updated_4movement = true;
  motors_set_command(1, 2, 40, 200);
  capture();
  motors_board_service();
  EXPECT_EQ(console(), "Motors command: 1 2 40 200\r\n...failed\r");
  // A command the library cannot send is dropped, not kept for a retry.
  EXPECT_FALSE(motors_robot_command_item_busy());
  EXPECT_FALSE(telemetry1Updated_4movement);
  EXPECT_TRUE(captures("qx_set_robot_motors_control2").empty());
}

TEST_F(MotorsService, LastWaypointAsksForTheSettings) {
  openService();
  odo_cpu_id_received = true;
  motors_set_robot_program_item(0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  motors_board_service();
  // Item 0 of 2 is not the last, so no settings read is asked for. Item 1 of 2 is.
  EXPECT_FALSE(readRobotSettingsNeeded);
  motors_set_robot_program_item(1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  motors_board_service();  // sends the item, then reads the settings in the same pass
  EXPECT_EQ(captures("qx_get_robot_settings").size(), 1u);
}

TEST_F(MotorsService, BoardTelemetryReachesTheUserData) {
  board().setBattery(74);
  board().setLidarWord(2, 0x1234);
  openService();
  ASSERT_TRUE(motors_read_robot_telemetry());
  ASSERT_TRUE(lidars_read());
  EXPECT_TRUE(telemetry1Updated_4movement);
  uint8_t buf[USER_DATA_MAX + 1] = {};
  int size = prepareUserDataForNimbet(buf);
  ASSERT_GE(size, 29);
  EXPECT_EQ(buf[0] | buf[1] << 8, USER_DATA_ID_STATUS);
  // The payload starts after the two id bytes and its words are low byte first, so lidar word 2
  // sits at 2 + 2 * 2 = 6.
  EXPECT_EQ(buf[2 + 4] | buf[2 + 5] << 8, 0x1234);
  EXPECT_EQ(buf[28], 74);
}

TEST_F(MotorsService, FailedTelemetryReadIsReported) {
  openService();
  fault("qx_get_robot_telemetry", {1, 0, 0, false});
  capture();
  EXPECT_FALSE(motors_read_robot_telemetry());
  EXPECT_EQ(console(), "Read robot telemetry failed\r");
}

TEST_F(MotorsService, ObstacleDuringAMovementPlaysThePrompt) {
  // Guards the command list, which the hook fills while the wait below polls it.
  std::mutex m;
  std::vector<std::string> ran;
  platform_set_shell_hook([&](const std::string& cmd) {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(cmd);
    return ShellResult{};
  });
  sound_init();
  Bytes page(64, 0);
  page[0] = 1;
  page[21] = 0;   // a movement in progress
  page[24] = 2;   // obstacle
  clock.set(1000);
  motors_handle_telemetry_page(page.data());
  // The first page starts the wait and this one, 0.25 seconds later, is past the 0.2 seconds the
  // prompt needs.
  clock.set(1000.25);
  motors_handle_telemetry_page(page.data());
  bool played = qxtest::waitUntil(
      [&] {
        std::lock_guard<std::mutex> g(m);
        return !ran.empty();
      },
      5000);
  // Sound is stopped and the hook removed before the assertion, because a failed ASSERT returns at
  // once and the hook refers to locals of this test.
  sound_deinit();
  platform_set_shell_hook(nullptr);
  ASSERT_TRUE(played);
  EXPECT_EQ(ran[0], "aplay ./sounds/obstacle_detected.wav");
}

}  // namespace

namespace {

// A reader thread sets a newer record while the main thread waits in the library for
// the board's answer to the older one: the newer one stays waiting and goes next.
TEST_F(MotorsService, RecordSetDuringItsSendIsKept) {
  openService();
  odo_cpu_id_received = true;
  int sets = 0;
  board().setCallHook([&](uint8_t function) {
    // Only the first send sets a newer record. Without the counter the second send would queue
    // another one and the final busy check would fail.
    if (function == qxsim::SimMotorsBoard::functionIndex("qx_set_robot_motors_control2") && sets++ == 0)
      motors_set_command(1, 0, 30, 2);
  });
  motors_set_command(1, 3, 50, 1);
  motors_board_service();
  // Still busy after the first send: finishing the older record must not clear the mark of the
  // newer one.
  EXPECT_TRUE(motors_robot_command_item_busy());
  motors_board_service();
  board().setCallHook(nullptr);
  auto sent = captures("qx_set_robot_motors_control2");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload[2], 3);
  EXPECT_EQ(sent[1].payload[2], 0);
  EXPECT_EQ(sent[1].payload[4], 2);
  EXPECT_FALSE(motors_robot_command_item_busy());
}

}  // namespace
