// The real orbinode serving the host's writes that the simulated host application sends
// through the simulated motherboard program: settings, a device created by its position
// write, and the writes after which the program ends or the computer reboots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "soft_functions/cflash_image.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

using qxtest::countOf;

// Each test gets a fresh folder, simulator and program, because several of these writes change
// saved settings or end the program.
class HostWriteE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }
  void TearDown() override {
    // The sleep and reset tests have already seen the program end, so it is signalled only while
    // it still runs.
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  // What qx_host printed for one request; fails the test when no answer came.
  std::string host(const std::vector<std::string>& args) {
    // The host application reaches the simulator through its control file mb.ctl in the test's
    // folder.
    std::vector<std::string> argv = {std::string(QX_BUILD_DIR) + "/qx_host", dir.file("mb.ctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    qxtest::ChildProcess p;
    const std::string file = dir.file("host" + std::to_string(runs_++) + ".txt");
    EXPECT_TRUE(p.start(argv, dir.path(), file, {}));
    // Exit status 0 means that an answer came, not that the write was accepted: a refusal such as
    // ff 90 03 also passes here and has to be checked in the returned text.
    EXPECT_EQ(p.waitExit(10000), 0) << qxtest::readFile(file) << node.console();
    return qxtest::readFile(file);
  }

  // Two hex digits for each byte, so zeros(12) is 24 characters.
  static std::string zeros(size_t n) { return std::string(2 * n, '0'); }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  int runs_ = 0;
};

TEST_F(HostWriteE2e, AModeWriteIsSavedOnceAndReadsBack) {
  // A whole request with its own CRC: seven bytes of head ending in the data count 08, eight data
  // bytes with 05 as number 5, then A3 57.
  const std::string out = host({"raw", "FF1001120000080000000000050000A357"});
  EXPECT_NE(out.find("usb id 0 mode 0: ff 10 01 12 00 00 74 2e"), std::string::npos) << out;
  EXPECT_TRUE(node.waitFor("Save ctrl word: 10 \r\n")) << node.console();
  std::ifstream f(dir.file("settings.bin"), std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), CFLASH_IMAGE_SIZE);
  EXPECT_EQ(image[11], 0x05);
  const std::string back = host({"read", "255", "0x1201"});
  EXPECT_NE(back.find("8 data bytes: 3c 00 00 00 00 05 00 00\n"), std::string::npos) << back;
  // The count is a baseline, since saves made earlier are in the console too. Repeating the
  // identical write must leave it unchanged.
  const size_t saves = countOf(node.console(), "Save ctrl word: 10 \r\n");
  host({"raw", "FF1001120000080000000000050000A357"});
  host({"read", "255", "0xFE00"});  // the console has caught up with the write
  EXPECT_EQ(countOf(node.console(), "Save ctrl word: 10 \r\n"), saves) << node.console();
}

TEST_F(HostWriteE2e, ARouterRecordOneByteShortIsRefused) {
  // A refusal returns the function code with its top bit set, 0x10 becoming 0x90, followed by
  // error code 3.
  const std::string out = host({"write", "255", "0x5000", "0", zeros(47)});
  EXPECT_NE(out.find("usb id 0 mode 0: ff 90 03 6d f1"), std::string::npos) << out;
}

TEST_F(HostWriteE2e, APositionWriteCreatesADeviceThatTheListAndThePositionsShow) {
  // x 1500, y -2000, z 2700 mm; flags: set the position, create; version 4.7.2 type 22.
  const std::string data = "DC050000" "30F8FFFF" "8C0A0000" "FF" + zeros(12) + "06" "040702160003";
  const std::string out = host({"write", "0x21", "0x5003", "2", data});
  EXPECT_NE(out.find("usb id 0 mode 0: 21 10 03 50 00 00 c7 3c"), std::string::npos) << out;
  // Listed with its version, not active yet (type 22 | 0x80) and use case 3.
  const std::string list = host({"read", "255", "0x3100"});
  // 21 is the new device's id, and 96 is 0x16 (type 22) with 0x80 added. The type sits between the
  // version's second and third numbers, 04 07 and 02.
  EXPECT_NE(list.find(": ff 03 72 01 21 04 07 96 02 00 18 "), std::string::npos) << list;
  const std::string pos = host({"read", "0x21", "0x5003", "2", "0"});
  EXPECT_NE(pos.find("32 data bytes: dc 05 00 00 30 f8 ff ff 8c 0a 00 00"), std::string::npos) << pos;
}

TEST_F(HostWriteE2e, ASleepOfTheModemIsAcknowledgedAndThenEndsTheProgramWithStatusEleven) {
  const std::string out = host({"write", "255", "0xB006", "0", "534C502100000000"});
  EXPECT_NE(out.find("usb id 0 mode 0: ff 10 06 b0 00 00"), std::string::npos) << out;
  // No signal is sent before this wait, so the status comes from the program ending by itself.
  EXPECT_EQ(node.waitExit(), 11) << node.console();
}

TEST_F(HostWriteE2e, AResetOfTheModemIsAcknowledgedAndThenRebootsTheSandbox) {
  const std::string out = host({"write", "255", "0xB000", "0", "5253542100000000"});
  EXPECT_NE(out.find("usb id 0 mode 0: ff 10 00 b0 00 00"), std::string::npos) << out;
  // In the sandbox a reboot shows as exit status 250 and a reboot.log in the program's root
  // folder.
  EXPECT_EQ(node.waitExit(), 250) << node.console();
  struct stat st;
  EXPECT_EQ(stat((node.root() + "/reboot.log").c_str(), &st), 0);
}

TEST_F(HostWriteE2e, AResetWithTheWrongGuardIsRefusedAndTheProgramGoesOn) {
  // These are the guard bytes that the sleep test sends to 0xB006; the reset at 0xB000 takes
  // 52535421 instead.
  const std::string out = host({"write", "255", "0xB000", "0", "534C502100000000"});
  EXPECT_NE(out.find("usb id 0 mode 0: ff 90 03"), std::string::npos) << out;
  // An answered read after the refusal shows that the program is still serving, so the checks
  // below do not run ahead of a pending reboot.
  host({"read", "255", "0xFE00"});
  EXPECT_TRUE(node.running());
  struct stat st;
  EXPECT_NE(stat((node.root() + "/reboot.log").c_str(), &st), 0);
}

}  // namespace
