// The delayed-request step: when it runs, how far it walks and which ids it queues.
#include <gtest/gtest.h>

#include "dev_com_fixture.h"

using Fifo = std::vector<std::pair<uint8_t, uint8_t>>;

class DelayedRequestsTest : public DevComFixture {
 protected:
  // Raises ids on dev as retries do: flag only.
  void raiseDelayed(Device* dev, std::initializer_list<uint8_t> ids) {
    for (uint8_t id : ids) ASSERT_EQ(raiseInternal(dev, id, DEV_RQ_OPT_DELAYED), racEnabled);
  }
  static void drain() {
    while (!requestFifoEmpty()) markFifoRequestProcessed();
  }
};

TEST_F(DelayedRequestsTest, RunsOnlyIntoAnEmptyFifoAndOnlyOnceTheDelayHasPassed) {
  Device* dev = add(10);
  raiseDelayed(dev, {4, 40});
  dev->requestsRepeatDelayedTimeSec = clock_.now() + 1.0;
  moveDelayedRequestsToFifo();
  EXPECT_TRUE(requestFifoEmpty());
  clock_.advance(1.0);
  addRequestToFifo(99, 1, addToTail, 0);
  moveDelayedRequestsToFifo();
  EXPECT_EQ(requestFifoCount(), 1);
  drain();
  moveDelayedRequestsToFifo();
  EXPECT_EQ(fifoContents(), (Fifo{{10, 4}, {10, 40}}));
}

TEST_F(DelayedRequestsTest, VisitsEightDevicesPerStepInRoundRobin) {
  for (uint8_t a = 1; a <= 10; a++) raiseDelayed(add(a), {a});
  moveDelayedRequestsToFifo();
  Fifo first = fifoContents();
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first.front(), std::make_pair(uint8_t{1}, uint8_t{1}));
  EXPECT_EQ(first.back(), std::make_pair(uint8_t{8}, uint8_t{8}));
  drain();
  moveDelayedRequestsToFifo();
  // Devices 9 and 10, then the walk wraps to index 1 again.
  const Fifo second = fifoContents();
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second[0], std::make_pair(uint8_t{9}, uint8_t{9}));
  EXPECT_EQ(second[1], std::make_pair(uint8_t{10}, uint8_t{10}));
  EXPECT_EQ(second[2], std::make_pair(uint8_t{1}, uint8_t{1}));
}

TEST_F(DelayedRequestsTest, FewDevicesAreVisitedOnceEach) {
  raiseDelayed(add(5), {4});
  raiseDelayed(add(6), {9});
  moveDelayedRequestsToFifo();
  EXPECT_EQ(fifoContents(), (Fifo{{5, 4}, {6, 9}}));
}

TEST_F(DelayedRequestsTest, MoreThanEightAppendedSkipsTheRestOfTheWord) {
  Device* dev = add(7);
  raiseDelayed(dev, {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 21, 40, 41});
  moveDelayedRequestsToFifo();
  // Nine from the first word; the second word still gives its first raised id.
  EXPECT_EQ(fifoContents(), (Fifo{{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 8}, {7, 9}, {7, 10}, {7, 11}, {7, 40}}));
}

TEST_F(DelayedRequestsTest, QueuesOnlyRequestIds) {
  Device* dev = add(8);
  setDeviceRequestFlag(dev, 0, 0);
  setDeviceRequestFlag(dev, 50, 0);
  setDeviceRequestFlag(dev, 63, 0);
  raiseDelayed(dev, {49});
  moveDelayedRequestsToFifo();
  EXPECT_EQ(fifoContents(), (Fifo{{8, 49}}));
}

TEST_F(DelayedRequestsTest, TailDroppedByAForcedSleepIsQueuedAgainLater) {
  Device* dev = add(9);
  Device* last = add(11);
  for (int i = 0; i < 126; i++) addRequestToFifo(9, 1, addToTail, 1);
  raiseInternal(last, 4);
  ASSERT_TRUE(requestFifoFilled());
  raiseInternal(dev, DEV_RQ_FORCED_SLEEP);
  EXPECT_TRUE(getDeviceRequestFlag(last, 4));
  EXPECT_FALSE(removeRequestFromFifo(11, 4));  // it gave way
  drain();
  moveDelayedRequestsToFifo();
  const Fifo f = fifoContents();
  EXPECT_NE(std::find(f.begin(), f.end(), std::make_pair(uint8_t{11}, uint8_t{4})), f.end());
}
