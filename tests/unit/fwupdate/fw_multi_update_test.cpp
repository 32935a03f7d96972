// The multi-device update: the host's commands, the status frame, packet pacing on the
// fake clock, the status rounds and the update numbers.
#include "fw_multi_fixture.h"

namespace {

// Hardware type of the devices being updated; 23 counts as the same product and 30 does not.
constexpr uint8_t kType = 22;

// 1000 packets at 256 to a block need three full blocks and a partial fourth. The block count in
// bytes 8 and 9 and the block size in bytes 10 and 11 are sent low byte first, so 0x00, 0x01 is
// 256.
TEST_F(FwMultiTest, AThousandPacketsMakeFourBlocksOfTwoHundredFiftySix) {
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  const std::vector<uint8_t> f = status();
  EXPECT_EQ(f[8], 4);
  EXPECT_EQ(f[9], 0);
  EXPECT_EQ(f[10], 0x00);
  EXPECT_EQ(f[11], 0x01);
  EXPECT_EQ(f[76], fwumUploading);
  EXPECT_EQ(f[77], 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], 0) << i;
  for (size_t i = 78; i < f.size(); ++i) EXPECT_EQ(f[i], 0) << i;  // no device takes part
}

// The status of address a sits in byte 12 + a / 4, shifted left by 2 * (a % 4). Address 5 with
// status 2 gives byte 13 and 2 << 2 = 0x08; address 254 with status 3 gives byte 75 and 3 << 4 =
// 0x30.
TEST_F(FwMultiTest, EachListedDeviceHasTwoStatusBitsAtItsAddress) {
  struct Case {
    uint8_t address, status;
    size_t byte;
    uint8_t value;
  } cases[] = {{5, 2, 13, 0x08}, {1, 1, 12, 0x04}, {4, 3, 13, 0x03}, {254, 3, 75, 0x30}, {7, 2, 13, 0x80}};
  // The init comes before any device is added, so it marks none and each case sets its status
  // alone.
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  for (const Case& c : cases) {
    Device* dev = add(c.address, kType);
    dev->transmitPacketsStatus = c.status;
    EXPECT_EQ(status()[c.byte] & c.value, c.value) << int(c.address);
    // Addresses 4, 5 and 7 share byte 13, so a status left behind would spoil the next case.
    dev->transmitPacketsStatus = 0;
    EXPECT_EQ(status()[c.byte], 0) << int(c.address);
  }
}

// Byte 78 + b is the share of taking-part devices whose mask has bit b. Two of three give 66, one
// of three gives 33. With none taking part the result is 0, not a division by zero. In the last
// case the third device has block 1 but doesn't take part, so the share is one of two, 50.
TEST_F(FwMultiTest, BlockPercentsCountTheTakingPartDevicesRoundedDown) {
  struct Case {
    uint32_t masks[3];
    uint8_t taking;  // how many of the three take part
    uint8_t block0, block1;
  } cases[] = {{{1, 1, 0}, 3, 66, 0}, {{1, 1, 1}, 3, 100, 0}, {{3, 1, 1}, 3, 100, 33}, {{1, 1, 1}, 0, 0, 0},
               {{0, 2, 2}, 2, 0, 50}};
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  Device* devs[3] = {add(3, kType), add(4, kType), add(8, kType)};
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      devs[i]->transmitPacketBlocksMask = c.masks[i];
      devs[i]->transmitPacketsStatus = i < c.taking ? 1 : 0;
    }
    const std::vector<uint8_t> f = status();
    EXPECT_EQ(f[78], c.block0) << int(c.taking) << " " << c.masks[0];
    EXPECT_EQ(f[79], c.block1) << int(c.taking) << " " << c.masks[0];
    EXPECT_EQ(f[82], 0) << "only the image's four blocks";
  }
}

// An init gives status 1 to the devices that are visible, of the same product and of the wanted
// usecase. Each of the three unmarked devices fails exactly one of these conditions, so a dropped
// check shows up by itself.
TEST_F(FwMultiTest, AnInitMarksTheVisibleDevicesOfTheProduct) {
  Device* same = add(5, kType);
  Device* mobileVariant = add(6, 23);  // a mobile of the same product
  Device* other = add(7, 30);
  Device* lost = add(9, kType, amActiveLost);
  Device* otherUsecase = add(10, kType);
  otherUsecase->version.usecase = 4;
  same->version.usecase = 2;
  mobileVariant->version.usecase = 2;
  ASSERT_EQ(init(kType, 300, 2, 255), fwc_Ok);
  EXPECT_EQ(same->transmitPacketsStatus, 1);
  EXPECT_EQ(mobileVariant->transmitPacketsStatus, 1);
  EXPECT_EQ(other->transmitPacketsStatus, 0);
  EXPECT_EQ(lost->transmitPacketsStatus, 0);
  EXPECT_EQ(otherUsecase->transmitPacketsStatus, 0);
  const FwUpdateMultiView v = fw_update_multi_view();
  EXPECT_EQ(v.fwDeviceUsecase, 2);
  EXPECT_EQ(v.fwDeviceOptions, 255);
  // Without the mark 25 usecase and options are any.
  ASSERT_EQ(cmd(fwcmdInit, [] {
              Data d = initData(kType, 300);
              d[4] = 4;
              d[5] = 0;
              return d;
            }()),
            fwc_Ok);
  EXPECT_EQ(fw_update_multi_view().fwDeviceUsecase, 255);
  EXPECT_EQ(otherUsecase->transmitPacketsStatus, 1);
  EXPECT_TRUE(fw_remote_update_executing());
}

TEST_F(FwMultiTest, APacketGoesOutThreeTimesAsTheBroadcastOfItsFields) {
  // The first init after the fixture's reset has number 0, so the fifth has number 4.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(init(kType, 1000), fwc_Ok);  // update number 4
  sim.clearCaptures();
  ASSERT_EQ(packet(300, 0x40), fwc_Ok);
  // After the command byte come the type 0x16 (22), the update number 4, the packet index 300 as
  // 2C 01 and the packet count 1000 as E8 03, low bytes first.
  std::vector<uint8_t> expected = hexBytes("76 16 04 2C 01 E8 03");
  for (int i = 0; i < FW_PACKET_DATA; ++i) expected.push_back(static_cast<uint8_t>(0x40 + i));
  expected.push_back(0xFF);
  expected.push_back(0xFF);
  const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
  ASSERT_EQ(tx.size(), 3u);
  for (const qxsim::SimRadioTx& t : tx) {
    EXPECT_EQ(t.address, 0);
    EXPECT_EQ(t.data, expected);
  }
}

// The three copies of a packet are 2 ms apart. The next packet follows 5 ms after the last copy,
// or 30 ms after packet 0 and after the last packet of each 64 (63 and 127). Sending 130 packets
// reaches just past the second such pause. The pauses advance the fake clock through the sleep
// hook, so the times are repeatable.
TEST_F(FwMultiTest, PacketsArePacedOnTheClock) {
  ASSERT_EQ(init(kType, 200), fwc_Ok);
  sim.clearCaptures();
  for (uint16_t i = 0; i < 130; ++i) ASSERT_EQ(packet(i), fwc_Ok) << i;
  const std::vector<qxsim::SimRadioTx> tx = sim.radioTx();
  ASSERT_EQ(tx.size(), 130u * 3u);
  for (uint16_t i = 0; i < 130; ++i) {
    const double first = tx[3 * i].time;
    EXPECT_NEAR(tx[3 * i + 1].time - first, 0.002, 0.0003) << i;
    EXPECT_NEAR(tx[3 * i + 2].time - first, 0.004, 0.0003) << i;
    // The last packet has no successor to measure a gap to.
    if (i == 129) break;
    const double gap = tx[3 * i + 3].time - tx[3 * i + 2].time;
    const bool longGap = i == 0 || i == 63 || i == 127;
    EXPECT_NEAR(gap, longGap ? 0.030 : 0.005, 0.0003) << i;
  }
}

TEST_F(FwMultiTest, EachPacketRestartsTheBusyWindow) {
  ASSERT_EQ(init(kType, 10), fwc_Ok);
  clock_.advance(2.9);
  ASSERT_EQ(packet(1), fwc_Ok);
  clock_.advance(2.9);
  // By now 5.8 s have passed since the init, so only the packet's restart of the 3 s window can
  // keep it open.
  EXPECT_TRUE(fw_remote_update_executing());
  clock_.advance(0.2);
  EXPECT_FALSE(fw_remote_update_executing());
}

TEST_F(FwMultiTest, CommandsOutsideTheImageOrItsOrderAreRefused) {
  EXPECT_EQ(packet(0), fwc_Refused) << "no init yet";
  EXPECT_EQ(endOfPackets(), fwc_Refused) << "no init yet";
  EXPECT_EQ(sim.radioTx().size(), 0u);
  ASSERT_EQ(init(kType, 10), fwc_Ok);
  sim.clearCaptures();
  // Indexes start at 0, so 10 is the first one outside an image of 10 packets.
  EXPECT_EQ(packet(10), fwc_Refused);
  EXPECT_EQ(packet(0xFFFF), fwc_Refused);
  const Data p = packetData(1, 0);
  // The index takes bytes 33 and 34, so a length of 34 cuts off its high byte.
  EXPECT_EQ(fw_update_multi_cmd(fwcmdPacket, p.data(), 34), fwc_Refused) << "index not carried";
  // Two bytes hold the type and only half of the packet count.
  EXPECT_EQ(fw_update_multi_cmd(fwcmdInit, p.data(), 2), fwc_Refused);
  EXPECT_EQ(cmd(0, p), fwc_Refused);
  EXPECT_EQ(cmd(4, p), fwc_Refused);
  EXPECT_EQ(sim.radioTx().size(), 0u);
  // The refused commands leave the running update as the accepted init set it up.
  EXPECT_EQ(state(), fwumUploading);
  EXPECT_EQ(fw_update_multi_view().numPackets, 10);
}

TEST_F(FwMultiTest, AnImageOfMoreBlocksThanAMaskHoldsIsRefusedAndChangesNothing) {
  add(5, kType);
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  const FwUpdateMultiView before = fw_update_multi_view();
  // An accepted init would set this back to 1, so the 2 shows whether a refused one touched the
  // devices.
  router.findDevice(5)->transmitPacketsStatus = 2;
  // A device's mask has 32 bits, one for each block of 256 packets, so 8192 packets is the limit
  // and 8193 would need a 33rd block.
  EXPECT_EQ(init(kType, 8193), fwc_Refused);
  EXPECT_EQ(init(kType, 0xFFFF), fwc_Refused);
  const FwUpdateMultiView after = fw_update_multi_view();
  EXPECT_EQ(after.numPackets, before.numPackets);
  EXPECT_EQ(after.fwUpdateNumber, before.fwUpdateNumber);
  EXPECT_EQ(after.fwupdState, before.fwupdState);
  EXPECT_EQ(router.findDevice(5)->transmitPacketsStatus, 2);
  ASSERT_EQ(init(kType, FW_PACKETS_MAX), fwc_Ok);
  EXPECT_EQ(status()[8], 32);
  // Just one step up: the two refused inits used no number.
  EXPECT_EQ(fw_update_multi_view().fwUpdateNumber, before.fwUpdateNumber + 1);
}

// The 256th init is the first to reuse a number, so 255 is never given to an update.
TEST_F(FwMultiTest, UpdateNumbersRunFromZeroToTwoHundredFiftyFourThenStartAgain) {
  for (int n = 0; n < 255; ++n) {
    ASSERT_EQ(init(kType, 1), fwc_Ok);
    ASSERT_EQ(fw_update_multi_view().fwUpdateNumber, n);
  }
  ASSERT_EQ(init(kType, 1), fwc_Ok);
  EXPECT_EQ(fw_update_multi_view().fwUpdateNumber, 0);
  sim.clearCaptures();
  ASSERT_EQ(packet(0), fwc_Ok);
  ASSERT_FALSE(sim.radioTx().empty());
  EXPECT_EQ(sim.radioTx()[0].data[2], 0) << "the broadcast carries the number";
}

// ---- status rounds -----------------------------------------------------------------------

TEST_F(FwMultiTest, AFirstRoundClearsOldMasksAndAsksEveryTakingPartDevice) {
  Device* a = add(5, kType);
  Device* b = add(6, kType);
  Device* other = add(7, 30);
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  a->transmitPacketBlocksMask = 0xF;  // from an earlier update
  // Closing the busy window that the init opened proves that the end of packets opens it again.
  fw_remote_update_reset();
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  EXPECT_EQ(state(), fwumReadStatus);
  EXPECT_TRUE(fw_remote_update_executing());
  for (Device* d : {a, b}) {
    EXPECT_EQ(d->transmitPacketBlocksMask, 0u);
    // Status 3 marks a device that was asked and has not yet reported every block.
    EXPECT_EQ(d->transmitPacketsStatus, 3);
    EXPECT_TRUE(statusAsked(d));
  }
  EXPECT_FALSE(statusAsked(other));
  EXPECT_EQ(other->transmitPacketsStatus, 0);
}

TEST_F(FwMultiTest, ARoundEndsOnceNoVisibleDeviceOwesItsMask) {
  Device* a = add(5, kType);
  Device* b = add(6, kType);
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  // Four blocks make 0xF the complete mask. The answer only stores it; the 100 ms call is what
  // decides whether the round is over.
  answers(a, 0xF);
  fw_update_multi_passed_100ms();
  EXPECT_EQ(state(), fwumReadStatus) << "device 6 still owes its mask";
  answers(b, 0x7);
  fw_update_multi_passed_100ms();
  EXPECT_EQ(state(), fwumUploading);
  EXPECT_EQ(fw_update_multi_view().fwUpdateIteration, 1);
  const std::vector<uint8_t> f = status();
  // Byte 0 has the blocks that every taking-part device holds: 0xF & 0x7 = 0x07.
  EXPECT_EQ(f[0], 0x07);
  EXPECT_EQ(f[13], 2 << 2 | 3 << 4) << "5 has all blocks (2), 6 keeps the first round's mark (3)";
  EXPECT_EQ(f[78], 100);
  // Byte 81 is block 3, which only one of the two devices has.
  EXPECT_EQ(f[81], 50);
  // The next round asks only the device still lacking a block.
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  EXPECT_FALSE(statusAsked(a));
  EXPECT_TRUE(statusAsked(b));
  EXPECT_EQ(a->transmitPacketBlocksMask, 0xFu) << "kept after the first round";
  answers(b, 0xF);
  fw_update_multi_passed_100ms();
  EXPECT_EQ(state(), fwumFinishedOk);
  EXPECT_EQ(status()[0], 0x0F);
  EXPECT_EQ(b->transmitPacketsStatus, 2);
}

TEST_F(FwMultiTest, ADeviceThatIsLostNoLongerHoldsTheRound) {
  Device* a = add(5, kType);
  Device* silent = add(6, kType);
  ASSERT_EQ(init(kType, 300), fwc_Ok);
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  answers(a, 0x3);
  // Time alone doesn't end a round: a visible device that stays silent keeps it open.
  for (int i = 0; i < 5; ++i) fw_update_multi_passed_100ms();
  EXPECT_EQ(state(), fwumReadStatus);
  silent->activity_mode = amActiveLost;
  ASSERT_TRUE(statusAsked(silent));
  fw_update_multi_passed_100ms();
  EXPECT_EQ(state(), fwumFinishedOk) << "only visible devices count";
  EXPECT_FALSE(statusAsked(silent)) << "the ended round asks the lost device no more";
}

TEST_F(FwMultiTest, EightFailedRoundsEndFailed) {
  Device* a = add(5, kType);
  ASSERT_EQ(init(kType, 1000), fwc_Ok);
  // Mask 0x5 lacks blocks 1 and 3, so each round fails. The first seven return to uploading for
  // another try, and the eighth ends the update.
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(state(), fwumUploading) << round;
    ASSERT_EQ(endOfPackets(), fwc_Ok);
    ASSERT_TRUE(statusAsked(a)) << round;
    answers(a, 0x5);
    fw_update_multi_passed_100ms();
  }
  EXPECT_EQ(state(), fwumFinishedFailed);
  EXPECT_EQ(status()[76], 4);
  EXPECT_EQ(status()[0], 0x05);
}

TEST_F(FwMultiTest, ADeviceOfTheProductThatCameAfterTheInitDoesNotHoldTheImageBack) {
  Device* a = add(5, kType);
  ASSERT_EQ(init(kType, 300), fwc_Ok);
  Device* late = add(6, kType);  // not taking part: it heard no packet
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  EXPECT_FALSE(statusAsked(late));
  answers(a, 0x3);
  fw_update_multi_passed_100ms();
  // The late device has no blocks at all, so finishing here shows that only devices marked by the
  // init are counted.
  EXPECT_EQ(state(), fwumFinishedOk);
  EXPECT_EQ(late->transmitPacketsStatus, 0);
}

TEST_F(FwMultiTest, TheStatusOfAListedDeviceIsTakenFromItsAnswer) {
  Device* a = add(5, kType);
  // Bits 0 and 31 are both set to show that the full 32-bit mask is kept. No init has run, so the
  // answer is stored whether or not an update is active.
  router.processFwUpdateStatus(5, 0x80000001u);
  router.processFwUpdateStatus(77, 0xFFu);  // not listed: nothing to keep it in
  EXPECT_EQ(a->transmitPacketBlocksMask, 0x80000001u);
}

}  // namespace
