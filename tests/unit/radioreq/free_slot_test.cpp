// The free radio slot: the devices list every 5 s, else the 16-slot pattern.
#include <string>

#include "main/localtime.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class FreeSlotTest : public MbMasterTest {
 protected:
  // What one slot put on air, as short names, the start message left out.
  std::string slot() {
    sim.clearCaptures();
    pi2m_cc1101FreeSlotMessageTransmit();
    std::string out;
    for (const qxsim::SimRequest& r : sim.requests()) {
      // Command 12 reads as A, and a command 16 packet whose third payload byte is 101 reads as W.
      // One slot can give both, hence WA.
      if (r.cmd == 12) out += "A";
      if (r.cmd == 16 && r.payload.size() > 2 && r.payload[2] == 101) out += "W";
      if (r.cmd != 11 || r.payload.size() < 4) continue;
      const uint8_t function = r.payload[2];
      if (function == 16) out += "L";
      if (function == 103 && r.payload[3] == 4) out += "T";
      // Counted apart instead of named: these go out only in the first 10 s after the start, so in
      // the string they would make the pattern depend on the clock.
      if (function == 103 && r.payload[3] == 1) startMessages++;
    }
    return out.empty() ? "-" : out;
  }
  int startMessages = 0;
};

TEST_F(FreeSlotTest, SixteenSlotPattern) {
  add(5, 22, amActiveLost);
  EXPECT_EQ(slot(), "L") << "the devices list comes first";
  std::string pattern;
  // Sixteen steps of 0.01 s take 0.16 s, so the 5 s list cannot fall into the pattern.
  for (int i = 0; i < 16; i++) {
    pattern += slot() + " ";
    clock_.advance(0.01);
  }
  EXPECT_EQ(pattern, "WA A WA A WA A WA A WA A WA A WA A - T ");
  // Sixteen slots after the list bring the count back to 0, so the list slot used up no place in
  // the pattern.
  EXPECT_EQ(pi2m_free_slot_count(), 0);
  EXPECT_EQ(startMessages, getTimeFromStart() < 10.0 ? 14 : 0);
  clock_.advance(5.0);
  EXPECT_EQ(slot(), "L") << "5 s later the list again";
}

TEST_F(FreeSlotTest, TheFirmwareUpdatingMessage) {
  pi2m_cc1101FwUpdatingMessageTransmit();
  const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0].address, 0);
  EXPECT_EQ(tx[0].data, hexBytes("67 02 00"));
}

}  // namespace
