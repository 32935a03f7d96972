/*
 * Checks how option lines turn into a NetworkOptions struct and how the options file is found and
 * acted on. The NetworkOptionLine tests feed single lines to the parser and look at the returned
 * key, the stored field and the console text. The NetworkOptionsFile tests write a file into the
 * sandbox, run the reader or the full init, and use the simulated daemon's request log to prove
 * that an incomplete or disabled setup sends it nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "main/network.h"
#include "network_fixture.h"

namespace {

TEST(NetworkOptionLine, KeysValuesAndLimits) {
  struct Case {
    const char* line;
    NetworkOptionKey key;
  };
  const Case keys[] = {
      {"wifi_network=lab\r\n", NetworkOptionKey::network},
      {"wifi_password=a=b\n", NetworkOptionKey::password},
      {"wifi_connect=1", NetworkOptionKey::connect},
      {"wifi_timeout=5", NetworkOptionKey::timeout},
      {"wifi_timeout_enable=1", NetworkOptionKey::timeoutEnable},
      {"wifi_static_ip_enable=1", NetworkOptionKey::staticIpEnable},
      {"wifi_static_ip=192.0.2.7", NetworkOptionKey::staticIp},
      {"wifi_static_ip_router=192.0.2.1", NetworkOptionKey::staticIpRouter},
      {"wifi_networks=x", NetworkOptionKey::none},
      {" wifi_network=x", NetworkOptionKey::none},
      {"wifi_network", NetworkOptionKey::none},
      {"", NetworkOptionKey::none},
  };
  // One struct takes the whole table, so the checks after the loop also show that the rejected
  // lines changed nothing: "wifi_networks=x" and " wifi_network=x" come after "lab" and must not
  // overwrite it.
  NetworkOptions o;
  for (const Case& c : keys) EXPECT_EQ(network_option_line(c.line, o), c.key) << c.line;
  EXPECT_EQ(o.wifiNetwork, "lab");
  // The split is at the first equals sign, so a password may contain more of them.
  EXPECT_EQ(o.wifiPassword, "a=b");
  EXPECT_TRUE(o.enabled);
  EXPECT_TRUE(o.timeoutEnable);
  EXPECT_TRUE(o.staticIpNeeded);
  EXPECT_EQ(o.staticIp, "192.0.2.7");
  EXPECT_EQ(o.staticIpRouter, "192.0.2.1");
}

TEST(NetworkOptionLine, ReconnectTimeout) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"5", 10}, {"0", 10}, {"10", 10}, {"11", 11}, {"120", 120}, {"-3", 10}, {"x", 10},
      {"65535", 65535}, {"70000", 65535},  // a large time-out never wraps to a short one
      {"99999999999999", 65535},
  };
  for (const auto& c : cases) {
    // A fresh struct per case keeps an earlier time-out from hiding a value that was not stored.
    // Results stay within 10 to 65535: 5 is raised to 10, and 70000, which would become 4464 in 16
    // bits, is held at 65535.
    NetworkOptions o;
    testing::internal::CaptureStdout();
    network_option_line((std::string("wifi_timeout=") + c.first).c_str(), o);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.timeoutSec, c.second) << c.first;
    EXPECT_EQ(out, "Network reconnect timeout: " + std::to_string(c.second) + " \r\n");
  }
}

TEST(NetworkOptionLine, StaticAddressesOnlyAsDottedIpv4) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.0.2.7", "192.0.2.7"}, {"10.0.0.1", "10.0.0.1"},   {"10.0.0", ""},
      {"10.0.0.1/24", ""},        {"10.0.0.1\nstatic x", "10.0.0.1"}, {"host.lan", ""},
      {"", ""},                   {"256.1.1.1", ""},
  };
  for (const auto& c : cases) {
    NetworkOptions o;
    testing::internal::CaptureStdout();
    network_option_line((std::string("wifi_static_ip=") + c.first).c_str(), o);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.staticIp, c.second) << c.first;
    EXPECT_EQ(out.empty(), std::string(c.second) != "") << c.first;  // a refused address is told
  }
}

TEST(NetworkOptionLine, LongValuesAreCut) {
  NetworkOptions o;
  network_option_line(("wifi_network=" + std::string(400, 'n')).c_str(), o);
  // The limit of 299 applies to the value alone; the 13 characters of "wifi_network=" do not count
  // towards it.
  EXPECT_EQ(o.wifiNetwork, std::string(299, 'n'));
}

using NetworkOptionsFile = NetworkTest;

TEST_F(NetworkOptionsFile, MissingFile) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(readNetworkOptions());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Network settings file not found \r");
}

TEST_F(NetworkOptionsFile, LocalFileWhenTheBootOneIsMissing) {
  // The relative path is the fallback place, while options() writes under the sandbox's /boot. The
  // temporary stream closes at the end of the statement, so the text is on disk before the reader
  // opens it.
  std::ofstream("network_options") << "wifi_network=a\nwifi_password=b\n";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(readNetworkOptions());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Reading network settings from ./network_options \r\n"),
            std::string::npos);
}

TEST_F(NetworkOptionsFile, NameWithoutPasswordAddsNoNetwork) {
  options("wifi_network=lab\nwifi_connect=1\nwifi_timeout=30\n");
  testing::internal::CaptureStdout();
  network_init_main();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Reading network settings from /boot/network_options \r\n"), std::string::npos);
  EXPECT_NE(out.find("Network reconnect timeout: 30 \r\n"), std::string::npos);
  EXPECT_EQ(daemon.requests().size(), 0u);
  // 200 steps cover the 30-call window and two later checks 61 calls apart (30 + 61 + 61 = 152),
  // so a check that was merely delayed would still show up in the request log.
  EXPECT_EQ(watch(200), 0);
  EXPECT_EQ(daemon.requests().size(), 0u);
}

TEST_F(NetworkOptionsFile, NotEnabled) {
  options("wifi_network=lab\nwifi_password=x\nwifi_connect=0\n");
  testing::internal::CaptureStdout();
  network_init_main();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("WiFi network connection is not enabled \r"), std::string::npos);
  EXPECT_EQ(daemon.requests().size(), 0u);
}

}  // namespace
