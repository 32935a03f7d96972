// The positioning API binding against the stand-in library and the simulated motors
// board: the packed bytes each wrapper hands over, what it takes back, the port name's
// limit, a missing name and a missing library.
#include <gtest/gtest.h>

#include <cstring>

#include "motors_fixture.h"

using namespace qxrobot;

namespace {

using QuovapiBinding = MotorsBoardTest;

TEST_F(QuovapiBinding, VersionComesFromTheLibrary) {
  openBoard();
  uint32_t version = 0;
  ASSERT_TRUE(qxAPIVersion(&version));
  EXPECT_EQ(version, 12345u);
}

// The senders are lambdas without captures, so each converts to a plain function pointer and the
// table needs no state.
struct SentCase {
  const char* name;
  bool (*send)();
  const char* function;
  // A count before an x repeats a byte: 15x00 stands for fifteen zero bytes.
  const char* bytes;  // as the board received them, the address first where there is one
};

// Each field has its own value, so a swapped or misplaced one shows. Sent low byte first, 1000 is
// E8 03 00 00, -2000 is 30 F8 FF FF and the 16-bit angle 3595 is 0B 0E.
QuorvantixRobotPosition ultrasound() {
  QuorvantixRobotPosition p{};
  p.x_mm = 1000;
  p.y_mm = -2000;
  p.z_mm = 300;
  p.angle = 3595;
  p.reserved[0] = 1;
  p.reserved[1] = 1;
  p.reserved[2] = 7;
  return p;
}

const SentCase kSent[] = {
    {"ultrasound position",
     [] { return qxSetRobotPosition(255, ultrasound()); },
     "qx_set_robot_position",
     "FF E8 03 00 00 30 F8 FF FF 2C 01 00 00 0B 0E 01 01 07 15x00"},
    {"angle record",
     [] {
       // The setter fills the shared record, and that record is what gets sent. The -5 travels in
       // the place of x as FB FF FF FF, y and z stay zero, and 900 follows as 84 03.
       motors_set_robot_angle(900, 3, -5);
       return qxSetRobotPosition(255, robotAngle.rec);
     },
     "qx_set_robot_position",
     "FF FB FF FF FF 8x00 84 03 00 03 03 15x00"},
    {"settings write",
     [] {
       // The two bytes 00 20 go out ahead of the 32 data bytes.
       QuorvantixRobotSettings s{};
       for (int i = 0; i < 32; i++) s.data[i] = static_cast<uint8_t>(0xA0 + i);
       return qxSetRobotSettings(255, s);
     },
     "qx_set_robot_settings",
     "FF 00 20 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF"},
    {"firmware address", [] { return qxWriteFwAddress(0x8000); }, "qx_write_fw_address", "00 80 00 00"},
    {"firmware chunk",
     [] {
       QuorvantixFwItem item{};
       // Marks on the first and last buffer bytes show that all 32 are sent and that the offset
       // follows directly, 0x340 as 40 03 00 00. Firmware calls carry no address byte in front.
       item.buf[0] = 0x11;
       item.buf[31] = 0x22;
       item.offset = 0x00000340;
       return qxWriteFwBuffer(item);
     },
     "qx_write_fw_buffer",
     "11 30x00 22 40 03 00 00"},
    {"motion command",
     [] {
       motors_set_command(1, 2, 40, 200);
       return qxSetMotorsControl2(255, motorsCmd2.rec);
     },
     "qx_set_robot_motors_control2",
     "FF 01 02 28 C8 00 00 00 00 00 8x00"},
    {"program item",
     [] {
       // The -2, 300 and 4 take two bytes each, as FE FF, 2C 01 and 04 00; the other values take
       // one.
       motors_set_robot_program_item(2, 5, 7, -2, 300, 4, 9, 8, 6, 5, 4, 3);
       return qxSetRobotProgramItem2(255, robotProgramItem2.rec);
     },
     "qx_set_robot_program_item2",
     "FF 02 05 07 FE FF 2C 01 04 00 09 08 06 05 04 03"},
    {"robot command",
     [] { return qxSetRobotCommand(255, QuorvantixRobotCommand{9, 1, -1, 258}); },
     "qx_set_robot_command",
     "FF 09 01 00 FF FF 02 01"},
    {"button motion", [] { return qxSetMotorsControl(255, QuorvantixMotorsSettings{1, 3, 50}); },
     "qx_set_robot_motors_control", "FF 01 03 32"},
};

TEST_F(QuovapiBinding, WrappersHandOverPackedBuffers) {
  openBoard();
  for (const SentCase& c : kSent) {
    SCOPED_TRACE(c.name);
    // Without this, lastSent could return the bytes of an earlier row that used the same function.
    board().clearCaptures();
    EXPECT_TRUE(c.send());
    EXPECT_EQ(lastSent(c.function), hexBytes(c.bytes));
  }
}

TEST_F(QuovapiBinding, VersionAndIdComeBackAsARecord) {
  board().setVersion(3, 7, 9);
  board().setCpuId(0x12AB);
  openBoard();
  QuorvantixDeviceVersion v{};
  ASSERT_TRUE(qxGetVersionAndId(255, &v));
  EXPECT_EQ(v.fwVerMajor, 3);
  EXPECT_EQ(v.fwVerMinor, 7);
  EXPECT_EQ(v.fwVerMinor2, 9);
  EXPECT_EQ(v.cpuId, 0x12ABu);
  // Only the address goes out; the version and id come from the reply.
  EXPECT_EQ(lastSent("qx_get_device_version_and_id"), Bytes{0xFF});
}

TEST_F(QuovapiBinding, SettingsReadGivesTheBoardsDataBytes) {
  openBoard();
  QuorvantixRobotSettings written{};
  for (int i = 0; i < 32; i++) written.data[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(qxSetRobotSettings(255, written));
  QuorvantixRobotSettings read{};
  read.page = 0;
  ASSERT_TRUE(qxGetRobotSettings(255, &read));
  // The board puts three bytes of its own in front, so the 32 bytes read hold only the first 29 of
  // those written; 30, 31 and 32 do not come back.
  Bytes expected{0, 1, 0x31};
  for (int i = 0; i < 29; i++) expected.push_back(static_cast<uint8_t>(i + 1));
  EXPECT_EQ(Bytes(read.data, read.data + 32), expected);
  EXPECT_EQ(lastSent("qx_get_robot_settings"), (Bytes{0xFF, 0x00}));
}

TEST_F(QuovapiBinding, LidarWordsSplitIntoRangeAndStatus) {
  // The top four bits are the status and the low twelve the range, so 0x3ABC splits into 3 and
  // 0xABC. The first and last of the twelve entries are set, and one between them is checked to
  // stay zero.
  board().setLidarWord(0, 0x3ABC);
  board().setLidarWord(11, 0xF001);
  openBoard();
  QuorvantixRobotQ7Lidars l{};
  ASSERT_TRUE(qxRobotQ7GetLidars(&l));
  EXPECT_EQ(l.lidars[0].range_mm, 0xABC);
  EXPECT_EQ(l.lidars[0].status, 3);
  EXPECT_EQ(l.lidars[11].range_mm, 1);
  EXPECT_EQ(l.lidars[11].status, 15);
  EXPECT_EQ(l.lidars[5].range_mm, 0);
  // The time stamp is the test clock's seconds turned into milliseconds.
  EXPECT_EQ(l.timestamp_ms, static_cast<uint32_t>(clock.now() * 1000.0));
}

TEST_F(QuovapiBinding, TelemetryPageComesBackWhole) {
  Bytes page(64);
  // No two of the 64 bytes are equal, so a shifted or swapped byte would show.
  for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<uint8_t>(200 - i);
  board().scriptPage(page);
  openBoard();
  QuorvantixRobotTelemetry t{};
  ASSERT_TRUE(qxGetRobotTelemetry(255, &t));
  EXPECT_EQ(Bytes(t.data, t.data + 64), page);
}

TEST_F(QuovapiBinding, RefusedOrUnansweredCallsFail) {
  openBoard();
  fault("qx_set_robot_command", {1, 0, 0, false});
  EXPECT_FALSE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  EXPECT_TRUE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  fault("qx_set_robot_command", {0, 0, 50, false});
  EXPECT_TRUE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));  // late, within the time-out
  fault("qx_set_robot_command", {0, 0, 0, true});
  EXPECT_FALSE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  // Here the fault strikes the second call, so the calls before and after it must succeed.
  fault("qx_set_robot_command", {0, 2, 0, false});
  EXPECT_TRUE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  EXPECT_FALSE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  EXPECT_TRUE(qxSetRobotCommand(255, QuorvantixRobotCommand{1, 0, 0, 0}));
  // Seven calls, three of them failing, give seven captures: a refused or unanswered command did
  // reach the board, and the wrapper does not repeat it.
  EXPECT_EQ(captures("qx_set_robot_command").size(), 7u);
}

// A 254-character path that names the line, followed by characters the wrapper cuts.
class LongPathBinding : public MotorsBoardTest {
 protected:
  std::string linePath() override {
    std::string base = dir.path() + "/";
    // The sizes are unsigned, so the folder path must not exceed 254 characters, or the
    // subtraction would wrap to a huge length.
    return base + std::string(254 - base.size(), 'p');
  }
};

TEST_F(LongPathBinding, PathIsCutTo254Characters) {
  ASSERT_EQ(linePath().size(), 254u);
  ASSERT_TRUE(quorvantixAPILoadFrom(kQuovapi));
  // 254 + 46 gives a 300-character name. The line exists only under the first 254, so the open can
  // succeed only if the wrapper cuts exactly there.
  std::string longer = linePath() + std::string(46, 'q');
  ASSERT_TRUE(qxOpenPortByName(longer.c_str()));
  Bytes greeting = lastSent("qx_open_port_by_name");
  EXPECT_EQ(greeting.size(), 254u);
  EXPECT_EQ(std::string(greeting.begin(), greeting.end()), linePath());
}

TEST_F(QuovapiBinding, MissingNameFailsOnlyItsWrapper) {
  // This library lacks one function. Loading it still works; only the wrapper for that function
  // returns false, and nothing is sent for it.
  openBoard(kQuovapiNoMc2);
  EXPECT_FALSE(qxSetMotorsControl2(255, QuorvantixMotorsSettings2{}));
  EXPECT_TRUE(captures("qx_set_robot_motors_control2").empty());
  EXPECT_TRUE(qxSetMotorsControl(255, QuorvantixMotorsSettings{1, 0, 50}));
  EXPECT_EQ(captures("qx_set_robot_motors_control").size(), 1u);
}

TEST_F(QuovapiBinding, WithoutTheLibraryEveryWrapperFails) {
  openBoard();
  quorvantixAPIFree();
  EXPECT_FALSE(quorvantixAPILoaded());
  EXPECT_FALSE(quorvantixAPILoadFrom("/nonexistent/libquovapi.so"));
  uint32_t version = 7;
  EXPECT_FALSE(qxAPIVersion(&version));
  // A failed call leaves the caller's value as it was.
  EXPECT_EQ(version, 7u);
  EXPECT_FALSE(qxOpenPortByName(linePath().c_str()));
  QuorvantixRobotQ7Lidars l{};
  EXPECT_FALSE(qxRobotQ7GetLidars(&l));
  EXPECT_FALSE(qxSetRobotCommand(255, QuorvantixRobotCommand{}));
  EXPECT_FALSE(qxWakeDevice(3));
  EXPECT_FALSE(qxEraseMap());
  EXPECT_FALSE(qxStartFwUpdate());
  // None of the failed calls got as far as the board.
  EXPECT_TRUE(board().captures().empty());
}

TEST_F(QuovapiBinding, UncalledWrappersReachTheBoard) {
  openBoard();
  EXPECT_TRUE(qxSetBeaconLocation(7, 1, -1, 2));
  // The address comes first, then 1, -1 and 2 as 32-bit values, low byte first. Zeros fill the
  // rest: 12 + 52 makes a 64-byte buffer after the address.
  EXPECT_EQ(lastSent("qx_set_beacon_location"),
            hexBytes("07 01 00 00 00 FF FF FF FF 02 00 00 00 52x00"));
  uint8_t data[8];
  // data has room for eight bytes only, so this holds good only because the oversized request is
  // refused before anything is copied.
  EXPECT_FALSE(qxReadFlashDump(0, 60, data));  // more than one buffer holds
  EXPECT_TRUE(qxReadFlashDump(0x10, 8, data));
  // The request is always a full 64-byte buffer, however few bytes are asked for.
  EXPECT_EQ(lastSent("qx_read_flash_dump").size(), 64u);
  EXPECT_TRUE(qxDeviceIsRobot(5));
  EXPECT_EQ(lastSent("qx_device_is_robot")[0], 5);
}

}  // namespace
