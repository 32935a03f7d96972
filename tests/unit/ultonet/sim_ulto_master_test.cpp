// The simulated ulto master against the modem's own network code in-process: time
// resets to every board, replies collected, the live map fetched item by item and a file
// sent item by item, each waiting for its acknowledgement.
#include <gtest/gtest.h>

#include "sim/ulto/sim_ulto_master.h"
#include "unit/ultonet/ulto_net_fixture.h"

namespace {

// Couples a simulated master to two simulated boards, with the modem code under test running
// behind the first one only. The master queues frames on the boards, pollAll() lets the modem take
// them from its board, and the master's tick then collects what the modem sent back. Nothing polls
// the second board, so its queue simply counts what the master sent it. Time moves only when a
// test advances the clock.
class SimUltoMasterTest : public UltoNetTest {
 protected:
  void SetUp() override {
    UltoNetTest::SetUp();
    master.addModem(&sim, kOwnCpuId);
    master.addModem(&other, 0xA20002);
  }

  // Status polls until the board has nothing queued for the modem (at most n).
  int pollAll(int n = 200) {
    // Polling stops at an empty queue, at the first nonzero exit status or after n rounds, so a
    // board that keeps queueing can't hang the test.
    int status = 0;
    console([&] {
      for (int i = 0; i < n && sim.queuedItems() > 0 && status == 0; i++) {
        try {
          pi2m_poll_status();
        } catch (const ProgramEnded& e) {
          status = e.status;
        }
        // Ticks even after the program ended in this round, so the master still collects an
        // acknowledgement sent just before the exit.
        master.tick(qxsim::SimMotherboard::now());
      }
    });
    return status;
  }

  qxsim::SimMotherboard other;
  qxsim::SimUltoMaster master;
};

}  // namespace

TEST_F(SimUltoMasterTest, TheBlockReadsBackAsTheModemReadsIt) {
  qxsim::SimUltoTimeResetSpec s;
  s.counter = 9;
  s.interval_x100us = 0x012345;
  s.flags = 1;
  s.firstShiftMs = 700;
  s.shiftsMs = {10, 20, 30, 40};
  const qxsim::Bytes b = qxsim::simUltoTimeResetBlock(s);
  ASSERT_EQ(b.size(), 25u);
  UltoTimeReset tr;
  ulto_parse_time_reset(b.data(), &tr);
  EXPECT_EQ(tr.payloadSize, 18) << "head and the three shifts that fit";
  EXPECT_EQ(tr.counter, 9);
  EXPECT_EQ(tr.interval_x100us, 0x012345u);
  EXPECT_TRUE(ulto_tr_anybody_home(tr));
  EXPECT_EQ(ulto_tr_first_reply_shift(tr), 700);
  // Four shifts are summed but only three fit the block; the third stands in for the missing
  // fourth: 10 + 20 + 30 + 30 = 90, not 100.
  EXPECT_EQ(ulto_tr_shift_before(tr, 4), 10u + 20 + 30 + 30);
  s.payloadSizeOverride = 40;
  EXPECT_EQ(qxsim::simUltoTimeResetBlock(s)[0], 40);
}

TEST_F(SimUltoMasterTest, EveryBoardGetsTheTimeResetsAndTheAnybodyHomeEveryKth) {
  master.setInterval(1500);
  master.setAnybodyHomeEvery(3);
  master.start(true);
  for (int i = 0; i < 6; i++) {
    master.tick(qxsim::SimMotherboard::now());
    // The interval of 1500 units of 100 µs is 0.15 s, so each pass of the loop makes exactly one
    // time reset due.
    clock_.advance(0.15);
  }
  master.start(false);
  EXPECT_EQ(master.timeResets(), 6u);
  EXPECT_EQ(other.queuedItems(), 6u);
  pollAll();
  const std::vector<qxsim::SimUltoReply> ah = master.repliesOf(0, MBC_ULTO_AH_REPLY);
  ASSERT_EQ(ah.size(), 2u) << "time resets 0 and 3 ask who is there";
  EXPECT_EQ(ah[0].data, hexBytes("FF E9 03 00 00 00 00 00"));
}

TEST_F(SimUltoMasterTest, AListedModemRepliesWithTelemetryInItsSlot) {
  // This modem is listed second, so its slot is the first shift plus one carried shift: 100 + 25 =
  // 125.
  master.sendModemsList({{0xA20002, 255}, {kOwnCpuId, 255}});
  pollAll();
  ASSERT_TRUE(modemInUltoNetwork());
  master.setFirstShift(100);
  master.setShifts({25, 50});
  master.issueTimeReset(qxsim::SimMotherboard::now());
  pollAll();
  const std::vector<qxsim::SimUltoReply> t = master.repliesOf(0, MBC_MM_TELEMETRY);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].data[0], ULTO_TELEMETRY_SIMPLE_MODEM);
  EXPECT_EQ(t[0].data[1] | t[0].data[2] << 8, 125);
}

TEST_F(SimUltoMasterTest, TheLiveMapIsFetchedWhole) {
  twoBeaconLiveMap();
  const qxsim::Bytes live = liveMapItems(6);
  ASSERT_GT(live.size(), 100u) << "two items at least";
  master.fetchLiveMap(0, 6, qxsim::SimMotherboard::now());
  pollAll();
  ASSERT_TRUE(master.fetchDone(0));
  EXPECT_EQ(master.fetched(0), live);
  // Rounds up to whole items of 100 bytes: 101 bytes give (101 + 99) / 100 = 2 replies.
  EXPECT_EQ(master.repliesOf(0, MBC_MM_GENERIC).size(), (live.size() + 99) / 100);
}

TEST_F(SimUltoMasterTest, AFileGoesItemByItemAndALostItemIsSentAgain) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  twoBeaconLiveMap();
  const qxsim::Bytes file = liveMapItems(4);
  // Enters with map id 4 already set, so the exit status seen later comes from the file and not
  // from a changed id in the list.
  enterAsThird(4);
  master.loseItems(1);
  master.sendFile(0, ULTO_FILE_ONE_MAP, file, qxsim::SimMotherboard::now());
  EXPECT_EQ(pollAll(), 0) << "the first item was lost: nothing arrived";
  // Lets enough time pass for the master to give up on the lost item; the next tick sends it
  // again.
  clock_.advance(0.6);
  master.tick(qxsim::SimMotherboard::now());
  EXPECT_EQ(pollAll(), ULTO_EXIT_ONE_MAP);
  size_t acked = 0, total = 0, resent = 0;
  master.sendProgress(0, &acked, &total, &resent);
  EXPECT_EQ(total, (file.size() + 99) / 100);
  EXPECT_EQ(acked, total);
  EXPECT_EQ(resent, 1u);
}

TEST_F(SimUltoMasterTest, ControlLinesDriveTheMaster) {
  bool quit = false;
  EXPECT_EQ(master.control("ulto modems", &quit), "0 0x332211\n1 0xA20002\nok\n");
  EXPECT_EQ(master.control("ulto list 0x332211:7", &quit), "ok\n");
  EXPECT_EQ(other.queuedItems(), 1u);
  EXPECT_EQ(master.control("ulto raw 1 3300", &quit), "ok\n");
  EXPECT_EQ(master.control("ulto raw 5 3300", &quit), "error bad modem\n");
  // No fetch was started for modem 1, so there is no result to hand out.
  EXPECT_EQ(master.control("ulto fetched 1", &quit), "error pending\n");
  EXPECT_EQ(master.control("board 1 status", &quit).substr(0, 3) == "err", false);
  EXPECT_EQ(master.control("ulto list 12", &quit), "error bad entry\n");
  EXPECT_EQ(master.control("quit", &quit), "ok\n");
  EXPECT_TRUE(quit);
}
