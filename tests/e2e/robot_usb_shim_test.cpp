// The libusb shim every end-to-end run of qx_robot preloads: it exports exactly the libusb
// functions the program imports, the robot's libusb backend knows when it is bound to it,
// the running robot has it mapped, and its calls reach the simulated phone on qx_robotsim's
// USB bus (no device without the bus).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/robot_process.h"
#include "support/temp_dir.h"

namespace {

// The dynamic symbols nm lists for a file with the given option, their names only.
std::set<std::string> dynamicSymbols(const std::string& option, const std::string& file) {
  std::set<std::string> names;
  std::string cmd = "nm -D " + option + " '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    std::istringstream line(buf);
    std::string last, word;
    while (line >> word) last = word;
    std::string name = last.substr(0, last.find('@'));
    if (!name.empty()) names.insert(name);
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return names;
}

std::set<std::string> startingWith(const std::set<std::string>& names, const std::string& prefix) {
  std::set<std::string> out;
  for (const std::string& n : names)
    if (n.rfind(prefix, 0) == 0) out.insert(n);
  return out;
}

std::string joined(const std::set<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + " ";
  return s;
}

}  // namespace

TEST(RobotUsbShim, ExportsExactlyTheLibusbFunctionsTheRobotImports) {
  std::set<std::string> imported = startingWith(dynamicSymbols("--undefined-only", QX_ROBOT_BIN), "libusb_");
  std::set<std::string> exported = dynamicSymbols("--defined-only", QX_USB_SHIM);
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(exported, imported) << "shim: " << joined(exported) << "\nrobot: " << joined(imported);
}

// What the robot's libusb backend says it binds to, run with the environment prefix given.
std::string probe(const std::string& envPrefix) {
  std::string cmd = envPrefix + " '" QX_LIBUSB_PROBE_BIN "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = {};
  std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// The sandbox's seam takes the libusb backend only behind the shim (see qx_usb.h), so this
// tells the end-to-end runs apart from a robot that would reach the machine's libusb.
TEST(RobotUsbShim, BackendKnowsWhenItsLibusbIsTheShim) {
  EXPECT_EQ(probe("env -u LD_PRELOAD"), "system\n");
  EXPECT_EQ(probe("env LD_PRELOAD='" QX_USB_SHIM "'"), "shim\n");
}

TEST(RobotUsbShim, RunningRobotHasTheShimMapped) {
  TempDir dir;
  qxtest::RobotsimProcess sim;
  ASSERT_TRUE(sim.start(dir.path()));
  qxtest::RobotProcess robot;
  ASSERT_TRUE(robot.start(dir.path()));
  ASSERT_TRUE(robot.waitStarted()) << robot.console();
  std::ifstream maps("/proc/" + std::to_string(robot.pid()) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_NE(text.str().find("/libqx_usb_shim.so"), std::string::npos) << text.str();
  robot.signal(SIGINT);
  qxtest::sleepMs(300);
  robot.signal(SIGINT);
  EXPECT_EQ(robot.waitExit(5000), 0);
}

namespace {

// The shim loaded into the test, its functions called as qx_robot calls them. The
// handle and context types are opaque to the caller, so plain pointers stand for them.
class ShimCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = dlopen(QX_USB_SHIM, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_TRUE(bind(init, "libusb_init") && bind(exitUsb, "libusb_exit") &&
                bind(open, "libusb_open_device_with_vid_pid") && bind(claim, "libusb_claim_interface") &&
                bind(close, "libusb_close") && bind(bulk, "libusb_bulk_transfer"));
  }
  void TearDown() override {
    unsetenv("QX_ROOT");
    if (lib) dlclose(lib);
  }
  template <typename F>
  bool bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
  }

  void* lib = nullptr;
  int (*init)(void**) = nullptr;
  void (*exitUsb)(void*) = nullptr;
  void* (*open)(void*, uint16_t, uint16_t) = nullptr;
  int (*claim)(void*, int) = nullptr;
  void (*close)(void*) = nullptr;
  int (*bulk)(void*, unsigned char, unsigned char*, int, int*, unsigned) = nullptr;
};

}  // namespace

TEST_F(ShimCalls, ReachThePhoneOnTheSimulatedBus) {
  TempDir dir;
  qxtest::RobotsimProcess sim;
  ASSERT_TRUE(sim.start(dir.path()));
  ASSERT_TRUE(sim.ok("phone mode accessory"));
  setenv("QX_ROOT", sim.root().c_str(), 1);
  void* ctx = nullptr;
  ASSERT_EQ(init(&ctx), 0);
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(open(nullptr, 0x19D2, 0x1352), nullptr);  // not in normal mode
  void* h = open(nullptr, 0x18D1, 0x2D01);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(claim(h, 0), 0);
  // An all-zero state packet, whose CRC is 42 00.
  std::vector<unsigned char> packet = {0xFF, 0x47, 0x31, 0x00, 0x40};
  packet.resize(5 + 64);
  packet.push_back(0x42);
  packet.push_back(0x00);
  int sent = -1;
  EXPECT_EQ(bulk(h, 0x01, packet.data(), static_cast<int>(packet.size()), &sent, 100), 0);
  EXPECT_EQ(sent, 71);
  EXPECT_EQ(sim.command("phone packets"), "ff47310040" + std::string(128, '0') + "4200\nok\n");
  EXPECT_EQ(sim.command("phone bad"), "0\nok\n");
  close(h);
  exitUsb(ctx);
}

TEST_F(ShimCalls, WithoutTheBusThereIsNoDevice) {
  TempDir dir;  // a root with no "usb.sock"
  for (bool root : {true, false}) {
    if (root) setenv("QX_ROOT", dir.path().c_str(), 1);
    else unsetenv("QX_ROOT");
    void* ctx = nullptr;
    EXPECT_EQ(init(&ctx), 0) << root;
    EXPECT_EQ(open(nullptr, 0x18D1, 0x2D01), nullptr) << root;
    int moved = -1;
    unsigned char byte = 0;
    EXPECT_LT(bulk(nullptr, 0x81, &byte, 1, &moved, 10), 0) << root;
    EXPECT_EQ(moved, 0) << root;
    exitUsb(ctx);
  }
}
