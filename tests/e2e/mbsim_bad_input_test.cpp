// The real orbinode against the simulator program under bad input: items too large for
// one frame, a control client that never reads, items beyond the board's size field.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

using qxtest::countOf;

namespace {

const char* const kRadio = "01010200000200960000000000000000000000000000";

class MbsimBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok(std::string("set radio ") + kRadio));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }
  void startOrbinode() {
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }
  bool simQueueEmpty() { return sim.command("status").find(" queued 0 ") != std::string::npos; }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

std::string hexOf(size_t n, const char* byte) {
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; i++) s += byte;
  return s;
}

TEST_F(MbsimBadInput, AnItemTooLargeForOneFrameIsDroppedOnceAndTheNextOneIsServed) {
  struct Kind {
    const char* inject;  // control verb, the item's hex follows
    int sizeCmd, readCmd;
    const char* line;
    const char* normal;  // a good item of the same kind
  };
  const Kind kinds[] = {
      {"inject rawanswer ", 6, 7, "Dropped radio answer of 65531 bytes \r\n", "inject answer 17 85 110305"},
      {"inject rawhost ", 9, 10, "Dropped external request of 65531 bytes \r\n", "inject host 1 - ff0312"},
      {"inject mm ", 26, 27, "Dropped multi-modem packet of 65531 bytes \r\n", "inject mm 330102"},
  };
  startOrbinode();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.inject);
    ASSERT_TRUE(sim.ok("clear"));
    ASSERT_TRUE(sim.ok(k.inject + hexOf(65531, "a5")));
    ASSERT_TRUE(node.waitFor(k.line)) << node.console();
    ASSERT_TRUE(qxtest::waitUntil([&] { return simQueueEmpty(); }, 3000));
    ASSERT_TRUE(sim.ok(k.normal));
    ASSERT_TRUE(qxtest::waitUntil([&] { return simQueueEmpty(); }, 3000));
    qxtest::sleepMs(100);
    EXPECT_EQ(countOf(node.console(), k.line), 1u);
    EXPECT_LE(sim.captures(k.sizeCmd).size(), 4u);  // the size was not read poll after poll
    // The normal item was read whole: one read for a device answer (the large one was
    // acknowledged unread), the letting-go read and this one otherwise.
    EXPECT_EQ(sim.captures(k.readCmd).size(), k.readCmd == 7 ? 1u : 2u);
    if (k.readCmd == 7) {
      EXPECT_EQ(sim.captures(8).size(), 2u);
    }
  }
  EXPECT_EQ(node.console().find("Failed SPI exchange"), std::string::npos);
  EXPECT_TRUE(node.running());
}

TEST_F(MbsimBadInput, AControlClientThatNeverReadsFreezesNeitherTheSimulatorNorTheModem) {
  startOrbinode();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string ctl = dir.path() + "/mb.ctl";
  std::strncpy(addr.sun_path, ctl.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string line = "status\n";
  int sent = 0;
  for (; sent < 10000; sent++)
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) break;
  EXPECT_GT(sent, 1000);
  // The modem's 1 s tick goes on (it toggles the test line) and the board serves the
  // other client.
  size_t before = sim.reportLines("testline").size();
  EXPECT_TRUE(qxtest::waitUntil([&] { return sim.reportLines("testline").size() >= before + 2; }, 4000));
  EXPECT_EQ(sim.command("status").rfind("boots 1 ", 0), 0u);
  bool dropped = false;
  for (const std::string& l : sim.reportLines("log"))
    if (l.find("control client dropped: it does not read its answers") != std::string::npos) dropped = true;
  EXPECT_TRUE(dropped);
  ::close(fd);
  EXPECT_TRUE(node.running());
}

TEST_F(MbsimBadInput, AnItemBeyondTheSizeFieldIsRefusedAndNothingQueued) {
  const char* verbs[] = {"inject rawanswer ", "inject rawhost ", "inject mm "};
  for (const char* v : verbs) {
    SCOPED_TRACE(v);
    EXPECT_EQ(sim.command(v + hexOf(70000, "01")), "error item too large for its size field\n");
    EXPECT_TRUE(simQueueEmpty());
  }
  EXPECT_TRUE(sim.ok(std::string("inject mm ") + hexOf(65535, "01")));
  EXPECT_NE(sim.command("status").find(" queued 1 "), std::string::npos);
}

}  // namespace
