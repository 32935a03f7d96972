// The beacon reader object: its preset, one delivery per position, queued user data,
// and a thread that starts and ends on request.
#include "nimbet/nimbet.h"
#include "robot_fixture.h"

using namespace qxrobot;

TEST(NimbetObject, CreatePresetsTheReader) {
  // Both reader slots go through the same checks, so a preset that ignored its index would fail on
  // the second pass.
  for (uint8_t index : {0, 1}) {
    QuorvantixNimbet* n = nimbetCreate(index);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->baudRate, 9600u);
    EXPECT_EQ(n->searchPortIndex, index);
    EXPECT_EQ(n->ownIndex, index);
    EXPECT_EQ(n->openedPortIndex, 0);
    EXPECT_EQ(n->radio_needed, 3);
    EXPECT_EQ(n->address, 0);
    EXPECT_FALSE(n->isWorking);
    EXPECT_EQ(n->anyInputPacketCallback, nullptr);
    EXPECT_EQ(n->positionBuffer, nullptr);
    nimbetDestroy(n);
  }
  // Slot i starts at 100 + i, which lies outside the port table's 0 to 9. The values are still
  // there after both objects have been destroyed.
  EXPECT_EQ(selectedPorts[0].load(), 100);
  EXPECT_EQ(selectedPorts[1].load(), 101);
}

TEST(NimbetObject, StartedThreadIdlesUntilAskedToEnd) {
  QuorvantixNimbet* n = nimbetCreate(1);
  ASSERT_NE(n, nullptr);
  // Stale values go in before the start, so the zeros checked below can only come from nimbetStart
  // clearing them.
  n->totalBytesReceived = 99;
  n->positionsBeacons.numBeacons = 4;
  nimbetStart(n);
  // nimbetCreate leaves positionBuffer null; nimbetStart supplies the record.
  ASSERT_NE(n->positionBuffer, nullptr);
  EXPECT_FALSE(n->positionBuffer->ready);
  EXPECT_EQ(nimbetTotalBytes(n), 0u);
  EXPECT_EQ(n->positionsBeacons.numBeacons, 0);
  EXPECT_TRUE(n->thread_.joinable());
  nimbetJoin(n);
  EXPECT_FALSE(n->thread_.joinable());
  nimbetDestroy(n);
}

TEST(NimbetObject, EachPositionIsDeliveredOnce) {
  QuorvantixNimbet n;
  PositionValue record;
  n.positionBuffer = &record;
  EXPECT_FALSE(nimbetGetLatestPosition(&n).ready);
  record.address = 12;
  record.x = -300;
  record.ready = true;
  // A request for the wrong address must not use up the record: the call for address 12 below
  // still gets it.
  EXPECT_FALSE(nimbetGetLatestPosition(&n, 13).ready);  // another address
  PositionValue p = nimbetGetLatestPosition(&n, 12);
  EXPECT_TRUE(p.ready);
  EXPECT_EQ(p.x, -300);
  EXPECT_TRUE(record.processed);
  // After delivery the caller gets an empty value, x = 0, and not the old -300 with ready cleared.
  PositionValue again = nimbetGetLatestPosition(&n);
  EXPECT_FALSE(again.ready);
  EXPECT_EQ(again.x, 0);
  // record is declared after n and so is destroyed first; clearing the pointer keeps n from
  // holding a dead address.
  n.positionBuffer = nullptr;
}

TEST(NimbetObject, QueuedUserDataReplacesABlockNotYetSent) {
  QuorvantixNimbet n;
  const uint8_t first[] = {1, 2, 3};
  const uint8_t second[] = {9, 8};
  nimbetQueueUserData(&n, first, sizeof first);
  nimbetQueueUserData(&n, second, sizeof second);
  EXPECT_TRUE(n.userData4Nimbet.sendNeeded);
  EXPECT_EQ(n.userData4Nimbet.size, 2);
  EXPECT_EQ(n.userData4Nimbet.buf[0], 9);
  uint8_t big[255];
  std::memset(big, 0x77, sizeof big);
  nimbetQueueUserData(&n, big, 255);
  // The last index is checked along with the size, so a copy that stopped early would show.
  EXPECT_EQ(n.userData4Nimbet.size, 255);
  EXPECT_EQ(n.userData4Nimbet.buf[254], 0x77);
}
