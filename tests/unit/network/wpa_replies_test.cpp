/*
 * Hands literal reply texts to the parsers of wpa_helpers.h and compares their results, so no
 * wpa_supplicant has to run. The status and id parsers answer an unusable reply with -1, while the
 * list parser leaves out what it cannot read. The last test goes the other way, to the text shown
 * for an outgoing command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/net/wpa_helpers.h"

namespace {

TEST(WpaReplies, StatusValue) {
  struct Case {
    const char* reply;
    const char* field;
    size_t room;
    int result;
    const char* value;
  };
  const Case cases[] = {
      {"wpa_state=COMPLETED\nip_address=192.0.2.5\n", "ip_address", 30, 0, "192.0.2.5"},
      {"ip_address=192.0.2.5\nwpa_state=X\n", "ip_address", 30, 0, "192.0.2.5"},
      {"ip_address=192.0.2.5", "ip_address", 30, -1, ""},           // no line feed
      {"xip_address=1.2.3.4\n", "ip_address", 30, -1, ""},          // only at a line start
      {"ip_address_v6=::1\n", "ip_address", 30, -1, ""},
      {"ip_address=192.0.2.5\n", "ip_address", 9, -1, ""},          // no room
      {"ip_address=192.0.2.5\n", "ip_address", 10, 0, "192.0.2.5"},  // just fits
      {"ip_address=\n", "ip_address", 30, 0, ""},
      {"", "ip_address", 30, -1, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.room, 'Z');
    EXPECT_EQ(wpa_status_value(c.reply, c.field, out.data(), out.size()), c.result) << c.reply;
    if (c.result == 0) {
      EXPECT_STREQ(out.data(), c.value) << c.reply;
    }
  }
}

TEST(WpaReplies, NetworkId) {
  // One closing line feed is optional, but a second one, a sign or a letter spoils the reply;
  // 9999999999 would not fit a 32-bit int.
  const std::pair<const char*, int> cases[] = {
      {"0\n", 0}, {"17\n", 17}, {"5", 5}, {"", -1}, {"\n", -1}, {"FAIL\n", -1},
      {"3x\n", -1}, {"3\n\n", -1}, {"-1\n", -1}, {"999999999\n", 999999999}, {"9999999999\n", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(wpa_parse_network_id(c.first), c.second) << c.first;
}

TEST(WpaReplies, NetworkList) {
  EXPECT_EQ(wpa_parse_network_list("network id / ssid / bssid / flags\n0\tlab\tany\t[CURRENT]\n3\to\tany\t\n"),
            (std::vector<int>{0, 3}));
  EXPECT_EQ(wpa_parse_network_list("network id / ssid / bssid / flags\n"), std::vector<int>{});
  EXPECT_EQ(wpa_parse_network_list(""), std::vector<int>{});
  // Here "h" passes for the heading, the line with id x and the blank line are skipped, and 7
  // counts though no line feed ends it.
  EXPECT_EQ(wpa_parse_network_list("h\nx\tbad\n\n7\tok"), std::vector<int>{7});
}

TEST(WpaReplies, ShownCommandsNeverCarryAPassphrase) {
  const std::pair<const char*, const char*> cases[] = {
      {"SET_NETWORK 0 psk \"secret\"", "SET_NETWORK 0 psk"},
      {"SET_NETWORK 12 password \"a b\"", "SET_NETWORK 12 password"},
      {"SET_CRED 1 password pw", "SET_CRED 1 password"},
      {"SET_NETWORK 0 ssid \"lab\"", "SET_NETWORK 0 ssid \"lab\""},
      {"SET_NETWORK 0 psk", "SET_NETWORK 0 psk"},
      {"ADD_NETWORK", "ADD_NETWORK"},
  };
  for (const auto& c : cases) EXPECT_EQ(wpa_command_shown(c.first), c.second);
}

}  // namespace
