/*
 * Tests the simulated wpa_supplicant itself, so that failures in the network tests can be blamed
 * on the module. handle() plays the daemon's control socket, while control() scripts addresses,
 * refusals and odd replies that later handle() calls then show.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/wpa/sim_wpa_supplicant.h"

namespace {

TEST(SimWpa, RequestReplies) {
  qxsim::SimWpaSupplicant d;
  // The steps share one daemon and depend on their order: entry 0 must be added before it is
  // named, and the second removal fails because the first one succeeded.
  const std::pair<const char*, const char*> steps[] = {
      {"PING", "PONG\n"},
      {"ADD_NETWORK", "0\n"},
      {"GET_NETWORK 0 ssid", "FAIL\n"},
      {"STATUS-NO_EVENTS", "wpa_state=COMPLETED\nssid=\n"},
      {"GET_NETWORK 0 ssid", "FAIL\n"},  // a status does not give the entry a name (found by fuzzing)
      {"SET_NETWORK 0 ssid \"my lab\"", "OK\n"},
      {"GET_NETWORK 0 ssid", "\"my lab\""},
      {"SET_NETWORK 7 ssid \"x\"", "FAIL\n"},
      {"SET_NETWORK 0 ssid", "FAIL\n"},
      {"LIST_NETWORKS", "network id / ssid / bssid / flags\n0\tmy lab\tany\t\n"},
      {"ENABLE_NETWORK 0", "OK\n"},
      {"REMOVE_NETWORK 0", "OK\n"},
      {"REMOVE_NETWORK 0", "FAIL\n"},
      {"SCAN", "UNKNOWN COMMAND\n"},
      {"", "UNKNOWN COMMAND\n"},
  };
  for (const auto& s : steps) EXPECT_EQ(d.handle(s.first), s.second) << s.first;
  // Refused, unknown and empty requests are logged too, so a test that counts requests sees
  // whatever was sent.
  EXPECT_EQ(d.requests().size(), sizeof steps / sizeof steps[0]);
}

TEST(SimWpa, ScriptedAddressesAndFaults) {
  qxsim::SimWpaSupplicant d;
  // Each status request uses up one item of the sequence, and "-" stands for a reply without an
  // address line.
  EXPECT_EQ(d.control("set ipseq 169.254.1.2 - 192.0.2.9", nullptr), "ok\n");
  EXPECT_NE(d.handle("STATUS").find("ip_address=169.254.1.2\n"), std::string::npos);
  EXPECT_EQ(d.handle("STATUS").find("ip_address="), std::string::npos);
  EXPECT_NE(d.handle("STATUS").find("ip_address=192.0.2.9\n"), std::string::npos);
  EXPECT_NE(d.handle("STATUS").find("ip_address=192.0.2.9\n"), std::string::npos);  // the last one stays
  EXPECT_EQ(d.control("fail ADD_NETWORK", nullptr), "ok\n");
  EXPECT_EQ(d.handle("ADD_NETWORK"), "FAIL\n");
  EXPECT_EQ(d.control("fail clear", nullptr), "ok\n");
  EXPECT_EQ(d.control("set addreply OK", nullptr), "ok\n");
  EXPECT_EQ(d.handle("ADD_NETWORK"), "OK\n");
  EXPECT_EQ(d.control("bogus", nullptr).rfind("error ", 0), 0u);
  EXPECT_EQ(d.control("set nothing x", nullptr).rfind("error ", 0), 0u);
  bool quit = false;
  // Quitting is reported through the pointer; the caller has to end its own loop.
  EXPECT_EQ(d.control("quit", &quit), "ok\n");
  EXPECT_TRUE(quit);
}

}  // namespace
