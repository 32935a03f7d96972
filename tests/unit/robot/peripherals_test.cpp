// Lidars, CPU id, serial-port discovery, choice and openers.
#include <termios.h>
#include <unistd.h>

#include "main/cpu_id.h"
#include "main/lidars.h"
#include "main/serial_ports.h"
#include "robot_fixture.h"
#include "sim/robot/sim_robot_boards.h"

using namespace qxrobot;

TEST(RobotLidars, ResultWordTable) {
  struct Case {
    uint16_t range;
    uint8_t status;
    uint16_t word;
  };
  // The word holds the status in its top four bits and the range in the low twelve. 1234 is 0x4D2,
  // so with status 2 it gives 0x24D2. Larger values are limited first, the range to 4000 (0xFA0)
  // and the status to 15, so 5000 with 20 gives 0xFFA0, while 3999 with 16 keeps its range and
  // gives 0xFF9F.
  const Case cases[] = {{5000, 20, 0xFFA0}, {4000, 15, 0xFFA0}, {1234, 2, 0x24D2}, {0, 0, 0}, {3999, 16, 0xFF9F}};
  for (const Case& c : cases) {
    lidars_data[3] = {c.range, c.status};
    EXPECT_EQ(getLidarRes(3), c.word) << c.range << " " << int(c.status);
  }
  // Valid indexes are 0 to 11; one past either end gives 0 and does not touch the array.
  EXPECT_EQ(getLidarRes(12), 0);
  EXPECT_EQ(getLidarRes(-1), 0);
  // lidars_data is global, so the readings set here are cleared for the tests that follow.
  lidars_init();
}

TEST(RobotLidars, FailedReadKeepsTheLastReadings) {
  lidars_data[0] = {777, 3};
  // Cleared first, so that the true below must come from this call.
  lidars_read_fail = false;
  EXPECT_FALSE(lidars_read());  // no motors board in this build
  EXPECT_TRUE(lidars_read_fail);
  EXPECT_EQ(lidars_data[0].range, 777);
  EXPECT_EQ(lidars_data[0].status, 3);
  uint8_t buf[24];
  // Twelve words of two bytes each, low byte first. 777 is 0x309, so with status 3 the word is
  // 0x3309 and the buffer starts 09 33.
  EXPECT_EQ(lidarsGetData(buf), 24);
  EXPECT_EQ(buf[0], 777 & 0xFF);
  EXPECT_EQ(buf[1], 0x30 | (777 >> 8));
  lidars_init();
}

TEST(RobotCpuId, SerialLinesTable) {
  struct Case {
    const char* line;
    bool taken;
    const char* full;
    const char* shortId;
  };
  // On an accepted line the full id is everything after the colon and space, line ending included,
  // while the short id is the last six digits before that ending. Anything other than hex digits
  // in the value refuses the whole line, not just the odd part.
  const Case cases[] = {
      {"Serial\t\t: 00000000a1b2c3d4\n", true, "00000000a1b2c3d4\n", "b2c3d4"},
      {"Serial\t\t: 00000000A1B2C3D4\r\n", true, "00000000A1B2C3D4\r\n", "B2C3D4"},
      {"Serial\t\t: abcdef", true, "abcdef", "abcdef"},
      {"Serial\t\t: abcde\n", false, "000000", "000000"},      // fewer than six digits
      {"Serial\t\t: 0000;rm -rf x\n", false, "000000", "000000"},
      {"Serial\t\t: 00000000a1b2c3d4 x\n", false, "000000", "000000"},
      {"Serial\t\t:\n", false, "000000", "000000"},
      {"Serial no colon 123456\n", false, "000000", "000000"},
      {"Hardware\t: BCM2835\n", false, "000000", "000000"},
      {"Serial\t\t: 123456\n\n", true, "123456\n\n", "123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both buffers start with the default text, so a refused line shows that it left them alone.
    char full[CPU_ID_TEXT] = "000000", shortId[CPU_ID_TEXT] = "000000";
    EXPECT_EQ(cpuInfoTakeLine(c.line, full, shortId), c.taken);
    EXPECT_STREQ(full, c.full);
    EXPECT_STREQ(shortId, c.shortId);
  }
}

class RobotPortsTest : public RobotTest {};

TEST_F(RobotPortsTest, CpuIdFromTheSandboxFile) {
  mkdir((root + "/proc").c_str(), 0755);
  std::string text = "processor\t: 0\nSerial\t\t: 00000000a1b2c3d4\nModel\t\t: Pi\n";
  writeBytes(root + "/proc/cpuinfo", Bytes(text.begin(), text.end()));
  get_cpu_id();
  EXPECT_STREQ(cpu_id_full, "00000000a1b2c3d4\n");
  EXPECT_STREQ(cpu_id_short, "b2c3d4");
  unlink((root + "/proc/cpuinfo").c_str());
  // With the file gone both ids go back to zeros; the ones read before are not kept.
  get_cpu_id();
  EXPECT_STREQ(cpu_id_full, "000000");
  EXPECT_STREQ(cpu_id_short, "000000");
}

TEST_F(RobotPortsTest, DiscoveryTypesPortsFromTheirByIdLinks) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  ASSERT_TRUE(boards.start(root));
  ASSERT_TRUE(boards.addPort(0, "usb-Quorvantix_Nimbet_1234-if00"));
  ASSERT_TRUE(boards.addPort(3, "usb-Quorvantix_LinkPort-W5N_77-if00"));
  ASSERT_TRUE(boards.addPort(5, "usb-Other_Maker_Serial-if00"));
  ASSERT_TRUE(boards.addPort(7, "usb-Quorvantix_Nimbet_5678-if00"));
  // Both an unrecognised port and a beacon port are marked busy, to show that an update clears the
  // flag only where the type is unknown.
  serial_ports[5].busy.store(true);
  serial_ports[0].busy.store(true);
  updateSerialPorts();
  const PortDevice expected[SERIAL_PORTS_NUM] = {PORT_NIMBET,  PORT_UNKNOWN, PORT_UNKNOWN, PORT_MOTORS,
                                                 PORT_UNKNOWN, PORT_UNKNOWN, PORT_UNKNOWN, PORT_NIMBET,
                                                 PORT_UNKNOWN, PORT_UNKNOWN};
  for (int i = 0; i < SERIAL_PORTS_NUM; i++) EXPECT_EQ(getPortTypeByIndex(i), expected[i]) << i;
  EXPECT_TRUE(serial_ports[0].busy.load());
  EXPECT_FALSE(serial_ports[5].busy.load());  // unknown ports are free
  EXPECT_STREQ(getPortNameByIndex(7), "/dev/ttyACM7");

  capture();
  // The search starts one past the given index, wraps after 9 and tries the given index last. From
  // 0 it passes 1 to 6 and stops at 7; from 7 it passes 8 and 9 and stops at 0. The console line
  // is both searches joined, with each hit between exclamation marks.
  EXPECT_EQ(nextSearchPortIndex(PORT_NIMBET, 0), 7);
  EXPECT_EQ(nextSearchPortIndex(PORT_NIMBET, 7), 0);
  EXPECT_EQ(console(), " 1  2  3  4  5  6  !7!  8  9  !0! ");

  // Types are worked out anew on each update, so a port whose link is gone loses its type.
  boards.removePort(7);
  updateSerialPorts();
  EXPECT_EQ(getPortTypeByIndex(7), PORT_UNKNOWN);
}

TEST_F(RobotPortsTest, NoLinksLeaveEveryPortUnknownAndFree) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  // The by-id folder exists here but is empty, which counts as news that no device is attached and
  // resets every entry. A missing folder is treated differently, as
  // MissingByIdFolderChangesNothing shows.
  ASSERT_TRUE(boards.start(root));
  for (SerialPortcontext& p : serial_ports) {
    p.pd.store(PORT_NIMBET);
    p.busy.store(true);
  }
  updateSerialPorts();
  for (int i = 0; i < SERIAL_PORTS_NUM; i++) {
    EXPECT_EQ(getPortTypeByIndex(i), PORT_UNKNOWN);
    EXPECT_FALSE(serial_ports[i].busy.load());
  }
  capture();
  // A full lap without a hit returns the index it started from, and the line ends with a carriage
  // return.
  EXPECT_EQ(nextSearchPortIndex(PORT_NIMBET, 0), 0);
  EXPECT_EQ(console(), " 1  2  3  4  5  6  7  8  9  0 \r");
}

TEST_F(RobotPortsTest, LinkTargetsAreReadUpTo200Characters) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  ASSERT_TRUE(boards.start(root));
  std::string byId = root + "/dev/serial/by-id/";
  // The targets do not exist; the port is taken from the link's text alone. 190 + 7 characters end
  // at 197 and fit. 195 + 7 make 202, so the cut at 200 leaves only "ttyAC", without the port
  // number.
  std::string near = std::string(190, 'x') + "ttyACM4";   // ends at 197: seen
  std::string far = std::string(195, 'x') + "ttyACM6";    // starts beyond 200: not seen
  ASSERT_EQ(symlink(near.c_str(), (byId + "usb-Quorvantix_Nimbet_A-if00").c_str()), 0);
  ASSERT_EQ(symlink(far.c_str(), (byId + "usb-Quorvantix_Nimbet_B-if00").c_str()), 0);
  updateSerialPorts();
  EXPECT_EQ(getPortTypeByIndex(4), PORT_NIMBET);
  EXPECT_EQ(getPortTypeByIndex(6), PORT_UNKNOWN);
}

TEST_F(RobotPortsTest, MissingByIdFolderChangesNothing) {
  // No by-id folder was made in this sandbox, so the update has nothing to read and must keep the
  // type set here.
  serial_ports[2].pd.store(PORT_MOTORS);
  updateSerialPorts();
  EXPECT_EQ(getPortTypeByIndex(2), PORT_MOTORS);
}

TEST_F(RobotPortsTest, OpenerSpeedsTable) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  ASSERT_TRUE(boards.start(root));
  ASSERT_TRUE(boards.addPort(2, "usb-Quorvantix_Nimbet_1-if00"));
  struct Case {
    uint32_t baud;
    speed_t speed;
    const char* line;
  };
  const Case cases[] = {{14400, B9600, "Warning: unsupported baudrate 14400. Using 9600.\n"},
                        {115200, B115200, ""},
                        {9600, B9600, ""},
                        {1152000, B1152000, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // Some terminal layers do not keep each speed, which would fail the row for a reason outside
    // the opener.
    if (!ptyKeepsSpeed(c.speed)) {
      std::printf("[ skipped row ] %u baud: this terminal layer does not keep that speed\n", c.baud);
      continue;
    }
    capture();
    int fd = serialPortOpen(12, c.baud, true);  // entry 12 mod 10
    EXPECT_EQ(console(), c.line);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    // VTIME counts tenths of a second, so a read gives up after 3 s.
    EXPECT_EQ(tio.c_cc[VTIME], 30);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_TRUE(serial_ports[2].busy.load());
    close(fd);
    // Closing the descriptor does not release the table entry; left busy, it would have the next
    // row refused.
    setSetialPortBusy(2, false);
  }
}

TEST_F(RobotPortsTest, OpenerRefusalsTable) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  ASSERT_TRUE(boards.start(root));
  ASSERT_TRUE(boards.addPort(4, "usb-Quorvantix_Nimbet_1-if00"));
  // This descriptor stays open through the table, which is what makes port 4 busy. Port 6 has no
  // device behind it.
  int fd = serialPortOpen(4, 9600, true);
  ASSERT_GE(fd, 0);
  struct Case {
    int index;
    bool verbose;
    const char* line;
  };
  const Case cases[] = {
      {4, true, "Port is busy"},
      {4, false, ""},
      {6, true, "Error: unable to open serial connection (possibly serial port is not available)"},
      {6, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    capture();
    // The verbose flag changes only the text; the result is -1 either way.
    EXPECT_EQ(serialPortOpen(c.index, 9600, c.verbose), -1);
    EXPECT_EQ(console(), c.line);
  }
  EXPECT_FALSE(serial_ports[6].busy.load());  // a failed open leaves the port free
  close(fd);
}

TEST_F(RobotPortsTest, ButtonsPortMessagesAreAlwaysPrinted) {
  capture();
  // The sandbox has no such device, so the open fails. This opener takes no verbose flag, so there
  // is no way to silence it.
  EXPECT_EQ(buttonsPortOpen("/dev/ttyS0"), -1);
  EXPECT_EQ(console(), "Error: unable to open buttons serial connection (possibly serial port is not available)");
}
