// Multi-modem replies: their head against the received size, network entry and the
// modems list.
#include <gtest/gtest.h>

#include "unit/ultonet/ulto_net_fixture.h"

TEST_F(UltoNetTest, RepliesWhoseHeadDoesNotFitAreRefusedWithALine) {
  struct Case {
    const char* hex;
    const char* line;
  };
  const Case cases[] = {
      {"", "Bad multi-modem reply: size 0 \r\n"},
      {"33 00", "Bad multi-modem reply: size 2 \r\n"},
      // A list naming 9 payload bytes of which 8 came: this modem's id sits in the missing part.
      {"33 00 09 00 00 00 01 02 03 04 11", "Bad multi-modem reply: size 11 \r\n"},
  };
  for (const Case& c : cases) {
    const Bytes r = hexBytes(c.hex);
    EXPECT_EQ(reply(r), c.line) << c.hex;
  }
  EXPECT_FALSE(modemInUltoNetwork());
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(UltoNetTest, TheBoardHandsItsMultiModemReplyToTheNetwork) {
  sim.injectMultiModemReply(multiModemReply(ULTO_CODE_NET_ENTRY, {}));
  const std::string out = console([] { pi2m_poll_status(); });
  EXPECT_NE(out.find("Ulto network enter confirmed \r"), std::string::npos) << out;
  EXPECT_TRUE(modemInUltoNetwork());
  EXPECT_EQ(ulto_my_modem_index(), -1);
}

TEST_F(UltoNetTest, EntryIsConfirmedOnceAndAListWithoutThisModemUnregistersIt) {
  EXPECT_EQ(reply(modemsList({{kOwnCpuId, 255}})), "Ulto network enter confirmed \r");
  EXPECT_EQ(reply(modemsList({{0x0A0B0C, 1}, {kOwnCpuId, 255}})), "");
  EXPECT_EQ(ulto_my_modem_index(), 1);
  EXPECT_EQ(reply(modemsList({{0x0A0B0C, 1}})), "Ulto network unregistered\r");
  EXPECT_FALSE(modemInUltoNetwork());
  EXPECT_EQ(ulto_my_modem_index(), -1);
  EXPECT_EQ(reply(modemsList({{0x0A0B0C, 1}})), "") << "not in the network: nothing to leave";
}

TEST_F(UltoNetTest, OnlyWholeEntriesBeforeTheTrailingByteCount) {
  // Payload of 8 bytes: one entry (bytes 3-6), byte 7 trailing. An id cut by the end is no entry.
  Bytes p = hexBytes("00 00 00 0C 0B 0A 01 00");
  EXPECT_EQ(ulto_modems_list_count(static_cast<uint8_t>(p.size())), 1);
  Bytes cut = hexBytes("00 00 00 0C 0B 0A 01 11 22 33");
  reply(multiModemReply(ULTO_CODE_MODEMS_LIST, cut));
  EXPECT_EQ(ulto_my_modem_index(), -1);
  for (uint8_t n : {0, 3, 4, 7}) EXPECT_EQ(ulto_modems_list_count(n), 0) << int(n);
  EXPECT_EQ(ulto_modems_list_count(12), 2);
}

TEST_F(UltoNetTest, OtherCodesAreIgnoredAndTheRetranslatedMessageOnlyLogged) {
  EXPECT_EQ(reply(multiModemReply(ULTO_CODE_RETRANSLATED, {1, 2, 3})), "Obsolete way of retranslated msg \r");
  EXPECT_EQ(reply(multiModemReply(ULTO_CODE_FILE_ACK, {1, 2, 3})), "");
  EXPECT_EQ(reply(multiModemReply(0x20, {})), "");
  EXPECT_FALSE(modemInUltoNetwork());
  EXPECT_TRUE(sim.requests().empty());
}
