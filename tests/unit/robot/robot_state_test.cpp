// Robot settings file, EKF mode, main-beacon choice, yaw conversion and the Ctrl+C handler.
#include <csignal>

#include "main/debug_m.h"
#include "main/robot_main.h"
#include "robot_fixture.h"
#include "soft_functions/durable_file.h"

using namespace qxrobot;

namespace {

// Builds a file image whose first four bytes are the signature, lowest byte first, and whose
// remaining bytes are all fill. Signature 0x81A03CB9 starts the file B9 3C A0 81. The i < size
// test lets an empty or very short file be built without writing past its end.
Bytes settingsFile(uint32_t signature, size_t size, uint8_t fill) {
  Bytes b(size, fill);
  for (size_t i = 0; i < 4 && i < size; i++) b[i] = static_cast<uint8_t>(signature >> (8 * i));
  return b;
}

}  // namespace

class RobotSettingsTest : public RobotTest {};

TEST_F(RobotSettingsTest, LoadCasesTable) {
  struct Case {
    const char* what;
    Bytes file;
    bool ok;
    const char* line;
    uint8_t pageByte;
  };
  // A complete file is 36 bytes, 4 of signature and 32 of page, so 35 is one byte short. The
  // 50-byte case shows that 36 is a minimum and extra bytes are ignored. A wrong signature is
  // refused without a console line, unlike a wrong size.
  const Case cases[] = {
      {"35 bytes", settingsFile(ROBOT_SETTINGS_SIGNATURE, 35, 0x11), false, "Incorrect size of settings file \r", 0},
      {"other signature", settingsFile(0x81A03CB9u, 36, 0x22), false, "", 0},
      {"good", settingsFile(ROBOT_SETTINGS_SIGNATURE, 36, 0x33), true, "Robot settings loaded \r", 0x33},
      {"longer good", settingsFile(ROBOT_SETTINGS_SIGNATURE, 50, 0x44), true, "Robot settings loaded \r", 0x44},
      {"empty", Bytes{}, false, "Incorrect size of settings file \r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filling with 0x5A first makes an untouched page visible: the refused cases expect zeros, so
    // robot_state_init has to clear the page itself when the load fails.
    std::memset(&robotSettings, 0x5A, sizeof robotSettings);
    writeBytes(dir.file("robot_settings"), c.file);
    capture();
    robot_state_init();
    std::string out = console();
    EXPECT_EQ(out, c.line);
    for (uint8_t b : robotSettings.data_page0) EXPECT_EQ(b, c.pageByte);
  }
}

TEST_F(RobotSettingsTest, MissingFileLeavesZeroPageSilently) {
  std::memset(&robotSettings, 0x5A, sizeof robotSettings);
  capture();
  // The direct call shows the false result, and the robot_state_init after it clears the page. The
  // console check covers both calls, so neither may print about a missing file.
  EXPECT_FALSE(loadRobotSettings());
  robot_state_init();
  EXPECT_EQ(console(), "");
  EXPECT_EQ(robotSettings.data_page0[0], 0);
}

TEST_F(RobotSettingsTest, SaveWritesSignatureAndPageWhole) {
  // Page bytes become 1 to 32, all different, so a shifted or cut page shows up. Page byte 0 lands
  // at file offset 4 and page byte 31 at offset 35.
  for (size_t i = 0; i < ROBOT_SETTINGS_PAGE_SIZE; i++) robotSettings.data_page0[i] = static_cast<uint8_t>(i + 1);
  capture();
  ASSERT_TRUE(saveRobotSettings());
  EXPECT_EQ(console(), "Robot settings saved \r");
  Bytes file = readBytes(dir.file("robot_settings"));
  ASSERT_EQ(file.size(), 36u);
  EXPECT_EQ(file[0], 0xB8);
  EXPECT_EQ(file[3], 0x81);
  EXPECT_EQ(file[4], 1);
  EXPECT_EQ(file[35], 32);
  // With the page cleared, the 32 checked at the end can only have come from the file.
  std::memset(&robotSettings, 0, sizeof robotSettings);
  capture();
  EXPECT_TRUE(loadRobotSettings());
  EXPECT_EQ(console(), "Robot settings loaded \r");
  EXPECT_EQ(robotSettings.data_page0[31], 32);
}

TEST_F(RobotSettingsTest, FailedSaveKeepsTheOldFile) {
  Bytes old = settingsFile(ROBOT_SETTINGS_SIGNATURE, 36, 0x77);
  writeBytes(dir.file("robot_settings"), old);
  DurableFileOps ops;
  // A failing fsync must make the whole save fail, print no "saved" line and leave the earlier
  // file byte for byte as it was.
  ops.fsync = [](int) { return -1; };
  durable_file_set_ops(ops);
  std::memset(&robotSettings, 0x01, sizeof robotSettings);
  capture();
  EXPECT_FALSE(saveRobotSettings());
  // The replaced operations outlive the call, so they are put back before the checks. Otherwise
  // later saves in this process would fail too.
  durable_file_set_ops({});
  EXPECT_EQ(console(), "");
  EXPECT_EQ(readBytes(dir.file("robot_settings")), old);
}

TEST_F(RobotSettingsTest, EkfModeIsPrintedWhenItChanges) {
  realsenseNeeded.store(true);
  capture();
  checkKallmanMode();
  checkKallmanMode();
  // The mode is bits 2 to 5 of page byte 5: 0x08 >> 2 is 2. The first check prints mode 0, the
  // second prints nothing because the mode is the same, and this one prints 2.
  robotSettings.data_page0[5] = 0x08;
  checkKallmanMode();
  EXPECT_TRUE(realsenseNeeded.load());
  EXPECT_TRUE(isRealsenseNeeded());
  // 0x43 sets only bits 0, 1 and 6, which lie outside the mode field, so the mode returns to 0 and
  // realsenseNeeded goes false.
  robotSettings.data_page0[5] = 0x43;  // bits 2..5 = 0
  checkKallmanMode();
  EXPECT_EQ(console(), "EKF mode: 0 \r\nEKF mode: 2 \r\nEKF mode: 0 \r\n");
  EXPECT_FALSE(realsenseNeeded.load());
  EXPECT_EQ(getKallmanMode(), 0);
}

TEST(RobotBeaconChoice, CasesTable) {
  struct Case {
    uint8_t a0;
    bool w0;
    uint8_t a1;
    bool w1;
    // Index of the chosen reader, 0 or 1, or -1 when neither can be used. A reader that works but
    // has address 0 does not count.
    int main;
  };
  const Case cases[] = {
      {12, true, 7, true, 0},    // higher address wins
      {7, true, 12, true, 1},    //
      {9, true, 9, true, 0},     // equal: reader 0
      {200, true, 100, true, 0}, // compared unsigned
      {12, false, 3, true, 1},   // only reader 1 working
      {0, false, 5, true, 1},    //
      {5, true, 250, false, 0},  // only reader 0 working
      {12, false, 7, false, -1}, // neither working
      {0, true, 0, true, -1},    // both addresses 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.a0) << c.w0 << " " << int(c.a1) << c.w1);
    EXPECT_EQ(chooseMainBeacon(c.a0, c.w0, c.a1, c.w1), c.main);
  }
}

TEST_F(RobotSettingsTest, MainBeaconLineOnlyWhenTheChoiceChanges) {
  QuorvantixNimbet r0, r1;
  nimbet_1 = &r0;
  nimbet_2 = &r1;
  r0.address = 12;
  r1.address = 7;
  r0.isWorking = r1.isWorking = true;
  capture();
  // Reader 0 wins with 12 against 7 and is printed; the repeated call prints nothing. Once reader
  // 0 stops, 7 is printed. Once both stop, nimbet_main becomes null without a line.
  updateMainNimbet();
  updateMainNimbet();
  r0.isWorking = false;
  updateMainNimbet();
  r1.isWorking = false;
  updateMainNimbet();
  EXPECT_EQ(console(), "Main nimbet: 12 \r\nMain nimbet: 7 \r\n");
  EXPECT_EQ(nimbet_main.load(), nullptr);
  // The globals point at locals of this test, so they must be cleared before r0 and r1 go out of
  // scope.
  nimbet_1 = nimbet_2 = nullptr;
}

TEST(RobotYaw, DecidegreesTable) {
  struct Case {
    double yaw;
    uint16_t deci;
  };
  // Tenths are cut toward zero, not rounded, and wrapped into 0 to 3599 afterwards. So 359.99
  // gives 3599, -0.04 gives 0, and -359.95 becomes -3599, then 1. Wrapping first would give 0.05
  // degrees and so 0.
  const Case cases[] = {{-0.5, 3595}, {-0.04, 0}, {360.0, 0}, {0.0, 0},     {359.99, 3599},
                        {12.34, 123}, {-90.0, 2700}, {720.5, 5}, {-359.95, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    EXPECT_EQ(yawToDecidegrees(c.yaw), c.deci);
  }
}

class RobotCtrlTest : public RobotTest {};

TEST_F(RobotCtrlTest, SecondSignalWithinOneSecondEnds) {
  terminateProgram = 0;
  setDebugMode(false);
  clock.set(5000.0);
  CtrlHandler(SIGINT);
  EXPECT_TRUE(debugEnabled.load());
  EXPECT_EQ(terminateProgram, 0);
  clock.advance(0.3);
  // The two signals differ, yet they count as a pair: what matters is the 0.3 s between them, not
  // the signal number.
  CtrlHandler(SIGQUIT);
  EXPECT_EQ(terminateProgram, 1);
  EXPECT_TRUE(debugEnabled.load());  // the ending signal does not toggle
  terminateProgram = 0;
  setDebugMode(false);
}

TEST_F(RobotCtrlTest, SignalsFarApartToggleTheDebugOutput) {
  terminateProgram = 0;
  setDebugMode(false);
  // More than a second after the last signal of the test above (5000.3), so the first signal here
  // cannot pair with that one, whichever test runs first.
  clock.set(6000.0);
  capture();
  CtrlHandler(SIGINT);
  EXPECT_TRUE(debugEnabled.load());
  clock.advance(1.5);
  CtrlHandler(SIGINT);
  EXPECT_FALSE(debugEnabled.load());
  EXPECT_EQ(terminateProgram, 0);
  EXPECT_EQ(console(), "");  // the handler prints nothing
}
