// What the main loop takes from its main reader: settings, robot commands, waypoint notes.
#include "main/robot_command.h"
#include "nimbet/nimbet.h"
#include "robot_fixture.h"

using namespace qxrobot;

namespace {

// Byte 3 holds the code, bytes 4 to 6 the tag and byte 7 the id. An untagged record keeps zeros in
// place of the tag.
Bytes commandRecord(uint8_t code, uint8_t id, bool tagged = true) {
  Bytes r(ROBOT_COMMAND_SIZE, 0);
  r[3] = code;
  if (tagged) std::memcpy(r.data() + 4, ROBOT_COMMAND_TAG, 3);
  r[7] = id;
  return r;
}

class RobotDataTest : public RobotTest {
 protected:
  // The base set-up clears nimbet_main, so the reader is published after it; the other way round
  // the tests would run without a main reader.
  void SetUp() override {
    RobotTest::SetUp();
    reader.positionBuffer = &record;
    nimbet_main.store(&reader);
  }
  // record is declared after reader and so is destroyed first; clearing the pointer keeps the
  // reader from holding a dead address.
  void TearDown() override {
    reader.positionBuffer = nullptr;
    RobotTest::TearDown();
  }
  // Plays the reader's side: the bytes and the flag change under one lock, so the main loop cannot
  // see the flag with half a command. The record must fit robotCommand, as those from
  // commandRecord do.
  void beaconWritesCommand(const Bytes& r) {
    std::lock_guard<std::mutex> g(reader.lock_);
    std::memcpy(reader.robotCommand, r.data(), r.size());
    reader.robotCommand_updated = true;
  }

  QuorvantixNimbet reader;
  PositionValue record;
};

}  // namespace

TEST_F(RobotDataTest, MessagePromptsTable) {
  struct Case {
    uint8_t code, id;
    bool tagged;
    const char* prompt;
  };
  // Codes 22 and 23 with id 1 or 2 have a prompt. The other rows sit just outside: a neighbouring
  // code, id 3, or a missing tag.
  const Case cases[] = {
      {22, 1, true, "./sounds/map_changed.wav"},
      {22, 2, true, "./sounds/new_map_uploaded.wav"},
      {23, 1, true, "./sounds/waypoints_changed.wav"},
      {23, 2, true, "./sounds/new_waypoints_uploaded.wav"},
      {22, 3, true, nullptr},
      {21, 1, true, nullptr},
      {24, 1, true, nullptr},
      {22, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.code) << "/" << int(c.id) << " tagged " << c.tagged);
    // Back to the start values for each row, so that no result depends on the rows before it.
    robot_data_init();
    Bytes r = commandRecord(c.code, c.id, c.tagged);
    const char* played = handleRobotCommand(r.data());
    if (c.prompt)
      EXPECT_STREQ(played, c.prompt);
    else
      EXPECT_EQ(played, nullptr);
  }
}

// The map prompt plays at 0 s, is refused at 2.0 s and plays at 3.5 s. That is only 1.5 s after
// the refusal, so a refused command must not restart the wait.
TEST_F(RobotDataTest, APromptPlaysOncePerThreeSeconds) {
  Bytes map = commandRecord(22, 1);
  Bytes waypoints = commandRecord(23, 1);
  EXPECT_NE(handleRobotCommand(map.data()), nullptr);
  clock.advance(2.0);
  EXPECT_EQ(handleRobotCommand(map.data()), nullptr);
  EXPECT_NE(handleRobotCommand(waypoints.data()), nullptr);  // each prompt has its own time
  clock.advance(1.5);
  EXPECT_NE(handleRobotCommand(map.data()), nullptr);
}

TEST_F(RobotDataTest, UntaggedCommandStillReachesTheMotorsBoard) {
  Bytes r = commandRecord(22, 1, false);
  // A mark far behind the code, tag and id shows that the whole record is passed on, not just its
  // head.
  r[20] = 0x99;
  beaconWritesCommand(r);
  processNimbetData();
  EXPECT_FALSE(reader.robotCommand_updated);
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_TRUE(writeRobotCommandNeeded);
  EXPECT_EQ(Bytes(robotCommandBuffer, robotCommandBuffer + ROBOT_COMMAND_SIZE), r);
}

TEST_F(RobotDataTest, SettingsFromTheBeaconAreTakenSavedAndMarkedForTheBoard) {
  // The old file is one byte shorter than the 36 written below, so the size check proves that it
  // was replaced.
  writeBytes(dir.file("robot_settings"), Bytes(35, 0));
  {
    std::lock_guard<std::mutex> g(reader.lock_);
    reader.rSettings.data_page0[5] = 0x08;
    reader.rSettings.data_page0[31] = 0xEE;
    reader.robotSettings_updated = true;
  }
  capture();
  EXPECT_FALSE(processNimbetData());  // no position, no yaw
  EXPECT_EQ(console(), "Robot settings saved \r");
  EXPECT_FALSE(reader.robotSettings_updated);
  EXPECT_EQ(robotSettings.data_page0[31], 0xEE);
  Bytes file = readBytes(dir.file("robot_settings"));
  ASSERT_EQ(file.size(), 36u);
  // The saved file has 4 bytes before the page, so page byte 5 is at offset 9. Its value 0x08 is
  // what makes the mode below 2.
  EXPECT_EQ(file[4 + 5], 0x08);
  EXPECT_EQ(getKallmanMode(), 2);
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_TRUE(writeRobotSettingsNeeded);
}

TEST_F(RobotDataTest, PositionAndYawAreTakenOnce) {
  record.x = 2500;
  record.ready = true;
  reader.fusionIMU.updated = true;
  reader.fusionIMU.angleYaw = 45.0f;
  reader.rawIMU.updated = true;
  EXPECT_TRUE(processNimbetData());
  EXPECT_TRUE(mainNimbetUpdated);
  EXPECT_FALSE(reader.fusionIMU.updated);
  EXPECT_FALSE(reader.rawIMU.updated);
  // processNimbetData sets this flag but does not clear it, so the test clears it to see whether
  // the second call sets it again. With the reader's flags used up, it must not.
  mainNimbetUpdated = false;
  EXPECT_FALSE(processNimbetData());
  EXPECT_FALSE(mainNimbetUpdated);
}

TEST_F(RobotDataTest, WaypointNotePrintsPathAndItem) {
  {
    std::lock_guard<std::mutex> g(reader.lock_);
    reader.waypointData.updated = true;
    reader.waypointData.path_index = 3;
    reader.waypointData.index = 2;
    reader.waypointData.totalNumber = 9;
    reader.waypointData.moveType = 5;
    reader.waypointData.x = 120;
    reader.waypointData.y = -40;
  }
  capture();
  processNimbetData();
  EXPECT_EQ(console(),
            "Movement path: 3 \r\nProcessed movement: 2 of 9, type 5 .   X: 120.000000   Y: -40.000000\r\n");
  EXPECT_FALSE(reader.waypointData.updated);
}

TEST_F(RobotDataTest, WaypointPausesTheCamera) {
  RealsenseItem item;
  realsenseItem = &item;
  // Starts from 0, so the time checked below can only come from the waypoint's pause, one second
  // from now.
  realsenseLockTimeout.store(0);
  reader.waypointData.updated = true;
  capture();
  processNimbetData();
  console();
  EXPECT_DOUBLE_EQ(realsenseLockTimeout.load(), clock.now() + 1.0);
  // item is a local, so the global pointer is cleared before it goes out of scope.
  realsenseItem = nullptr;
}

// A ready position stays unprocessed when no main reader is chosen, so it is not lost to a pass
// that could not use it.
TEST_F(RobotDataTest, NoMainReaderTakesNothing) {
  nimbet_main.store(nullptr);
  record.ready = true;
  EXPECT_FALSE(processNimbetData());
  EXPECT_FALSE(record.processed);
}
