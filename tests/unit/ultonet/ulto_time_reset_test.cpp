// Ulto time resets: the anybody-home reply, the telemetry reply in this modem's slot
// and the positions queued for it.
#include <gtest/gtest.h>

#include "unit/ultonet/ulto_net_fixture.h"

namespace {

// The telemetry head takes 4 bytes and the simple-modem part 11, so an id-4 frame with no
// positions is 15 bytes long.
constexpr size_t kSimpleFrame = ULTO_TELEMETRY_HEAD_SIZE + ULTO_SIMPLE_MODEM_SIZE;

// The reply shift sits in bytes 1 and 2, low byte first: 33 01 gives 0x0133, which is 307. The
// telemetry must hold at least three bytes.
uint16_t shiftOf(const Bytes& telemetry) { return static_cast<uint16_t>(telemetry[1] | telemetry[2] << 8); }

}  // namespace

TEST_F(UltoNetTest, AnybodyHomeFromTheBoardGetsTheReplyWithMapIdAndLocalPeriod) {
  set_map_id_in_ulto_map(3, false);
  // The block's fields are flags, first shift, further shifts, payload size, count and interval.
  // The flags come back in the log as P[0], so the anybody-home flag reads there as 1.
  sim.injectUltoTimeReset(timeResetBlock({ULTO_TR_FLAG_ANYBODY_HOME, 0, {}, 19, 5, 1500}));
  const std::string out = console([] { pi2m_poll_status(); });
  EXPECT_NE(out.find("Ulto TR: Cnt= 5, Mode= 0, Interval= 1500, PL=19, P[0]=1 \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Ulto AH reply \r"), std::string::npos) << out;
  ASSERT_EQ(sentSized(MBC_ULTO_AH_REPLY).size(), 1u);
  // Byte 0 is the map id set at the top, and E9 03 is 1001 with the low byte first.
  EXPECT_EQ(sentSized(MBC_ULTO_AH_REPLY)[0], hexBytes("03 E9 03 00 00 00 00 00"));
  EXPECT_TRUE(ulto_time_reset_active());
  // The interval travels in units of 100 us: 1500 in the block gives 150000 us.
  EXPECT_EQ(ulto_time_reset_interval_us(), 150000u);
}

TEST_F(UltoNetTest, NoAnybodyHomeReplyWithoutALocalPeriod) {
  // A zero period suppresses the reply altogether, so both the console and the radio side must
  // stay silent.
  set_router_delay_between_time_reset_us(0);
  EXPECT_EQ(timeReset({ULTO_TR_FLAG_ANYBODY_HOME}).find("Ulto AH reply"), std::string::npos);
  EXPECT_TRUE(sim.requestsOf(MBC_ULTO_AH_REPLY).empty());
}

TEST_F(UltoNetTest, InTheNetworkAnAnybodyHomeGetsNothingAndThePositionsWait) {
  enterAsThird();
  ulto_tr_process_nimbet_pos(9, 1000, 1, 2, 3, 0);
  // Entering the network sends requests of its own. They are dropped here so that the empty check
  // below speaks for the time reset alone.
  sim.clearCaptures();
  const std::string out = timeReset({ULTO_TR_FLAG_ANYBODY_HOME, 5, {10, 20}});
  EXPECT_EQ(out.find("Ulto AH reply"), std::string::npos);
  EXPECT_TRUE(sim.requests().empty());
  // An anybody-home reset is no reply slot, even for a listed modem, so the queued position must
  // survive it and wait for a normal reset.
  EXPECT_EQ(ulto_queued_positions(), 1);
}

TEST_F(UltoNetTest, OutsideTheNetworkANormalTimeResetGetsNothing) {
  timeReset({0, 5, {10, 20}});
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(UltoNetTest, TheThirdListedModemRepliesAfterTheFirstTwoShifts) {
  loadIni(kSampleIni);  // map 2
  set_map_id_in_ulto_map(2, false);
  // This modem's id is the third entry, which makes its index 2.
  const std::string joined = reply(modemsList({{0x0A0B0C, 1}, {0x0D0E0F, 1}, {kOwnCpuId, 2}}));
  EXPECT_EQ(joined, "Ulto network enter confirmed \r");
  EXPECT_EQ(ulto_my_modem_index(), 2);
  ASSERT_TRUE(modemInUltoNetwork());
  sim.clearCaptures();
  // The slot is the first shift plus the two belonging to the earlier modems: 7 + 100 + 200 = 307.
  // The 400 would count from the fourth modem on.
  timeReset({0, 7, {100, 200, 400}});
  const std::vector<Bytes> sent = sentSized(MBC_MM_TELEMETRY);
  ASSERT_EQ(sent.size(), 1u) << "nothing queued: the id-4 frame alone";
  const UltoMapMap* map = ultoMap.mapsList.find(2);
  ASSERT_NE(map, nullptr);
  // After the 4-byte head come three bytes of modem id, the reported map id 2, that map's checksum
  // with the low byte first, and the number of maps in the store.
  Bytes expected = {ULTO_TELEMETRY_SIMPLE_MODEM, 307 & 0xFF, 307 >> 8, 0, 0x11, 0x22, 0x33, 2,
                    uint8_t(map->checksum), uint8_t(map->checksum >> 8), 1, 0, 0, 0, 0};
  EXPECT_EQ(sent[0], expected);
  EXPECT_EQ(sent[0].size(), kSimpleFrame);
}

TEST_F(UltoNetTest, ReplyShiftsPerListPlace) {
  // Modems past the three carried shifts take the third one again; the sum wraps at 16 bits.
  struct Case {
    int place;
    std::vector<uint16_t> shifts;
    uint16_t first;
    uint16_t expected;
  };
  // Place 4 gets 5 + 10 + 20 + 30 + 30 = 95, and place 5 adds another 30. Two shifts of 40000 make
  // 80000, which leaves 14464 after subtracting 65536. Shifts that are not given count as zero, so
  // the last case stays at 9.
  const Case cases[] = {
      {0, {10, 20, 30}, 5, 5},    {1, {10, 20, 30}, 5, 15},         {3, {10, 20, 30}, 5, 65},
      {4, {10, 20, 30}, 5, 95},   {5, {10, 20, 30}, 5, 125},        {2, {40000, 40000}, 0, 14464},
      {2, {}, 9, 9},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh network state, or the place taken from the previous list would carry
    // over.
    ulto_network_init();
    Bytes list(3, 0);
    for (int i = 0; i <= c.place; i++) {
      // Each entry is a 3-byte id and a map byte. The fillers count up from 0x100, so this modem's
      // own id stands at the wanted place, the last one.
      list += le24(i == c.place ? kOwnCpuId : 0x100 + i);
      list.push_back(255);
    }
    list.push_back(0);
    reply(multiModemReply(ULTO_CODE_MODEMS_LIST, list));
    ASSERT_EQ(ulto_my_modem_index(), c.place);
    sim.clearCaptures();
    timeReset({0, c.first, c.shifts});
    ASSERT_EQ(sentSized(MBC_MM_TELEMETRY).size(), 1u) << c.place;
    EXPECT_EQ(shiftOf(sentSized(MBC_MM_TELEMETRY)[0]), c.expected) << "place " << c.place;
  }
}

TEST_F(UltoNetTest, APayloadSizeAboveTheCarriedBytesIsLoggedButOnlyTheBlockIsRead) {
  enterAsThird();
  sim.clearCaptures();
  // The block alone on the heap: a copy of the named 255 bytes would read past it.
  const Bytes block = timeResetBlock({0, 1, {2, 3, 4}, 255});
  const std::string out = console([&] { ulto_time_reset_process(block.data()); });
  EXPECT_NE(out.find("PL=255, P[0]=0 \r\n"), std::string::npos) << out;
  ASSERT_EQ(sentSized(MBC_MM_TELEMETRY).size(), 1u);
  // As the third modem it adds the first two shifts to the first value, giving 6; the 4 stays
  // unused.
  EXPECT_EQ(shiftOf(sentSized(MBC_MM_TELEMETRY)[0]), 1 + 2 + 3);
}

TEST_F(UltoNetTest, TwentyPositionsGoOutAsSevenSevenAndSix) {
  enterAsThird();
  for (uint8_t i = 0; i < 20; i++)
    ulto_tr_process_nimbet_pos(static_cast<uint8_t>(40 + i), 0x0102030405060708LL + i, -1000 - i, 2000 + i, 30 + i,
                               static_cast<uint8_t>(i));
  sim.clearCaptures();
  timeReset({0, 50, {1, 2, 3}});
  const std::vector<Bytes> sent = sentSized(MBC_MM_TELEMETRY);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0][0], ULTO_TELEMETRY_SIMPLE_MODEM);
  // A position record takes 24 bytes after the 4-byte head: 4 + 7 x 24 = 172, and 4 + 6 x 24 =
  // 148.
  const size_t sizes[] = {172, 172, 148};
  int record = 0;
  for (int f = 0; f < 3; f++) {
    const Bytes& frame = sent[1 + f];
    ASSERT_EQ(frame.size(), sizes[f]);
    EXPECT_EQ(frame[0], ULTO_TELEMETRY_NIMBET_POS);
    // Every position frame carries the same shift as the telemetry of its slot, 50 + 1 + 2.
    EXPECT_EQ(shiftOf(frame), 53);
    // The record number runs on across the frames, so this also proves that positions leave in the
    // order they were queued.
    for (size_t at = 4; at < frame.size(); at += 24, record++) {
      Bytes want(24, 0);
      ulto_put_nimbet_pos(want.data(), {uint8_t(40 + record), 0x0102030405060708LL + record, -1000 - record,
                                        2000 + record, 30 + record, uint8_t(record)});
      EXPECT_EQ(Bytes(frame.begin() + at, frame.begin() + at + 24), want) << record;
    }
  }
  EXPECT_EQ(record, 20);
  EXPECT_EQ(ulto_queued_positions(), 0);
}

TEST_F(UltoNetTest, APositionRecordIsLittleEndianWithItsFlags) {
  // The 0xEE filling shows that all 24 bytes are written, including the two zero bytes at the end.
  Bytes rec(24, 0xEE);
  ulto_put_nimbet_pos(rec.data(), {7, -2, 0x01020304, -1, 5, 0x81});
  EXPECT_EQ(rec, hexBytes("07 FE FF FF FF FF FF FF FF 04 03 02 01 FF FF FF FF 05 00 00 00 81 00 00"));
}

TEST_F(UltoNetTest, TheQueueHoldsAHundredAndTwentyEightAndStaysFullWhileNotListed) {
  reply(multiModemReply(ULTO_CODE_NET_ENTRY, {}));  // entered, but in no list
  // The last two calls find the queue full and leave the count at 128.
  for (int i = 0; i < 130; i++) ulto_tr_process_nimbet_pos(1, i, 0, 0, 0, 0);
  EXPECT_EQ(ulto_queued_positions(), 128);
  sim.clearCaptures();
  timeReset({0, 1, {1}});
  EXPECT_TRUE(sim.requests().empty()) << "no place in a list: no telemetry";
  EXPECT_EQ(ulto_queued_positions(), 128);
}

TEST_F(UltoNetTest, TheReportedMapGoesRoundTheStore) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n[map 6]\n[submap 2]\nMap_ID = 6\n");
  ASSERT_EQ(ultoMap.mapsList.count(), 2);
  enterAsThird();
  std::vector<int> reported;
  for (int i = 0; i < 3; i++) {
    sim.clearCaptures();
    timeReset({0, 0, {}});
    ASSERT_EQ(sentSized(MBC_MM_TELEMETRY).size(), 1u);
    // Byte 7, the fourth after the head, is the map id. It moves on with every reply and starts
    // over after the last map, so two maps give 4, 6, 4.
    reported.push_back(sentSized(MBC_MM_TELEMETRY)[0][4 + 3]);
    EXPECT_EQ(sentSized(MBC_MM_TELEMETRY)[0][4 + 6], 2) << "maps in the store";
  }
  EXPECT_EQ(reported, (std::vector<int>{4, 6, 4}));
}

TEST_F(UltoNetTest, AnEmptyStoreReportsMapNone) {
  enterAsThird();
  sim.clearCaptures();
  timeReset({0, 0, {}});
  ASSERT_EQ(sentSized(MBC_MM_TELEMETRY).size(), 1u);
  const Bytes f = sentSized(MBC_MM_TELEMETRY)[0];
  // With no map the id byte is FF, and the checksum and the map count are zero.
  EXPECT_EQ(Bytes(f.begin() + 7, f.begin() + 11), hexBytes("FF 00 00 00"));
}
