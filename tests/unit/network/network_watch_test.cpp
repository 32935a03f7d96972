/*
 * Drives the network module step by step against the simulated daemon and checks what it sends,
 * prints and reports. ready() writes the options and runs init, which registers the network;
 * watch(n) then plays n one-second steps. Those steps ask for the status in a window of 30 calls,
 * and afterwards at spaced checks that may open a new window or restart the interface. The
 * daemon's request log, the recorded shell commands and the fake clock are shared by the steps of
 * a test, so most counts are cumulative and the order of calls matters. The iwconfig parser and
 * the binary status record are tested at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "main/network.h"
#include "network_fixture.h"

namespace {

using NetworkConnect = NetworkTest;

TEST_F(NetworkConnect, NameAndPassphraseQuotedAtTheDaemonNeverOnTheConsole) {
  ready();
  EXPECT_NE(initConsole.find("WPA connected 0\r\n"), std::string::npos);
  // The simulator's own listing shows the values as the daemon stored them, quotes included, so
  // this checks the result and not just the commands sent.
  std::string nets = control("networks");
  EXPECT_NE(nets.find("ssid=\"lab\""), std::string::npos) << nets;
  EXPECT_NE(nets.find("psk=\"secret99\""), std::string::npos) << nets;
  EXPECT_NE(nets.find("id_str=\"orbinode\""), std::string::npos) << nets;
  EXPECT_EQ(requestCount("ENABLE_NETWORK 0"), 1u);
  EXPECT_EQ(initConsole.find("secret99"), std::string::npos) << initConsole;
  // The command is logged up to the field name, which keeps the log useful without the passphrase.
  EXPECT_NE(initConsole.find("cmd='SET_NETWORK 0 psk')"), std::string::npos) << initConsole;
}

TEST_F(NetworkConnect, LongestValuesReachTheDaemonWhole) {
  // Longer than the 200 bytes a fixed command buffer would hold; the options line
  // (at most 299 characters) still carries them whole.
  const std::string name(280, 'n'), pass(280, 'p');
  ready();  // an entry of ours from a previous start
  options("wifi_network=" + name + "\nwifi_password=" + pass + "\nwifi_connect=1\n");
  testing::internal::CaptureStdout();
  network_init_main();
  std::string out = testing::internal::GetCapturedStdout();
  std::string nets = control("networks");
  // One entry after two starts means the second init removed the "lab" entry before adding the
  // long one.
  EXPECT_EQ(daemon.networkCount(), 1u) << nets;
  EXPECT_NE(nets.find("ssid=\"" + name + "\""), std::string::npos);
  EXPECT_NE(nets.find("psk=\"" + pass + "\""), std::string::npos);
  EXPECT_EQ(out.find(pass), std::string::npos);
}

TEST_F(NetworkConnect, RestartReplacesOurEntryAndKeepsOthers) {
  // The foreign entry is added first and takes number 0, so ours becomes 1. The second start must
  // then remove 1 and leave 0 alone.
  control("addnet ssid=\"other\"");
  ready();
  ready();
  std::string nets = control("networks");
  EXPECT_EQ(daemon.networkCount(), 2u) << nets;
  EXPECT_NE(nets.find("0 ssid=\"other\""), std::string::npos) << nets;
  EXPECT_EQ(requestCount("REMOVE_NETWORK 1"), 1u);
  EXPECT_EQ(requestCount("REMOVE_NETWORK 0"), 0u);
}

TEST_F(NetworkConnect, FailedListingRemovesNothing) {
  ready();
  control("fail LIST_NETWORKS");
  ready();
  // Without a listing the module cannot tell which entry is its own, so it adds a second one and
  // accepts the duplicate; removing by guess could delete a network that belongs to somebody else.
  EXPECT_EQ(daemon.networkCount(), 2u);
  // The prefix has no number, so a removal of whichever entry would be counted.
  EXPECT_EQ(requestCount("REMOVE_NETWORK"), 0u);
}

TEST_F(NetworkConnect, RefusedOrNonNumericAddFails) {
  // One refusal and three replies that are not a usable entry number: plain text, digits followed
  // by letters, and a number too large for 32 bits.
  const char* scripts[] = {"fail ADD_NETWORK", "set addreply OK", "set addreply 12abc", "set addreply 99999999999"};
  for (const char* script : scripts) {
    // The module's state outlives a pass of the loop, so it is reset here as SetUp does for a
    // whole test.
    network_reset();
    control(script);
    ready();
    EXPECT_NE(initConsole.find("WPA connect failed \r"), std::string::npos) << script;
    EXPECT_EQ(requestCount("SET_NETWORK"), 0u) << script;
    EXPECT_EQ(watch(100), 0) << script;
    // Both scripts are undone after each pass; a leftover ADD_NETWORK failure would hide the
    // replies set by the later cases.
    control("fail clear");
    control("set addreply -");
  }
}

TEST_F(NetworkConnect, NoDaemonSocket) {
  daemonUp = false;
  ready();
  EXPECT_NE(initConsole.find("wpa_command: wpa_ctrl_open(/var/run/wpa_supplicant/wlan0) failed\n"), std::string::npos)
      << initConsole;
  EXPECT_NE(initConsole.find("WPA connect failed \r"), std::string::npos);
  EXPECT_EQ(watch(100), 0);
}

TEST_F(NetworkConnect, DaemonGoneAfterTheNetworkWasAdded) {
  ready();
  daemonUp = false;
  // These 30 calls use up the first window while the socket is closed. Setting the address
  // afterwards therefore has no effect until the next spaced check.
  EXPECT_EQ(watch(30), 0);
  EXPECT_NE(watchConsole.find("wpa_command: wpa_ctrl_open(/var/run/wpa_supplicant/wlan0) failed\n"), std::string::npos);
  EXPECT_EQ(watchConsole.find("Could not get IP address"), std::string::npos);  // only when the socket opens
  daemonUp = true;
  control("set ip 192.0.2.4");
  EXPECT_EQ(watch(61), 0);  // the check on the 61st call sees the address and opens a window
  EXPECT_EQ(watch(1), 1);
}

using NetworkWatch = NetworkTest;

TEST_F(NetworkWatch, AddressInTheFirstWindowReportsUpOnce) {
  control("set ip 127.0.0.1");
  ready();
  EXPECT_EQ(watch(1), 1);
  EXPECT_NE(watchConsole.find("IP address found: '127.0.0.1'\n"), std::string::npos);
  EXPECT_TRUE(network_ok());
  // Finding the address ends the window, and later checks that still see it do not report the
  // network as up again.
  EXPECT_EQ(watch(200), 0);
}

TEST_F(NetworkWatch, FirstCheckAfterTheWindowComesOnThe61stCall) {
  ready();
  watch(30);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), 30u);
  control("set ip 192.0.2.9");
  // Between the window and the check the module sends no status request at all, so the address set
  // just before goes unnoticed for 60 calls.
  EXPECT_EQ(watch(60), 0);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), 30u);
  EXPECT_EQ(watch(1), 0);  // the address is back: a new window opens
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), 31u);
  EXPECT_EQ(watch(1), 1);
  EXPECT_TRUE(network_ok());
}

TEST_F(NetworkWatch, LinkLocalCountsAsNoAddress) {
  control("set ip 169.254.1.2");
  ready();
  EXPECT_EQ(watch(30), 0);
  EXPECT_FALSE(network_ok());
  uint8_t buf[NETWORK_STATUS_BUFFER_SIZE];
  fillNetworkStatus(buf);
  // The address is still shown in the record, at offset 35, although it does not count as a
  // connection.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 35)), "169.254.1.2");
}

TEST_F(NetworkWatch, LostAddressIsNoticedAtTheNextCheck) {
  control("set ip 192.0.2.9");
  ready();
  EXPECT_EQ(watch(1), 1);
  control("set ip -");
  // The address was found on the first call, and the 61 calls to the next check are counted from
  // there. Until then network_ok() keeps its old answer.
  EXPECT_EQ(watch(60), 0);
  EXPECT_TRUE(network_ok());
  watch(1);
  EXPECT_FALSE(network_ok());
}

TEST_F(NetworkWatch, ShortTimeoutChecksEvery31AndRestartsTheInterface) {
  ready("wifi_timeout=30\nwifi_timeout_enable=1\n");
  watch(30);
  const size_t before = requestCount("STATUS-NO_EVENTS");
  EXPECT_EQ(watch(61), 0);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), before + 1);
  // A failed check adds 30 seconds with this time-out, so a single one reaches the limit of 30 and
  // takes the interface down.
  EXPECT_NE(watchConsole.find("Network fail time 30/30 \r\n"), std::string::npos);
  EXPECT_NE(watchConsole.find("Restarting wlan0: down... \r"), std::string::npos);
  ASSERT_EQ(commands.back(), "sudo ifconfig wlan0 down");
  // The wait before the interface comes up runs on the clock, not on the number of calls: at 4.9
  // seconds it is still down, at 5.1 it is brought up.
  clock.advance(4.9);
  watch(1);
  EXPECT_EQ(commands.back(), "sudo ifconfig wlan0 down");
  clock.advance(0.2);
  const size_t atUp = requestCount("STATUS-NO_EVENTS");
  watch(1);
  EXPECT_EQ(commands.back(), "sudo ifconfig wlan0 up");
  EXPECT_NE(watchConsole.find("Restarting wlan0: up... \r"), std::string::npos);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), atUp + 1);  // the window is open again
  watch(29);
  // The call that brought the interface up already sent the first request of the window, so 29
  // more make 30.
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), atUp + 30);
}

TEST_F(NetworkWatch, ChecksEvery31StepsWithTheShortTimeout) {
  ready("wifi_timeout=30\nwifi_timeout_enable=1\n");
  watch(30 + 61);  // the first check always comes on the 61st call
  const size_t first = requestCount("STATUS-NO_EVENTS");
  // Well past the wait of about five seconds, so the next call brings the interface up.
  clock.advance(100);
  watch(1);  // interface up, window of 30
  watch(29);
  const size_t afterWindow = requestCount("STATUS-NO_EVENTS");
  EXPECT_EQ(afterWindow, first + 30);
  // 30 silent calls and a request on the 31st: after a restart the short time-out shortens the gap
  // from 61 calls to 31.
  watch(30);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), afterWindow);
  watch(1);
  EXPECT_EQ(requestCount("STATUS-NO_EVENTS"), afterWindow + 1);
}

TEST_F(NetworkWatch, LongTimeoutRestartsAfterTwoFailedChecks) {
  ready("wifi_timeout=120\nwifi_timeout_enable=1\n");
  watch(30 + 61);
  EXPECT_NE(watchConsole.find("Network fail time 60/120 \r\n"), std::string::npos);
  // The shell list also records the regular iwconfig runs. Equal counts mean nothing else was run,
  // so the interface was not touched at 60 of 120 seconds.
  EXPECT_EQ(commands.size(), 0u + std::count(commands.begin(), commands.end(), "iwconfig wlan0"));
  watch(61);
  EXPECT_NE(watchConsole.find("Network fail time 120/120 \r\n"), std::string::npos);
  EXPECT_EQ(commands.back(), "sudo ifconfig wlan0 down");
}

TEST_F(NetworkWatch, WithoutRestartEnabledTheInterfaceStays) {
  ready("wifi_timeout=10\n");
  // 335 calls give several failed checks, far beyond the 10 seconds set, yet without
  // wifi_timeout_enable the failed time is not even counted on the console.
  watch(30 + 61 * 5);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "sudo ifconfig wlan0 down"), 0);
  EXPECT_EQ(watchConsole.find("Network fail time"), std::string::npos);
}

TEST_F(NetworkWatch, IwconfigRunsOnTheFirstCallThenEveryTenth) {
  shellOutput["iwconfig wlan0"].output =
      "wlan0     IEEE 802.11  ESSID:\"lab\"\n"
      "          Link Quality=65/70  Signal level=-45 dBm\n";
  ready();
  watch(1);
  EXPECT_NE(watchConsole.find("iwconfig res: 1 lab -45\r\n"), std::string::npos);
  watch(9);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "iwconfig wlan0"), 1);
  watch(1);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "iwconfig wlan0"), 2);
  // Passing true runs iwconfig at once, although the last run was on the call just before and the
  // next regular one is nine calls away.
  checkNetworkStatus_1sec(true);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "iwconfig wlan0"), 3);
}

TEST(Iwconfig, OutputCases) {
  struct Case {
    const char* output;
    bool found;
    const char* name;
    int rssi;
  };
  // A level counts only after a name with its closing quote, and the first such level wins: -50 is
  // kept when -20 follows. A name without the closing quote is still copied, but does not set
  // found.
  const Case cases[] = {
      {"wlan0 ESSID:\"lab\"\n Signal level=-45 dBm\n", true, "lab", -45},
      {"wlan0 ESSID:\"lab\"\n Signal level=60/100  Noise\n", true, "lab", 60},
      {"wlan0 ESSID:\"lab\"\n Signal level=-45dBm\n", true, "lab", -45},
      {"wlan0 ESSID:\"lab\n Signal level=-45 dBm\n", false, "lab", 0},      // no closing quote
      {"wlan0 ESSID:off/any\n Signal level=-45 dBm\n", false, "", 0},
      {" Signal level=-45 dBm\nwlan0 ESSID:\"lab\"\n", true, "lab", 0},      // level before the name
      {"wlan0 ESSID:\"lab\"\n Signal level=-1234567890123\n", true, "lab", 0},  // no end in 9
      {"wlan0 ESSID:\"lab\"\n Signal level=-50 dBm\n Signal level=-20 dBm\n", true, "lab", -50},
      {"", false, "", 0},
      // a second, unclosed name line after a found network (found by fuzzing)
      {"wla ESSID:\"lab\"\n Signal level=-45$dBm\n l=ESSID:\"labE E\n", true, "labE E", -45},
  };
  for (const Case& c : cases) {
    IwconfigStatus st = parse_iwconfig(c.output);
    EXPECT_EQ(st.found, c.found) << c.output;
    EXPECT_STREQ(st.name, c.name) << c.output;
    EXPECT_EQ(st.rssi, c.rssi) << c.output;
  }
  // 47 characters is the longest name that fits. With 48 the name is cut to 47 and the network
  // counts as not found, as the closing quote is not reached.
  std::string n47(47, 'a'), n48(48, 'b');
  EXPECT_TRUE(parse_iwconfig("SSID:\"" + n47 + "\"\n").found);
  IwconfigStatus longName = parse_iwconfig("SSID:\"" + n48 + "\"\n");
  EXPECT_FALSE(longName.found);
  EXPECT_EQ(std::string(longName.name), std::string(47, 'b'));
}

TEST_F(NetworkWatch, StatusRecord) {
  shellOutput["iwconfig wlan0"].output = "SSID:\"" + std::string(40, 'w') + "\"\n Signal level=-45 dBm\n";
  control("set ip 192.0.2.33");
  ready();
  watch(1);
  uint8_t buf[NETWORK_STATUS_BUFFER_SIZE];
  // The filler shows that the function writes the unused bytes itself. Zeros are expected up to
  // the end of the buffer, so a caller must pass NETWORK_STATUS_BUFFER_SIZE bytes.
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(fillNetworkStatus(buf), NETWORK_STATUS_RECORD_SIZE);
  // The level is a signed 16-bit number, low byte first: -45 is 0xFFD3, stored as D3 FF.
  EXPECT_EQ(buf[0], 0xD3);  // -45
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0x03);
  // The name field is bytes 3 to 34. A name of 40 characters is cut to 32 and fills it without a
  // terminating zero, so readers must limit the length themselves.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 3), 32), std::string(32, 'w'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 35)), "192.0.2.33");
  for (size_t i = 35 + 10; i < sizeof buf; i++) EXPECT_EQ(buf[i], 0) << i;
}

TEST_F(NetworkWatch, StatusRecordBeforeAnything) {
  uint8_t buf[NETWORK_STATUS_BUFFER_SIZE];
  std::memset(buf, 0x55, sizeof buf);
  fillNetworkStatus(buf);
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

}  // namespace
