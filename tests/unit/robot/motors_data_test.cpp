// The pending records for the motors board: what each setter leaves waiting.
#include "main/motors_data.h"
#include "main/robot_command.h"
#include "robot_fixture.h"

using namespace qxrobot;

// Pins down what each setter leaves in the shared records and flags before anything is sent to the
// board. The tests call setters first and take motorsLock only afterwards, to read the globals.
// Keep that order: the lock is a plain std::mutex, which one thread may not lock twice, so a
// setter that takes it would hang under the test's guard.
class MotorsDataTest : public RobotTest {};

TEST_F(MotorsDataTest, StartValues) {
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_EQ(telemetryPacket1.cur_movement, 255);
  EXPECT_EQ(telemetryPacket1.vbat_x100mv, 0);
  EXPECT_TRUE(readRobotSettingsNeeded);
  EXPECT_TRUE(writeMovementFileNeeded);
  EXPECT_FALSE(writeRobotSettingsNeeded);
  EXPECT_FALSE(writeRobotCommandNeeded);
  EXPECT_STREQ(odo_cpu_id_short, "000000");
  EXPECT_FALSE(odo_cpu_id_received);
  EXPECT_FALSE(robotPositionUsound.updated);
}

TEST_F(MotorsDataTest, PositionRecordsBySourceTable) {
  struct Case {
    uint8_t source;
    bool usound, camera;
  };
  const Case cases[] = {{psUltrasound, true, false}, {psRealsense, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.source));
    // A fresh init for each row, because the second row expects the ultrasound mark to be down
    // after the first row raised it.
    motors_board_init();
    motors_set_robot_position(1000, -2000, 300, 1, 3595, 7, c.source);
    std::lock_guard<std::mutex> g(motorsLock);
    EXPECT_EQ(robotPositionUsound.updated, c.usound);
    EXPECT_EQ(robotPositionRealsense.updated, c.camera);
    // For source 2 the reference still binds to the ultrasound record, and the check below leaves
    // the row before its fields are read.
    const QuorvantixRobotPosition& p = c.camera ? robotPositionRealsense.rec : robotPositionUsound.rec;
    if (!c.usound && !c.camera) continue;
    EXPECT_EQ(p.x_mm, 1000);
    EXPECT_EQ(p.y_mm, -2000);
    EXPECT_EQ(p.z_mm, 300);
    EXPECT_EQ(p.angle, 3595);
    EXPECT_EQ(p.reserved[0], c.usound ? 1 : 0);  // bad position only for ultrasound
    EXPECT_EQ(p.reserved[1], c.usound ? 1 : 2);  // source
    EXPECT_EQ(p.reserved[2], c.usound ? 7 : 0);  // yaw mismatch only for ultrasound
  }
}

TEST_F(MotorsDataTest, AngleRecordCarriesTheGyroInX) {
  motors_set_robot_angle(900, 4, -12);
  std::lock_guard<std::mutex> g(motorsLock);
  ASSERT_TRUE(robotAngle.updated);
  EXPECT_EQ(robotAngle.rec.x_mm, -12);
  EXPECT_EQ(robotAngle.rec.y_mm, 0);
  EXPECT_EQ(robotAngle.rec.angle, 900);
  // Source 3 marks an angle record, beside 1 for ultrasound and 2 for the camera.
  EXPECT_EQ(robotAngle.rec.reserved[1], 3);
  EXPECT_EQ(robotAngle.rec.reserved[2], 4);
}

TEST_F(MotorsDataTest, CommandsAndItemsWaitUntilSent) {
  EXPECT_FALSE(motors_robot_command_item_busy());
  EXPECT_FALSE(motors_robot_program_item_busy());
  motors_set_command(2, 3, 50, 200);
  motors_set_robot_program_item(4, 9, 5, -1, 2, 3, 1, 2, 3, 4, 5, 6);
  motors_set_robot_command(8, 1, -2, 3);
  EXPECT_TRUE(motors_robot_command_item_busy());
  EXPECT_TRUE(motors_robot_program_item_busy());
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_EQ(motorsCmd2.rec.mode, 2);
  EXPECT_EQ(motorsCmd2.rec.levelPercents, 50);
  EXPECT_EQ(motorsCmd2.rec.param1, 200);
  // The setter has no argument for param2, so the record must carry zero there.
  EXPECT_EQ(motorsCmd2.rec.param2, 0);
  EXPECT_EQ(robotProgramItem2.rec.itemIndex, 4);
  EXPECT_EQ(robotProgramItem2.rec.param1, -1);
  // The last six arguments fill b10 to b15 in order, so 1 lands in b10 and 6 in b15.
  EXPECT_EQ(robotProgramItem2.rec.b10, 1);
  EXPECT_EQ(robotProgramItem2.rec.b15, 6);
  EXPECT_TRUE(robotCommand.updated);
  EXPECT_EQ(robotCommand.rec.param2, -2);
}

TEST_F(MotorsDataTest, RobotCommandRecordCarriesTheTag) {
  uint8_t params[16];
  for (int i = 0; i < 16; i++) params[i] = static_cast<uint8_t>(0xA0 + i);
  setRobotCommand(24, params);
  std::lock_guard<std::mutex> g(motorsLock);
  EXPECT_TRUE(writeRobotCommandNeeded);
  // Layout: the command number at byte 3, the tag at 4 to 6, then the 16 parameters at 7 to 22.
  // The last one, 0xA0 + 15 = 0xAF, is therefore at byte 22, and byte 23 stays zero.
  EXPECT_EQ(robotCommandBuffer[0], 0);
  EXPECT_EQ(robotCommandBuffer[3], 24);
  EXPECT_EQ(0, std::memcmp(robotCommandBuffer + 4, ROBOT_COMMAND_TAG, 3));
  EXPECT_EQ(robotCommandBuffer[7], 0xA0);
  EXPECT_EQ(robotCommandBuffer[22], 0xAF);
  EXPECT_EQ(robotCommandBuffer[23], 0);
  EXPECT_EQ(ROBOT_COMMAND_TAG[0], 0x5A);
  EXPECT_EQ(ROBOT_COMMAND_TAG[1], 0xA5);
  EXPECT_EQ(ROBOT_COMMAND_TAG[2], 0x3C);
}
