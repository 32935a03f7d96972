// The real orbinode answering host requests that the simulated host application sends
// through the simulated motherboard program, over USB and RS485.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash_image.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

namespace {

using qxsim::Bytes;

// Each test starts the simulated motherboard first and then the program attached to it. The host
// application then sends a request, and the test compares its printed output with what the modem
// left behind: captured SPI frames, console lines or the settings file.
class HostRequestE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
    // The radio and voltage are set before this start, so the program finds them in place from its
    // first exchange.
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }
  void TearDown() override {
    node.signal(SIGTERM);
    node.waitExit();
  }

  // Runs qx_host with args; returns its exit status and fills its output.
  int host(const std::vector<std::string>& args, std::string* out) {
    // The run counter names the outputs host0.txt, host1.txt and so on, so a second request in a
    // test does not overwrite the first one's output.
    return qxtest::runHostProgram("qx_host", dir.path(), args, "host" + std::to_string(runs_++) + ".txt", out);
  }

  // The whole SPI frames of command cmd the modem sent: start byte, command, size,
  // payload and the CRC (the simulator checked it on arrival).
  std::vector<Bytes> frames(int cmd) {
    std::vector<Bytes> out;
    // A report line is the time, the command number and then the payload as hex words, which are
    // joined before parsing.
    for (const std::string& l : sim.reportLines("captures " + std::to_string(cmd))) {
      std::istringstream in(l);
      std::string time, c, hex, w;
      in >> time >> c;
      while (in >> w) hex += w;
      Bytes payload;
      EXPECT_TRUE(qxsim::parseHex(hex, &payload)) << l;
      Bytes f = {1, static_cast<uint8_t>(cmd), static_cast<uint8_t>(payload.size())};
      f.insert(f.end(), payload.begin(), payload.end());
      // The CRC covers the start byte, command and size as well as the payload, and is appended
      // low byte first. It is computed here from the captured payload, not taken from the wire.
      const uint16_t crc = calc_crc16(f.data(), static_cast<uint16_t>(f.size()));
      f.push_back(static_cast<uint8_t>(crc & 0xFF));
      f.push_back(static_cast<uint8_t>(crc >> 8));
      out.push_back(f);
    }
    return out;
  }

  static Bytes hex(const char* h) {
    Bytes b;
    EXPECT_TRUE(qxsim::parseHex(h, &b));
    return b;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
  int runs_ = 0;
};

// The modem's versions on each road: the answer qx_host prints and the exact SPI frame
// that carried it.
struct RoadCase {
  std::vector<std::string> args;
  const char* printed;
  int cmd;
  const char* frame;
  // The command of the other road, which must stay silent for this request.
  int otherCmd;
};

TEST_F(HostRequestE2e, TheModemsVersionsGoOutOnTheRoadOfTheRequest) {
  // In the USB frame 0x14 is command 20 and 0x10 the payload size: 3 bytes ahead of the 13-byte
  // answer. In the RS485 frame 0x1E is command 30 and 0x14 the size: 7 bytes ahead of the same 13.
  const RoadCase cases[] = {
      {{"read", "255", "0xFE00"}, "usb id 0 mode 0: ff 03 08 42 07 00 00 86 2e 01 00 19 c4", 20,
       "01 14 10 0D 00 00 FF 03 08 42 07 00 00 86 2E 01 00 19 C4 96 97", 30},
      {{"--rs485", "read", "255", "0xFE00"}, "rs485 id 0 mode 0: ff 03 08 42 07 00 00 86 2e 01 00 19 c4", 30,
       "01 1E 14 11 39 00 00 00 00 00 FF 03 08 42 07 00 00 86 2E 01 00 19 C4 C2 C3", 20},
  };
  for (const RoadCase& c : cases) {
    // Without this the RS485 case would still find the USB case's command 20 frame and fail its
    // check of the other road.
    ASSERT_TRUE(sim.ok("clear"));
    std::string out;
    ASSERT_EQ(host(c.args, &out), 0) << out << node.console();
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    EXPECT_NE(out.find("read answer from 255, 8 data bytes: 42 07 00 00 86 2e 01 00"), std::string::npos) << out;
    const auto f = frames(c.cmd);
    ASSERT_EQ(f.size(), 1u) << c.printed;
    EXPECT_EQ(f[0], hex(c.frame));
    EXPECT_TRUE(frames(c.otherCmd).empty());
  }
}

TEST_F(HostRequestE2e, AModeSettingsWriteChangesTheSettingsFileAndTheNextRead) {
  std::string out;
  // The address travels low byte first, so 0x1201 comes back as 01 12 in the acknowledgement. The
  // 05 is data byte 5, the one looked for in the file and in the read below.
  ASSERT_EQ(host({"write", "255", "0x1201", "0", "0000000000050000"}, &out), 0) << out << node.console();
  EXPECT_NE(out.find("usb id 0 mode 0: ff 10 01 12 00 00 74 2e"), std::string::npos) << out;
  std::ifstream f(dir.file("settings.bin"), std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), CFLASH_IMAGE_SIZE);
  EXPECT_EQ(image[CFLASH_OFS(mode_saveable, nmeaFramesMask)], 5);
  ASSERT_EQ(host({"read", "255", "0x1201"}, &out), 0) << out;
  EXPECT_NE(out.find("read answer from 255, 8 data bytes: 3c "), std::string::npos) << out;
  EXPECT_NE(out.find(" 00 05 00 00\n"), std::string::npos) << out;
}

TEST_F(HostRequestE2e, ABadCrcGetsNoAnswerAndItsConsoleLine) {
  std::string out;
  // The last byte is E5 where the valid request ends in E4. Exit status 1 is the host's timeout,
  // shortened to half a second.
  EXPECT_EQ(host({"--timeout", "0.5", "raw", "FF0300FE000031E5"}, &out), 1) << out;
  EXPECT_NE(out.find("no answer within 0.5 s"), std::string::npos) << out;
  // The 8 is the length of the request in bytes. This line shows that the request did arrive, so
  // the silence is the program's decision.
  EXPECT_TRUE(node.waitFor("Incorrect CRC in modbus request 8 \r\n")) << node.console();
  EXPECT_TRUE(frames(20).empty());
}

}  // namespace
