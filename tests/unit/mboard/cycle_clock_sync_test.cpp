// The cycle clock against the simulated board's command 17: the first status poll after
// a time reset was handed over moves the clock origin to when it went on air.
#include <gtest/gtest.h>

#include "mboard_fixture.h"
#include "router/us_cycle.h"

namespace {

class CycleClockSync : public MboardTest {
 protected:
  void SetUp() override {
    MboardTest::SetUp();
    us_cycle_init();
  }
  void TearDown() override {
    us_cycle_init();
    MboardTest::TearDown();
  }
  // Hands a time reset over (new-cycle flag) and asks the next poll for the sync point.
  void timeReset() {
    const uint8_t frame[1] = {0};
    ASSERT_TRUE(pi2m_cc1101_data_transmit(0, frame, 1, RTR_TXMODE_MASTER_RQ, RTA_BROADCAST, PI2M_TX_NEW_CYCLE));
    pi2m_recalc_time_reset_time_after_status();
  }
};

TEST_F(CycleClockSync, OriginIsTheBoardsTimeResetLessTheReadLead) {
  const double air = sim.radioAirTimeUs(1 + 5);  // the board counts the time reset from its end
  timeReset();
  clock.advance(0.25);
  sim.clearCaptures();
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_EQ(commandOrder(), (std::vector<uint8_t>{MBC_STATUS, MBC_TIMER_SYNC}));
  // The board measured 250000 us less the air time; the origin lies 100 us before that.
  EXPECT_NEAR(timer_sync_get(), 250100.0 - air, 1.0);
  clock.advance(0.01);
  EXPECT_NEAR(timer_sync_get(), 260100.0 - air, 1.0);

  // The next cycle: the poll keeps the length of the one that ended, then moves the origin.
  timeReset();
  clock.advance(0.1);
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_NEAR(fullTimeResetCycleTime_us, 360100.0 - air, 1.0);
  EXPECT_NEAR(timer_sync_get(), 100100.0 - air, 1.0);

  // Later polls leave the origin alone.
  clock.advance(0.05);
  ASSERT_TRUE(pi2m_poll_status());
  EXPECT_NEAR(timer_sync_get(), 150100.0 - air, 1.0);
}

TEST_F(CycleClockSync, TheStatusPollCarriesThePeriodInForce) {
  set_router_delay_between_time_reset_us(125000);
  pi2m_check_status_for_motherboard();
  sim.clearCaptures();
  ASSERT_TRUE(pi2m_poll_status());
  ASSERT_EQ(sim.requests().size(), 1u);
  const std::vector<uint8_t>& p = sim.requests()[0].payload;
  ASSERT_GE(p.size(), 7u);
  EXPECT_EQ(p[2] | (p[3] << 8) | (p[4] << 16) | (uint32_t(p[5]) << 24), 125000u);
}

}  // namespace
