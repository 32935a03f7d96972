// The real orbinode serving the host's misc commands, uploads into "/boot/" and raw
// settings writes from the simulated host application, byte for byte, in a sandbox root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

using qxsim::Bytes;

const std::string kMiscGuard = "4D534321";
const char* const kBanner = "Orbinode V7.66";
// The modem's own version record (0xFE00) up to its usecase byte, non-inverse.
const Bytes kOwnRecordHead = {0xFF, 0x03, 0x08, 0x42, 0x07, 0x00, 0x00, 0x86, 0x2E};
// An empty item of the device list page (0x3100).
const Bytes kAbsentItem = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
constexpr size_t kPageItems = 16;
constexpr size_t kPageSize = 114;
constexpr size_t kBlockBytes = 32;

std::string hexOf(const std::string& bytes) {
  std::string s;
  char h[3];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02X", c);
    s += h;
  }
  return s;
}

// The whole answer a host reads, its CRC appended, as qx_host prints it.
std::string printedAnswer(const Bytes& head) { return qxsim::toHex(qxsim::hostWithCrc(head)); }

// The text as a complete gzip stream, made here with zlib's own gzip wrapper.
std::string gzipped(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The reserved field of a block's answer: its byte sum, then the XOR of all data so far.
std::string reservedOf(const std::string& block, uint8_t* xorSoFar) {
  uint8_t sum = 0;
  for (unsigned char c : block) {
    sum = static_cast<uint8_t>(sum + c);
    *xorSoFar ^= c;
  }
  return qxsim::toHex({sum, *xorSoFar});
}

std::string le32Hex(uint32_t v) {
  return hexOf(std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)});
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class HostMiscE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    beforeStart();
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
  // Files the program finds in its folder when it starts.
  virtual void beforeStart() {}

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

// Misc command 5 sets the clock through the platform's clock seam (the sandbox keeps the
// seconds in "clock.log"), after stopping the time service by a fixed command; no shell
// command carries the host's bytes.
TEST_F(HostMiscE2e, MiscFiveSetsTheClockThroughTheSeamAndNoDateCommand) {
  const std::string out = write("0xB007", kMiscGuard + "05FA" + le32Hex(951782400));
  EXPECT_TRUE(answered(out, "ff 10 07 b0 00 00 d5 44")) << out;
  EXPECT_EQ(qxtest::readFile(node.root() + "/clock.log"), "951782400\n");
  const std::string shell = qxtest::readFile(node.root() + "/shell.log");
  EXPECT_NE(shell.find("systemctl stop systemd-timesyncd\n"), std::string::npos) << shell;
  EXPECT_EQ(shell.find("date"), std::string::npos) << shell;
  EXPECT_TRUE(node.waitFor("Clock set to 02/29/2000 00:00:00 \r\n")) << node.console();
}

TEST_F(HostMiscE2e, TheSystemSwitchIsStoredAndTheProgramStartsAgain) {
  ASSERT_EQ(node.console().find("Orbinode V7.660i"), std::string::npos);  // started non-inverse
  const std::string out = write("0xB007", kMiscGuard + "0EF101000000");
  EXPECT_TRUE(answered(out, "ff 10 07 b0 00 00 d5 44")) << out;
  EXPECT_EQ(qxtest::readFile(dir.file("sys_options")), "1");
  EXPECT_TRUE(node.waitForCount("Orbinode V7.660i", 1, 10000)) << node.console();
  EXPECT_TRUE(node.waitForCount("Starting execution \r", 2, 10000)) << node.console();
  // Asked again, the system is already the one asked for: no second restart.
  EXPECT_TRUE(answered(write("0xB007", kMiscGuard + "0EF101000000"), "ff 10 07 b0 00 00 d5 44"));
  host({"read", "255", "0xFE00"});
  EXPECT_EQ(qxtest::countOf(node.console(), kBanner), 2u) << node.console();
  EXPECT_EQ(qxtest::readFile(dir.file("sys_options")), "1");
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

TEST_F(HostMiscE2e, ACompleteArchiveIsUnpackedByTheFixedCommandAndTheProgramEndsWithStatusFour) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::to_string(i) + ": " + std::to_string(i * i * 7919 % 1000003) + "\n";
  const std::string archive = gzipped(text);
  ASSERT_GT(archive.size(), 2 * kBlockBytes);  // several blocks, the last one short
  EXPECT_TRUE(answered(write("0xFA01", "00000080"), "ff 10 01 fa 00 00")) << node.console();
  uint8_t xorSoFar = 0;
  for (size_t at = 0; at < archive.size(); at += kBlockBytes) {
    const std::string block = archive.substr(at, kBlockBytes);
    const std::string out = write("0xFA00", le32Hex(0x80000000u + static_cast<uint32_t>(at)) + hexOf(block));
    EXPECT_TRUE(answered(out, "ff 10 00 fa " + reservedOf(block, &xorSoFar))) << at << out;
  }
  const std::string out = write("0xFB00", "52554E21");
  EXPECT_TRUE(answered(out, "ff 10 00 fb 00 00")) << out;
  EXPECT_EQ(node.waitExit(), 4) << node.console();
  EXPECT_EQ(qxtest::readFile(node.root() + "/boot/orbinode.gz"), archive);
  const std::string shell = qxtest::readFile(node.root() + "/shell.log");
  EXPECT_EQ(qxtest::countOf(shell, "sudo gunzip -f /boot/orbinode.gz\n"), 1u) << shell;
}

TEST_F(HostMiscE2e, NewBeaconsAccessShowsInTheModemsUsecase) {
  const std::vector<std::pair<std::string, uint8_t>> cases = {{"01", 3}, {"00", 1}, {"03", 3}};
  for (const auto& c : cases) {
    const std::string out = write("0xB007", kMiscGuard + "15EA" + c.first + "000000");
    EXPECT_TRUE(answered(out, "ff 10 07 b0 00 00")) << c.first << out;
    Bytes record = kOwnRecordHead;
    record.insert(record.end(), {c.second, 0x00});
    const std::string back = host({"read", "255", "0xFE00"});
    EXPECT_TRUE(answered(back, printedAnswer(record) + "\n")) << c.first << back;
  }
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

// Started on a map of the modem, a frozen triangle 5, 6, 7 and the mobile 20.
class HostMiscMapE2e : public HostMiscE2e {
 protected:
  void beforeStart() override {
    copyGolden("map_frozen_triangle.bin", "map.bin");
    copyGolden("distances_pair.bin", "distances.bin");
  }
  void copyGolden(const char* golden, const char* to) {
    const std::string bytes = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/mapfiles/" + golden);
    ASSERT_FALSE(bytes.empty()) << golden;
    std::ofstream(dir.file(to), std::ios::binary) << bytes;
  }

  // The data of the first device list page, from an answer whose size and CRC hold.
  Bytes devicePage() {
    const std::string out = host({"read", "255", "0x3100"});
    const std::string mark = "usb id 0 mode 0: ";
    const size_t at = out.find(mark);
    if (at == std::string::npos) return {};
    const size_t from = at + mark.size();
    Bytes answer;
    if (!qxsim::parseHex(out.substr(from, out.find('\n', from) - from), &answer)) return {};
    EXPECT_TRUE(qxsim::hostCrcOk(answer)) << out;
    EXPECT_EQ(answer.size(), 3 + kPageSize + 2) << out;
    if (answer.size() != 3 + kPageSize + 2) return {};
    return Bytes(answer.begin() + 3, answer.end() - 2);
  }
  // The addresses the page lists, each item after them empty.
  std::vector<uint8_t> listed(const Bytes& page) {
    std::vector<uint8_t> addresses;
    EXPECT_EQ(page.size(), kPageSize);
    if (page.size() != kPageSize) return addresses;
    for (size_t k = 0; k < kPageItems; ++k) {
      const Bytes item(page.begin() + 1 + kAbsentItem.size() * k, page.begin() + 1 + kAbsentItem.size() * (k + 1));
      if (item == kAbsentItem) continue;
      EXPECT_EQ(addresses.size(), k) << "a listed device after an empty item";
      addresses.push_back(item[0]);
    }
    return addresses;
  }
  std::string eraseKeeping(const std::vector<uint8_t>& kept) {
    std::string mask(32, '\0');
    for (uint8_t a : kept) mask[a / 8] = static_cast<char>(mask[a / 8] | (1 << (a & 7)));
    return write("0xB007", kMiscGuard + "06F9" "01" + hexOf(mask));
  }
};

TEST_F(HostMiscMapE2e, TheKeepListEraseRemovesTheUnkeptDevicesWithoutARestart) {
  Bytes page = devicePage();
  ASSERT_EQ(page.size(), kPageSize);
  EXPECT_EQ(page[0], 4u);
  EXPECT_EQ(listed(page), (std::vector<uint8_t>{5, 6, 7, 20}));
  const std::vector<std::vector<uint8_t>> keeps = {{6, 20}, {20}, {}};
  for (const auto& kept : keeps) {
    EXPECT_TRUE(answered(eraseKeeping(kept), "ff 10 07 b0 00 00 d5 44")) << kept.size();
    page = devicePage();
    ASSERT_EQ(page.size(), kPageSize);
    EXPECT_EQ(page[0], kept.size());
    EXPECT_EQ(listed(page), kept);
  }
  // Nothing left but the modem: the page is all empty items, byte for byte.
  Bytes empty = {0xFF, 0x03, static_cast<uint8_t>(kPageSize), 0x00};
  for (size_t k = 0; k < kPageItems; ++k) empty.insert(empty.end(), kAbsentItem.begin(), kAbsentItem.end());
  empty.push_back(0x00);
  EXPECT_TRUE(answered(host({"read", "255", "0x3100"}), printedAnswer(empty) + "\n"));
  EXPECT_TRUE(node.running());
  EXPECT_EQ(qxtest::countOf(node.console(), kBanner), 1u) << node.console();
  EXPECT_EQ(node.console().find("Closing orbinode"), std::string::npos) << node.console();
  EXPECT_TRUE(fileExists(dir.file("map.bin")));
  EXPECT_EQ(qxtest::readFile(dir.file("map.bin")), "");
}

TEST_F(HostMiscMapE2e, AKeepListShorterThanItsMaskIsRefusedAndKeepsEveryDevice) {
  const std::string out = write("0xB007", kMiscGuard + "06F9" "01" + std::string(2 * 31, '0'));
  EXPECT_TRUE(answered(out, "ff 90 03")) << out;
  EXPECT_EQ(listed(devicePage()), (std::vector<uint8_t>{5, 6, 7, 20}));
  EXPECT_NE(qxtest::readFile(dir.file("map.bin")), "");
}

TEST_F(HostMiscMapE2e, TheFullEraseLeavesThreeEmptyMapFilesAndStartsAgain) {
  ASSERT_NE(qxtest::readFile(dir.file("map.bin")), "");
  EXPECT_TRUE(answered(write("0xB007", kMiscGuard + "06F900000000"), "ff 10 07 b0 00 00 d5 44"));
  EXPECT_TRUE(node.waitForCount("Starting execution \r", 2, 10000)) << node.console();
  EXPECT_EQ(qxtest::countOf(node.console(), kBanner), 2u) << node.console();
  EXPECT_EQ(node.console().find("Load map error"), std::string::npos) << node.console();  // empty is no map
  for (const char* name : {"map.bin", "zones.bin", "distances.bin"}) {
    EXPECT_TRUE(fileExists(dir.file(name))) << name;
    EXPECT_EQ(qxtest::readFile(dir.file(name)), "") << name;
  }
  const Bytes page = devicePage();
  ASSERT_EQ(page.size(), kPageSize);
  EXPECT_EQ(page[0], 0u);
  EXPECT_TRUE(listed(page).empty());
  EXPECT_TRUE(node.running());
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
