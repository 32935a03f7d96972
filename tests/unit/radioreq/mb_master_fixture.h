// The request senders in-process against the simulated motherboard (and, when a test
// attaches it, the radio world): the router starts with the modem only, the request
// layer and the sender state start empty, and the board's captures show what went out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../mboard/mboard_fixture.h"
#include "../requests/dev_com_fixture.h"
#include "protocols/mb_master.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/router_dev_com_state.h"
#include "sim/radio/sim_radio_world.h"

class MbMasterTest : public DevComFixture {
 protected:
  void SetUp() override {
    DevComFixture::SetUp();
    attachInProcessBoard(sim, clock_);
    mb_master_init();
    general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
  }
  void TearDown() override {
    general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
    mb_master_init();
    detachInProcessBoard();
    DevComFixture::TearDown();
  }

  // Main-loop radio steps a millisecond apart: the status poll, then the driver.
  void passes(int n) {
    for (int i = 0; i < n; i++) {
      clock_.advance(0.001);
      if (pi2m_poll_status()) router_dev_com_send_needed_radio_request();
    }
  }

  // The cycle's next time reset is an hour away, as right after one of a slow cycle: the
  // passes of a test that looks at request dispatch then carry requests only, and no
  // time-reset exchange holds the next request back.
  void holdTimeResets() { devComState().timeResetRetrySec = clock_.now() + 3600.0; }

  // The one radio frame the board took since the last look (fails the test otherwise).
  qxsim::SimRadioTx onlyTx() {
    const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
    sim.clearCaptures();
    EXPECT_EQ(tx.size(), 1u);
    return tx.empty() ? qxsim::SimRadioTx() : tx.back();
  }

  // The frames the board took that were device requests: what the free slot broadcasts
  // before each time reset of the cycle (messages and the devices list) is left out.
  std::vector<qxsim::SimRadioTx> requestTx() const {
    std::vector<qxsim::SimRadioTx> out;
    for (const qxsim::SimRadioTx& tx : sim.radioTx()) {
      const bool message = !tx.data.empty() && tx.data[0] == MBF_BROADCAST_MESSAGE;
      const bool list = tx.data.size() > 2 && tx.data[0] == MBF_WRITE && (tx.data[1] | tx.data[2] << 8) == MBR_DEVICES_LIST;
      if (!message && !list) out.push_back(tx);
    }
    return out;
  }

  // Makes the board refuse the next transmit command with an error answer.
  void refuseNext(uint8_t cmd) { sim.setFault(cmd, {qxsim::SimFaultKind::ErrorAnswer, 4, 1}); }

  template <typename Fn>
  std::string console(Fn fn) {
    return consoleOf(fn);
  }

  qxsim::SimMotherboard sim;
};

// The same with the radio world behind the board for the whole test.
class MbMasterWorldTest : public MbMasterTest {
 protected:
  void SetUp() override {
    MbMasterTest::SetUp();
    sim.setWorld(&world);
  }
  void TearDown() override {
    sim.setWorld(nullptr);
    MbMasterTest::TearDown();
  }

  qxsim::SimRadioWorld world;
};

