// The simulated robot peers' control lines and sandbox links.
#include <unistd.h>

#include <fcntl.h>

#include "robot_fixture.h"
#include "support/orbinode_process.h"
#include "sim/robot/sim_robot_boards.h"

class SimRobotBoardsTest : public RobotTest {
 protected:
  // Passes the fixture's quit flag to each command, so a test can see whether any of them asked
  // the program to end.
  std::string run(const std::string& line) { return boards.execute(line, &quit); }
  std::string linkTarget(const std::string& path) {
    char buf[256];
    // readlink adds no ending zero, so the string is built from the returned length. A missing
    // link or a path that is not a link gives an empty string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  qxsim::SimRobotBoards boards;
  bool quit = false;
};

TEST_F(SimRobotBoardsTest, CommandAnswersTable) {
  QX_SKIP_WITHOUT_PTYS();
  ASSERT_TRUE(boards.start(root));
  struct Case {
    const char* line;
    const char* answer;
  };
  // The order matters: "raw acm3" works only because port 3 was added earlier, while acm4 was
  // never added. The mask may use 32 bits, so 0xFFFFFFFF passes and 0x100000000 does not. The name
  // ../escape would place a link outside its directory and is refused.
  const Case cases[] = {
      {"buttons 5", "ok\n"},
      {"buttons 0xFFFFFFFF", "ok\n"},
      {"buttons 0x100000000", "error bad mask\n"},
      {"buttons five", "error bad mask\n"},
      {"buttons -1", "error bad mask\n"},
      {"buttons fault silence", "ok\n"},
      {"buttons fault loud", "error unknown fault\n"},
      {"port add 3 usb-Quorvantix_Nimbet_1-if00", "ok\n"},
      {"port add 10 x", "error bad port index\n"},
      {"port add 2 ../escape", "error cannot add port\n"},
      {"port remove 4", "error no such port\n"},
      {"raw acm3 a1b2", "ok\n"},
      {"raw acm4 a1", "error no such line\n"},
      {"raw ttyS0 a1b", "error bad hex\n"},
      {"received ttyS0", "\nok\n"},
      {"frobnicate", "error unknown command\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.answer) << c.line;
  EXPECT_FALSE(quit);
  EXPECT_EQ(run("quit"), "ok\n");
  EXPECT_TRUE(quit);
}

TEST_F(SimRobotBoardsTest, LinesAreSandboxLinksToTerminals) {
  QX_SKIP_WITHOUT_PTYS();
  ASSERT_TRUE(boards.start(root));
  EXPECT_EQ(linkTarget(root + "/dev/ttyS0").rfind("/dev/pts/", 0), 0u);
  ASSERT_EQ(run("port add 6 usb-Quorvantix_Nimbet_9-if00"), "ok\n");
  // The link is relative: from dev/serial/by-id, two steps up lead to dev, so it stays inside the
  // sandbox root wherever that lies.
  EXPECT_EQ(linkTarget(root + "/dev/serial/by-id/usb-Quorvantix_Nimbet_9-if00"), "../../ttyACM6");
  EXPECT_EQ(linkTarget(root + "/dev/ttyACM6"), boards.acm(6)->device());
  ASSERT_EQ(run("port remove 6"), "ok\n");
  EXPECT_EQ(access((root + "/dev/ttyACM6").c_str(), F_OK), -1);
  EXPECT_EQ(access((root + "/dev/serial/by-id/usb-Quorvantix_Nimbet_9-if00").c_str(), F_OK), -1);
}

TEST_F(SimRobotBoardsTest, EndingTheBoardsRemovesTheirLinks) {
  {
    QX_SKIP_WITHOUT_PTYS();
    // Lives only in this block, so its destructor has run before the links are looked up below.
    qxsim::SimRobotBoards other;
    ASSERT_TRUE(other.start(root));
    ASSERT_TRUE(other.addPort(1, "usb-Quorvantix_Nimbet_2-if00"));
  }
  std::string link = root + "/dev/serial/by-id/usb-Quorvantix_Nimbet_2-if00";
  char buf[64];
  // readlink looks at the link itself, so it would still succeed on one left behind pointing to a
  // closed terminal; access would fail on it and hide the leftover.
  EXPECT_EQ(readlink(link.c_str(), buf, sizeof buf), -1);
  EXPECT_EQ(readlink((root + "/dev/ttyS0").c_str(), buf, sizeof buf), -1);
}

TEST_F(SimRobotBoardsTest, WhatTheRobotWritesIsReceived) {
  QX_SKIP_WITHOUT_PTYS();
  ASSERT_TRUE(boards.start(root));
  int fd = open((root + "/dev/ttyS0").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const uint8_t bytes[] = {0x00, 0x49, 0xFE};
  ASSERT_EQ(write(fd, bytes, sizeof bytes), 3);
  // The bytes reach the board some time after write returns, so the answer is polled for up to 5
  // s. The leading 00 shows that a zero byte does not end the data.
  EXPECT_TRUE(qxtest::waitUntil([&] { return run("received ttyS0") == "0049fe\nok\n"; }, 5000));
  ASSERT_EQ(run("buttons 0x0102"), "ok\n");
  uint8_t got[12] = {};
  size_t n = 0;
  // A read may return only part of the 12-byte frame, so the loop collects until it is whole. An
  // error or end of file leaves n short, and the check after close reports it.
  while (n < sizeof got) {
    ssize_t r = read(fd, got + n, sizeof got - n);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  close(fd);
  ASSERT_EQ(n, 12u);
  EXPECT_EQ(got[0], 0xA4);
  // The mask 0x0102 is split: its low byte 0x02 is at offset 2 and its high byte 0x01 at offset 7.
  EXPECT_EQ(got[2], 0x02);
  EXPECT_EQ(got[7], 0x01);
}
