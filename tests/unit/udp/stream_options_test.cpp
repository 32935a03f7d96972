// The stream options: keys compared exactly, values checked, refused lines keep the
// value in force and say so, and the two access keys of the UDP API.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/seams/qx_platform.h"
#include "protocols/stream_options.h"
#include "support/temp_dir.h"

namespace {

uint32_t ip(const char* text) {
  in_addr a;
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
  return a.s_addr;
}

TEST(StreamOptions, DefaultsAreAPrivateDestinationAndNoApi) {
  StreamOptions o;
  uint32_t dest = 0;
  ASSERT_TRUE(streamOptionsParseIpv4(o.destinationIp, &dest));
  const uint32_t host = ntohl(dest);
  const bool privateLan = (host >> 24) == 10 || (host >> 20) == 0xAC1 || (host >> 16) == 0xC0A8;
  EXPECT_TRUE(privateLan) << o.destinationIp;
  EXPECT_EQ(o.destinationPort, 49300);
  EXPECT_FALSE(o.apiEnabled());
  EXPECT_EQ(o.apiBindIp, 0u);
  EXPECT_TRUE(o.senderAllowed(ip("203.0.113.9")));
}

TEST(StreamOptions, EachLineIsAppliedIgnoredOrRefused) {
  struct Case {
    const char* line;
    StreamOptionResult result;
  } cases[] = {
      {"udp_destination_port=5000", StreamOptionResult::applied},
      {"udp_destination_port =5000", StreamOptionResult::ignored},
      {"udp_destination_port= 5000", StreamOptionResult::applied},
      {" udp_destination_port=5000", StreamOptionResult::ignored},
      {"udp_destination_port", StreamOptionResult::ignored},
      {"udp_unknown=1", StreamOptionResult::ignored},
      {"", StreamOptionResult::ignored},
      {"udp_destination_port=65535", StreamOptionResult::applied},
      {"udp_destination_port=65536", StreamOptionResult::refused},
      {"udp_destination_port=0", StreamOptionResult::refused},
      {"udp_destination_port=-5", StreamOptionResult::refused},
      {"udp_destination_port=50x", StreamOptionResult::refused},
      {"udp_destination_port=", StreamOptionResult::refused},
      {"udp_destination_port=99999999999999999999", StreamOptionResult::refused},
      {"udp_api_port=0", StreamOptionResult::applied},
      {"udp_api_port=-1", StreamOptionResult::applied},
      {"udp_api_port=70000", StreamOptionResult::refused},
      {"udp_destination_ip=127.0.0.1", StreamOptionResult::applied},
      {"udp_destination_ip=127.0.0.256", StreamOptionResult::refused},
      {"udp_destination_ip=localhost", StreamOptionResult::refused},
      {"udp_destination_ip=::1", StreamOptionResult::refused},
      {"udp_api_bind_ip=127.0.0.1", StreamOptionResult::applied},
      {"udp_api_bind_ip=1.2.3", StreamOptionResult::refused},
      {"udp_api_allow_ip=127.0.0.1, 10.0.0.2", StreamOptionResult::applied},
      {"udp_api_allow_ip=127.0.0.1,", StreamOptionResult::refused},
      {"udp_api_allow_ip=", StreamOptionResult::refused},
  };
  for (const Case& c : cases) {
    StreamOptions o;
    std::string complaint;
    EXPECT_EQ(parseStreamOptionsLine(c.line, o, &complaint), c.result) << c.line;
    EXPECT_EQ(complaint.empty(), c.result != StreamOptionResult::refused) << c.line;
  }
}

TEST(StreamOptions, ARefusedValueKeepsTheOneInForceAndSaysWhich) {
  StreamOptions o;
  std::string complaint;
  ASSERT_EQ(parseStreamOptionsLine("udp_api_port=5100", o, nullptr), StreamOptionResult::applied);
  ASSERT_EQ(parseStreamOptionsLine("udp_api_port=65536", o, &complaint), StreamOptionResult::refused);
  EXPECT_EQ(o.apiPort, 5100);
  EXPECT_EQ(complaint, "Stream options: udp_api_port=65536 refused, kept 5100 \r\n");
  ASSERT_EQ(parseStreamOptionsLine("udp_destination_ip=300.1.1.1", o, &complaint), StreamOptionResult::refused);
  EXPECT_EQ(o.destinationIp, STREAM_DEFAULT_DESTINATION_IP);
  EXPECT_EQ(complaint, std::string("Stream options: udp_destination_ip=300.1.1.1 refused, kept ") +
                           STREAM_DEFAULT_DESTINATION_IP + " \r\n");
}

TEST(StreamOptions, AFileSetsEveryKeyAndReportsOnlyItsRefusedLines) {
  StreamOptions o;
  const std::string text =
      "# stream settings\r\n"
      "udp_destination_ip=127.0.0.1\r\n"
      "udp_destination_port =6000\n"
      "udp_destination_port=5000\r\n"
      "udp_api_port=5200\n"
      "udp_api_bind_ip=127.0.0.1\n"
      "udp_api_allow_ip=127.0.0.2,127.0.0.3\n"
      "udp_api_port=123456\n" +
      std::string(301, 'x') + "\n";
  std::vector<std::string> lines = parseStreamOptions(text, o);
  EXPECT_EQ(o.destinationIp, "127.0.0.1");
  EXPECT_EQ(o.destinationPort, 5000);
  EXPECT_EQ(o.apiPort, 5200);
  EXPECT_EQ(o.apiBindIp, ip("127.0.0.1"));
  EXPECT_TRUE(o.senderAllowed(ip("127.0.0.3")));
  EXPECT_FALSE(o.senderAllowed(ip("127.0.0.1")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Stream options: udp_api_port=123456 refused, kept 5200 \r\n");
  EXPECT_EQ(lines[1], "Stream options: line longer than 300 characters ignored \r\n");
}

TEST(StreamOptions, ALineOfExactly300CharactersIsRead) {
  StreamOptions o;
  std::string line = "udp_destination_port=";
  line += std::string(300 - line.size() - 4, ' ') + "4321";
  ASSERT_EQ(line.size(), 300u);
  EXPECT_EQ(parseStreamOptionsLine(line, o, nullptr), StreamOptionResult::applied);
  EXPECT_EQ(o.destinationPort, 4321);
}

TEST(StreamOptions, ANegativeApiPortTurnsTheApiOffAgain) {
  StreamOptions o;
  parseStreamOptions("udp_api_port=5300\n", o);
  EXPECT_TRUE(o.apiEnabled());
  parseStreamOptions("udp_api_port=-20\n", o);
  EXPECT_FALSE(o.apiEnabled());
  EXPECT_EQ(o.apiPort, UDP_API_PORT_NONE);
}

TEST(StreamOptions, TheAllowListTakesAtMostSixteenSenders) {
  std::string list;
  for (int i = 1; i <= 16; i++) list += (i > 1 ? "," : "") + std::string("10.0.0.") + std::to_string(i);
  StreamOptions o;
  EXPECT_EQ(parseStreamOptionsLine("udp_api_allow_ip=" + list, o, nullptr), StreamOptionResult::applied);
  EXPECT_EQ(o.apiAllowIps.size(), 16u);
  EXPECT_EQ(parseStreamOptionsLine("udp_api_allow_ip=" + list + ",10.0.0.17", o, nullptr), StreamOptionResult::refused);
  EXPECT_EQ(o.apiAllowIps.size(), 16u);
}

}  // namespace

namespace {

class StreamOptionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.enter();
    std::filesystem::create_directories(dir_.file("root/boot"));
    platform_set_root(dir_.file("root"));
  }
  void TearDown() override { platform_reset(); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  static std::string read(StreamOptions& o, bool* found) {
    testing::internal::CaptureStdout();
    *found = readStreamOptions(o);
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
};

TEST_F(StreamOptionsFileTest, TheBootFileComesFirstAndIsNamedByItsBoardPath) {
  write(dir_.file("root/boot/stream_options"), "udp_destination_port=5000\r\n");
  write("stream_options", "udp_destination_port=6000\r\n");
  StreamOptions o;
  bool found = false;
  EXPECT_EQ(read(o, &found), "Reading UDP streaming settings from /boot/stream_options \r\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(o.destinationPort, 5000);
}

TEST_F(StreamOptionsFileTest, TheWorkingFolderFileIsTheFallback) {
  write("stream_options", "udp_api_port=5400\n");
  StreamOptions o;
  bool found = false;
  EXPECT_EQ(read(o, &found), "Reading UDP streaming settings from ./stream_options \r\n");
  EXPECT_EQ(o.apiPort, 5400);
}

TEST_F(StreamOptionsFileTest, WithoutAFileThePreviousValuesStay) {
  StreamOptions o;
  o.destinationPort = 7000;
  bool found = true;
  EXPECT_EQ(read(o, &found), "UDP streaming settings file not found \r");
  EXPECT_FALSE(found);
  EXPECT_EQ(o.destinationPort, 7000);
}

TEST_F(StreamOptionsFileTest, AnOverlongLineIsRefusedWholeAndTheNextLineIsRead) {
  write("stream_options", "udp_destination_port=1" + std::string(2000, '1') + "\nudp_destination_port=5000\n" +
                              "udp_api_port=99999");
  StreamOptions o;
  bool found = false;
  const std::string out = read(o, &found);
  EXPECT_EQ(out,
            "Reading UDP streaming settings from ./stream_options \r\n"
            "Stream options: line longer than 300 characters ignored \r\n"
            "Stream options: udp_api_port=99999 refused, kept -1 \r\n");
  EXPECT_EQ(o.destinationPort, 5000);
}

}  // namespace
