// The real orbinode serving the host's misc commands, uploads into "/boot/" and raw
// settings writes from the simulated host application, byte for byte, in a sandbox root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

const std::string kMiscGuard = "4D534321";

class HostMiscE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
    ::mkdir((node.root() + "/boot").c_str(), 0755);
  }
  void TearDown() override {
    if (node.running()) node.signal(SIGTERM);
    node.waitExit();
  }

  // What qx_host printed for one request.
  std::string host(std::vector<std::string> args, int wantStatus = 0) {
    std::vector<std::string> argv = {std::string(QX_BUILD_DIR) + "/qx_host", dir.file("mb.ctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    qxtest::ChildProcess p;
    const std::string file = dir.file("host" + std::to_string(runs_++) + ".txt");
    EXPECT_TRUE(p.start(argv, dir.path(), file, {}));
    const int status = p.waitExit(10000);
    if (wantStatus >= 0) {
      EXPECT_EQ(status, wantStatus) << qxtest::readFile(file) << node.console();
    }
    return qxtest::readFile(file);
  }
  std::string write(const std::string& code, const std::string& data) {
    return host({"write", "255", code, "0", data});
  }
  bool answered(const std::string& out, const std::string& bytes) const {
    return out.find("usb id 0 mode 0: " + bytes) != std::string::npos;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  int runs_ = 0;
};

TEST_F(HostMiscE2e, MiscAnswersAreByteExact) {
  std::string out = write("0xB007", kMiscGuard + "2FD000000000");
  EXPECT_TRUE(answered(out, "ff 10 07 b0 00 00 d5 44")) << out;
  out = write("0xB007", kMiscGuard + "05FB00000000");
  EXPECT_TRUE(answered(out, "ff 90 03 6d f1")) << out;
  out = host({"--timeout", "1", "write", "255", "0xB007", "0", kMiscGuard + "2ED100000000"}, -1);
  EXPECT_EQ(out.find("usb id"), std::string::npos) << out;
  EXPECT_TRUE(node.running());
}

TEST_F(HostMiscE2e, TheSystemSwitchIsStoredAndTheProgramStartsAgain) {
  ASSERT_EQ(node.console().find("Orbinode V7.660i"), std::string::npos);  // started non-inverse
  const std::string out = write("0xB007", kMiscGuard + "0EF101000000");
  EXPECT_TRUE(answered(out, "ff 10 07 b0 00 00")) << out;
  EXPECT_EQ(qxtest::readFile(dir.file("sys_options")).substr(0, 1), "1");
  EXPECT_TRUE(node.waitForCount("Orbinode V7.660i", 1, 10000)) << node.console();
}

TEST_F(HostMiscE2e, ANamedUploadLandsInBootAndEndsWithStatusFour) {
  EXPECT_TRUE(answered(write("0xFA01", "000000A5"), "ff 10 01 fa 00 00")) << "start";
  std::string name = "00000080" "742E747874";  // "t.txt"
  name += std::string(2 * 27, '0');
  std::string out = write("0xFA00", name);
  EXPECT_TRUE(answered(out, "ff 10 00 fa 02 22")) << out;
  out = write("0xFA00", "20000080" "68656C6C6F");  // "hello"
  EXPECT_TRUE(answered(out, "ff 10 00 fa 14 62")) << out;
  out = write("0xFB00", "52554E21");
  EXPECT_TRUE(answered(out, "ff 10 00 fb 00 00")) << out;
  EXPECT_EQ(node.waitExit(), 4) << node.console();
  EXPECT_EQ(qxtest::readFile(node.root() + "/boot/t.txt"), "hello");
  EXPECT_EQ(qxtest::readFile(node.root() + "/shell.log").find("gunzip"), std::string::npos);
}

TEST_F(HostMiscE2e, NamesThatLeaveBootOrHideAreRefused) {
  for (const std::string& hexName : {std::string("612F62"), std::string("2E2E"), std::string("2E78")}) {
    EXPECT_TRUE(answered(write("0xFA01", "000000A5"), "ff 10 01 fa")) << hexName;
    const std::string out = write("0xFA00", "00000080" + hexName);
    EXPECT_TRUE(answered(out, "ff 90 03")) << hexName << out;
  }
  struct stat st;
  EXPECT_NE(stat((node.root() + "/boot/a").c_str(), &st), 0);
  EXPECT_NE(stat((node.root() + "/boot/.x").c_str(), &st), 0);
  EXPECT_TRUE(node.running());
}

TEST_F(HostMiscE2e, ACorruptArchiveIsRefusedAndTheProgramGoesOn) {
  EXPECT_TRUE(answered(write("0xFA01", "00000080"), "ff 10 01 fa")) << node.console();
  EXPECT_TRUE(answered(write("0xFA00", "00000080" "1F8B0800000000000003"), "ff 10 00 fa"));
  const std::string out = write("0xFB00", "52554E21");
  EXPECT_TRUE(answered(out, "ff 90 03")) << out;
  host({"read", "255", "0xFE00"});
  EXPECT_TRUE(node.running());
  EXPECT_EQ(qxtest::readFile(node.root() + "/shell.log").find("gunzip"), std::string::npos);
}

TEST_F(HostMiscE2e, ARawSettingsWriteNeedsItsLengthByte) {
  EXPECT_TRUE(answered(write("0xFA10", "05000000010203040506"), "ff 90 03"));
  EXPECT_TRUE(answered(write("0xFA10", "06000000010203040506"), "ff 10 10 fa 00 00"));
  EXPECT_EQ(qxtest::readFile(dir.file("settings.bin")), std::string("\x01\x02\x03\x04\x05\x06", 6));
  const std::string back = host({"read", "255", "0xFA10", "0", "0"});
  std::string want = "128 data bytes: 01 02 03 04 05 06";
  for (int i = 0; i < 122; ++i) want += " ff";
  EXPECT_NE(back.find(want + "\n"), std::string::npos) << back;
}

// Killed after any number of the upload's requests, the program leaves the previous
// file in "/boot/" as it was.
class HostUploadKillE2e : public HostMiscE2e, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostUploadKillE2e, TheKilledUploadLeavesThePreviousFileIntact) {
  const std::string target = node.root() + "/boot/t.txt";
  {
    std::ofstream f(target, std::ios::binary);
    f << "previous";
  }
  std::string name = "00000080" "742E747874";
  name += std::string(2 * 27, '0');
  const std::vector<std::pair<std::string, std::string>> upload = {
      {"0xFA01", "000000A5"}, {"0xFA00", name}, {"0xFA00", "20000080" + std::string(64, 'A')},
      {"0xFA00", "40000080" + std::string(64, 'B')}, {"0xFA00", "60000080" "0102"}};
  for (size_t i = 0; i < GetParam(); ++i) write(upload[i].first, upload[i].second);
  ASSERT_TRUE(node.signal(SIGKILL));
  EXPECT_EQ(node.waitExit(), 128 + SIGKILL);
  EXPECT_EQ(qxtest::readFile(target), "previous");
}

INSTANTIATE_TEST_SUITE_P(AfterRequests, HostUploadKillE2e, ::testing::Values(1u, 2u, 3u, 5u));

}  // namespace
