// The orbinode binary creates and frees its auxiliary UART context but never opens the
// port: a watch on the sandbox's "/dev/ttyAMA0" sees no open over a whole run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kRadio = "01010200000200960000000000000000000000000000";
const char* const kVersions = "050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000";

TEST(OrbinodeUart, ARunNeverOpensTheAuxiliaryPort) {
  TempDir dir;
  qxtest::MbsimProcess sim;
  ASSERT_TRUE(sim.start(dir.path()));
  ASSERT_TRUE(sim.ok(std::string("set radio ") + kRadio));
  ASSERT_TRUE(sim.ok(std::string("set versions ") + kVersions));
  mkdir((dir.path() + "/root").c_str(), 0755);
  mkdir((dir.path() + "/root/dev").c_str(), 0755);
  const std::string port = dir.path() + "/root/dev/ttyAMA0";
  std::ofstream(port).put('\0');
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, port.c_str(), IN_OPEN), 0);

  qxtest::OrbinodeProcess node;
  ASSERT_TRUE(node.start(dir.path(), &sim));
  ASSERT_TRUE(node.waitStarted()) << node.console();
  node.signal(SIGINT);  // two Ctrl+C end the loop through its closing, which frees the context
  qxtest::sleepMs(200);
  node.signal(SIGINT);
  node.waitExit();
  EXPECT_NE(node.console().find("Closing orbinode"), std::string::npos) << node.console();

  char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "the port was opened";
  // The watch itself works: an open of the file is seen.
  std::ifstream(port).get();
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

}  // namespace
