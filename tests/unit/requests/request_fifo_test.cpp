// The request FIFO: limits, the head insert, removal and rotation, across the ring's end.
#include <gtest/gtest.h>

#include "dev_com_fixture.h"

using Fifo = std::vector<std::pair<uint8_t, uint8_t>>;

class RequestFifoTest : public DevComFixture {
 protected:
  // Queues n entries (address i + 1, id 1) at the tail.
  static void fillTail(int n) {
    // Addresses count up from 1, so an entry's address tells its place in the queue. A failed
    // ASSERT leaves only this helper; the test itself goes on.
    for (int i = 0; i < n; i++) ASSERT_TRUE(addRequestToFifo(static_cast<uint8_t>(i + 1), 1, addToTail, 0));
  }
  // Moves both positions on by n slots, so later entries wrap past slot 0.
  static void shiftRing(int n) {
    // Each turn adds one entry and takes it off again, so call this on an empty queue, which it
    // leaves empty.
    for (int i = 0; i < n; i++) {
      addRequestToFifo(200, 2, addToTail, 0);
      markFifoRequestProcessed();
    }
  }
};

TEST_F(RequestFifoTest, HoldsAtMost127EntriesAndRefusesTheNextTailInsert) {
  fillTail(127);
  EXPECT_TRUE(requestFifoFilled());
  EXPECT_EQ(requestFifoCount(), 127);
  EXPECT_FALSE(addRequestToFifo(250, 3, addToTail, 1));
  EXPECT_EQ(requestFifoCount(), 127);
  EXPECT_EQ(fifoContents().back(), std::make_pair(uint8_t{127}, uint8_t{1}));
}

TEST_F(RequestFifoTest, HeadInsertIntoAFullFifoDropsTheTailAndKeepsTheRest) {
  shiftRing(100);  // the ring's end falls inside the queue
  fillTail(127);
  // The ring has 128 slots. After the shift the entries fill slots 100 to 127 and 0 to 98, so the
  // head insert steps back into 99, the one free slot, and the entry in 98 has to go.
  EXPECT_TRUE(addRequestToFifo(9, DEV_RQ_FORCED_SLEEP, addToHead, 1));
  ASSERT_FALSE(requestFifoEmpty());
  EXPECT_EQ(requestFifoCount(), 127);
  const Fifo f = fifoContents();
  EXPECT_EQ(f.front(), std::make_pair(uint8_t{9}, DEV_RQ_FORCED_SLEEP));
  EXPECT_EQ(f[1], std::make_pair(uint8_t{1}, uint8_t{1}));
  EXPECT_EQ(f.back(), std::make_pair(uint8_t{126}, uint8_t{1}));  // 127 gave way
}

TEST_F(RequestFifoTest, HeadInsertGoesBeforeQueuedEntriesAcrossSlotZero) {
  fillTail(2);  // positions 0 and 1: the head insert steps back to slot 127
  EXPECT_TRUE(addRequestToFifo(5, DEV_RQ_FORCED_SLEEP, addToHead, 1));
  EXPECT_EQ(fifoContents(), (Fifo{{5, 14}, {1, 1}, {2, 1}}));
  EXPECT_FALSE(addRequestToFifo(6, 3, noAdd, 1));
  EXPECT_EQ(requestFifoCount(), 3);
}

struct RemoveCase {
  uint8_t address;
  uint8_t id;
  bool found;
  Fifo after;
};

TEST_F(RequestFifoTest, RemoveTakesTheFirstMatchAndMovesTheRestUp) {
  // Address 255 matches any device, so {255, 7} takes {1, 7}. {3, 7} is queued twice and only the
  // first one goes. For {4, 7} the address and the id both occur, but not in one entry.
  const RemoveCase cases[] = {
      {3, 7, true, {{1, 7}, {2, 7}, {3, 8}, {3, 7}, {4, 9}}},
      {255, 7, true, {{2, 7}, {3, 7}, {3, 8}, {3, 7}, {4, 9}}},
      {4, 9, true, {{1, 7}, {2, 7}, {3, 7}, {3, 8}, {3, 7}}},
      {4, 7, false, {{1, 7}, {2, 7}, {3, 7}, {3, 8}, {3, 7}, {4, 9}}},
  };
  for (const RemoveCase& c : cases) {
    router_dev_com_init();
    // The six entries then lie in slots 125, 126, 127, 0, 1 and 2, so moving up crosses the ring's
    // end.
    shiftRing(125);
    for (auto [a, id] : Fifo{{1, 7}, {2, 7}, {3, 7}, {3, 8}, {3, 7}, {4, 9}}) addRequestToFifo(a, id, addToTail, 1);
    EXPECT_EQ(removeRequestFromFifo(c.address, c.id), c.found) << int(c.address) << "/" << int(c.id);
    EXPECT_EQ(fifoContents(), c.after) << int(c.address) << "/" << int(c.id);
  }
}

TEST_F(RequestFifoTest, MoveToEndRotatesTheHeadBehindTheOthers) {
  shiftRing(126);
  for (auto [a, id] : Fifo{{1, 1}, {2, 2}, {3, 3}}) addRequestToFifo(a, id, addToTail, 1);
  moveFifoRequestToEndOfQueue();
  EXPECT_EQ(fifoContents(), (Fifo{{2, 2}, {3, 3}, {1, 1}}));
  // 3 + 124 entries make 127. The rotation must free the head's slot before it adds at the tail,
  // as a full queue refuses tail inserts.
  fillTail(124);
  moveFifoRequestToEndOfQueue();  // full: still one entry each
  const Fifo f = fifoContents();
  EXPECT_EQ(f.size(), 127u);
  EXPECT_EQ(f.front(), std::make_pair(uint8_t{3}, uint8_t{3}));
  EXPECT_EQ(f.back(), std::make_pair(uint8_t{2}, uint8_t{2}));
}

TEST_F(RequestFifoTest, PriorityIsZeroOnlyForStateReadsAndRangeResults) {
  for (uint8_t id = 1; id <= DEV_RQ_LAST_ID; id++)
    EXPECT_EQ(requestFifoPriority(id), (id == 1 || id == 2 || id == 19) ? 0 : 1) << int(id);
}

TEST_F(RequestFifoTest, TerminateTakesOutTheHeadAndClearsItsRequestOnce) {
  Device* a = add(10);
  Device* b = add(11);
  raiseInternal(a, 4);
  raiseInternal(b, 4);
  raiseInternal(a, 4);  // queued twice
  // Starts from {10, 4}, {11, 4}, {10, 4}. The head goes, and clearing its request takes out the
  // next {10, 4} as well, so no entry without a flag stays behind.
  terminateCurrenFifoRequest();
  EXPECT_FALSE(getDeviceRequestFlag(a, 4));
  EXPECT_TRUE(getDeviceRequestFlag(b, 4));
  EXPECT_EQ(fifoContents(), (Fifo{{11, 4}}));
}
