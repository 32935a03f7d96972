// Taking requests for the radio and their exchange results: retries with their delays,
// what is cleared, the monitor's part and the early end of a write without reply.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dev_com_fixture.h"
#include "main/adjust_sys.h"
#include "router/router.h"
#include "utils/gen_utils.h"

using Fifo = std::vector<std::pair<uint8_t, uint8_t>>;

class ExchangeResultTest : public DevComFixture {
 protected:
  // Raises id on dev and takes it for the radio.
  void startExchange(Device* dev, uint8_t id, uint8_t mode = DEV_RQ_MODE_NORMAL) {
    ASSERT_EQ(router_dev_com_set_access_needed(dev, id, mode, drsInternal, 0), racEnabled);
    router.unfreezeEndTimeSec = 0.0;  // adding a device unfreezes too
    uint8_t a = 0, r = 0;
    ASSERT_TRUE(dispatch(&a, &r));
    ASSERT_EQ(a, dev->address);
    ASSERT_EQ(r, id);
  }
};

TEST_F(ExchangeResultTest, DispatchSetsTheCurrentRequestAndKeepsTheFlag) {
  Device* dev = add(10);
  EXPECT_FALSE(dispatch());
  startExchange(dev, 4);
  EXPECT_EQ(getRouterCurRequestId(), 4);
  EXPECT_EQ(getRouterCurRequestAddress(), 10);
  EXPECT_TRUE(getDeviceRequestFlag(dev, 4));
  EXPECT_TRUE(requestFifoEmpty());
  EXPECT_TRUE(router.isTmpUnfrozen());  // a register exchange unfreezes for 200 ms
  clock_.advance(0.21);
  EXPECT_FALSE(router.isTmpUnfrozen());
}

TEST_F(ExchangeResultTest, DispatchDiscardsEntriesOfUnlistedDevices) {
  Device* dev = add(11);
  addRequestToFifo(99, 4, addToTail, 1);
  raiseInternal(dev, 9);
  EXPECT_FALSE(dispatch());
  uint8_t a = 0, r = 0;
  EXPECT_TRUE(dispatch(&a, &r));
  EXPECT_EQ(a, 11);
  EXPECT_EQ(r, 9);
}

TEST_F(ExchangeResultTest, DispatchDiscardsEntriesWhoseRequestWasCleared) {
  Device* dev = add(15);
  raiseInternal(dev, 4);
  raiseInternal(dev, 4);
  raiseInternal(dev, 9);
  router_dev_com_clear_access_needed(dev, 4);  // the second entry stays queued
  ASSERT_EQ(fifoContents(), (Fifo{{15, 4}, {15, 9}}));
  EXPECT_FALSE(dispatch());
  uint8_t r = 0;
  EXPECT_TRUE(dispatch(nullptr, &r));
  EXPECT_EQ(r, 9);
  EXPECT_TRUE(requestFifoEmpty());
}

TEST_F(ExchangeResultTest, ModemEntryEndsAtOnceWithoutLosingTheNextEntry) {
  Device* modem = router.getDevice(0);
  Device* dev = add(12);
  raiseInternal(modem, DEV_RQ_FORCED_SLEEP);
  raiseInternal(dev, 1);
  uint8_t a = 1, r = 0;
  ASSERT_TRUE(dispatch(&a, &r));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(r, DEV_RQ_FORCED_SLEEP);
  EXPECT_FALSE(getDeviceRequestFlag(modem, DEV_RQ_FORCED_SLEEP));
  EXPECT_EQ(fifoContents(), (Fifo{{12, 1}}));
}

TEST_F(ExchangeResultTest, MonitorHoldsItsRequestBackUntilConfirmedThenExecutes) {
  Device* held = add(13);
  Device* dev = add(14);
  router_dev_com_set_access_needed(held, 1, DEV_RQ_MODE_MONITORED, drsInternal, 0);
  router.requestMonitor.enterState(rqsWaitDeviceConfirm);
  raiseInternal(dev, 2);
  EXPECT_FALSE(dispatch());
  EXPECT_EQ(fifoContents(), (Fifo{{14, 2}, {13, 1}}));
  router.requestMonitor.checkConfirmation(13, 0);  // unsorted: any telemetry confirms
  EXPECT_EQ(router.requestMonitor.requestState, rqsReadyToExecute);
  uint8_t a = 0;
  EXPECT_TRUE(dispatch(&a));
  EXPECT_EQ(a, 14);
  EXPECT_TRUE(dispatch(&a));
  EXPECT_EQ(a, 13);
  EXPECT_EQ(router.requestMonitor.requestState, rqsExecuting);
}

struct RetryCase {
  uint8_t id;
  bool retried;
  bool unfreezes;
};

TEST_F(ExchangeResultTest, FailedRequestsRetriedByIdTable) {
  const RetryCase cases[] = {
      {4, true, true},   {9, true, true},   {11, true, true},  {22, true, true},  {23, true, true},
      {31, true, true},  {46, true, true},  {40, true, false}, {42, true, false}, {43, true, false},
      {45, true, false}, {49, true, false}, {1, false, false}, {5, false, false}, {12, false, false},
      {44, false, false}, {41, false, false}, {47, false, false},
  };
  for (const RetryCase& c : cases) {
    Device* dev = add(20);
    startExchange(dev, c.id);
    router.unfreezeEndTimeSec = 0.0;
    EXPECT_EQ(router_dev_com_set_exchange_result(20, 3), DEV_RQ_MODE_NORMAL) << int(c.id);
    EXPECT_EQ(getDeviceRequestFlag(dev, c.id), c.retried) << int(c.id);
    EXPECT_EQ(dev->requestsRepeatsCount, c.retried ? 1 : 0) << int(c.id);
    EXPECT_EQ(router.isTmpUnfrozen(), c.unfreezes) << int(c.id);
    EXPECT_TRUE(requestFifoEmpty()) << int(c.id);  // a retry waits for its delay
    if (c.retried) {
      EXPECT_EQ(getDeviceRequestMode(dev, c.id), DEV_RQ_MODE_INTERNAL);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ExchangeResultTest, RetryDelayIsHalfASecondPlusDrawPlusCountEighths) {
  const uint8_t counts[] = {0, 1, 8, 100, 249, 250};
  Device* dev = add(21);
  for (uint8_t count : counts) {
    startExchange(dev, DEV_RQ_US_PARAMS);
    dev->requestsRepeatsCount = count;
    std::srand(1000u + count);
    const uint32_t draw = rng_random(500);
    std::srand(1000u + count);
    router_dev_com_set_exchange_result(21, 1);
    const double delay = dev->requestsRepeatDelayedTimeSec - clock_.now();
    EXPECT_NEAR(delay, 0.5 + draw / 1000.0 + count / 8.0, 1e-6) << int(count);
    EXPECT_GE(delay, 0.5 + count / 8.0);
    EXPECT_LT(delay, 1.0 + count / 8.0);
    EXPECT_EQ(dev->requestsRepeatsCount, count < 250 ? count + 1 : 250) << int(count);
    router_dev_com_clear_access_needed(dev, DEV_RQ_US_PARAMS);
  }
}

TEST_F(ExchangeResultTest, RetriedRequestReturnsToTheQueueOnceItsDelayHasPassed) {
  Device* dev = add(22);
  startExchange(dev, DEV_RQ_US_PARAMS);
  router_dev_com_set_exchange_result(22, 2);
  const double due = dev->requestsRepeatDelayedTimeSec;
  clock_.set(due - 0.01);
  moveDelayedRequestsToFifo();
  EXPECT_TRUE(requestFifoEmpty());
  clock_.set(due + 1e-3);
  moveDelayedRequestsToFifo();
  EXPECT_EQ(fifoContents(), (Fifo{{22, DEV_RQ_US_PARAMS}}));
}

TEST_F(ExchangeResultTest, RepeatedFailuresGrowTheDelayAndSuccessZeroesTheCount) {
  Device* dev = add(23);
  raiseInternal(dev, DEV_RQ_US_PARAMS);
  for (int i = 0; i < 260; i++) {
    ASSERT_TRUE(dispatch()) << i;
    router_dev_com_set_exchange_result(23, 5);
    const double delay = dev->requestsRepeatDelayedTimeSec - clock_.now();
    const double grown = (i < 250 ? i : 250) / 8.0;
    EXPECT_GE(delay, 0.5 + grown - 1e-9) << i;
    EXPECT_LT(delay, 1.0 + grown) << i;
    clock_.set(dev->requestsRepeatDelayedTimeSec + 1e-3);
    moveDelayedRequestsToFifo();
  }
  EXPECT_EQ(dev->requestsRepeatsCount, 250);
  ASSERT_TRUE(dispatch());
  router_dev_com_set_exchange_result(23, 0);
  EXPECT_EQ(dev->requestsRepeatsCount, 0);
  EXPECT_FALSE(getDeviceRequestFlag(dev, DEV_RQ_US_PARAMS));
}

TEST_F(ExchangeResultTest, UltoMapPartIsSentAtMostTenTimes) {
  Device* dev = add(24);
  raiseInternal(dev, DEV_RQ_ULTO_MAP_PART);
  int sends = 0;
  while (dispatch()) {
    sends++;
    router_dev_com_set_exchange_result(24, 4);
    clock_.set(dev->requestsRepeatDelayedTimeSec + 1e-3);
    moveDelayedRequestsToFifo();
    ASSERT_LT(sends, 20);
  }
  EXPECT_EQ(sends, 11);  // the first send and ten retries
  EXPECT_FALSE(getDeviceRequestFlag(dev, DEV_RQ_ULTO_MAP_PART));
}

TEST_F(ExchangeResultTest, NeverRetriedModeIsClearedOnFailure) {
  Device* dev = add(25);
  startExchange(dev, DEV_RQ_US_PARAMS, DEV_RQ_MODE_NO_RETRY);
  EXPECT_EQ(router_dev_com_set_exchange_result(25, 3), DEV_RQ_MODE_NO_RETRY);
  EXPECT_FALSE(getDeviceRequestFlag(dev, DEV_RQ_US_PARAMS));
  EXPECT_EQ(dev->requestsRepeatsCount, 0);
}

TEST_F(ExchangeResultTest, ResultOfAnotherAddressIsIgnored) {
  Device* asked = add(26);
  Device* other = add(27);
  raiseInternal(other, DEV_RQ_US_PARAMS);
  markFifoRequestProcessed();
  other->requestsRepeatsCount = 3;
  startExchange(asked, DEV_RQ_US_PARAMS);
  EXPECT_EQ(router_dev_com_set_exchange_result(27, 0), 0);
  EXPECT_TRUE(getDeviceRequestFlag(other, DEV_RQ_US_PARAMS));
  EXPECT_EQ(other->requestsRepeatsCount, 3);
  router_dev_com_set_exchange_result(27, 3);
  EXPECT_EQ(other->requestsRepeatsCount, 3);
  EXPECT_TRUE(getDeviceRequestFlag(asked, DEV_RQ_US_PARAMS));
  EXPECT_EQ(asked->requestsRepeatsCount, 0);
  router_dev_com_set_exchange_result(26, 0);
  EXPECT_FALSE(getDeviceRequestFlag(asked, DEV_RQ_US_PARAMS));
}

TEST_F(ExchangeResultTest, NoCurrentRequestOrUnknownDeviceChangesNothing) {
  Device* dev = add(28);
  raiseInternal(dev, 1);
  EXPECT_EQ(router_dev_com_set_exchange_result(28, 0), 0);
  EXPECT_TRUE(getDeviceRequestFlag(dev, 1));
  setRouterCurRequest(77, 1);
  EXPECT_EQ(router_dev_com_set_exchange_result(77, 3), 0);
  EXPECT_TRUE(getDeviceRequestFlag(dev, 1));
}

TEST_F(ExchangeResultTest, SuccessConfirmsAnAwakeDeviceAlive) {
  Device* lost = add(29, 22, amActiveLost);
  startExchange(lost, 1);
  router_dev_com_set_exchange_result(29, 0);
  EXPECT_TRUE(lost->isActiveVisible());
  Device* sleeping = add(30, 22, amSleeping);
  startExchange(sleeping, DEV_RQ_FORCED_SLEEP);
  router_dev_com_set_exchange_result(30, 0);
  EXPECT_EQ(sleeping->activity_mode, amSleeping);
  EXPECT_FALSE(getDeviceRequestFlag(sleeping, DEV_RQ_FORCED_SLEEP));
}

TEST_F(ExchangeResultTest, BroadcastPositionStaysRaisedInTheInverseSystem) {
  const bool inverse[] = {false, true};
  for (bool inv : inverse) {
    setInverse(inv);
    Device* dev = add(31);
    startExchange(dev, DEV_RQ_BROADCAST_OWL_POS);
    router_dev_com_set_exchange_result(31, 0);
    EXPECT_EQ(getDeviceRequestFlag(dev, DEV_RQ_BROADCAST_OWL_POS), inv);
    TearDown();
    SetUp();
  }
}

TEST_F(ExchangeResultTest, MonitorGetsTheResultUnlessRetried) {
  Device* dev = add(32);
  startExchange(dev, DEV_RQ_US_PARAMS, DEV_RQ_MODE_MONITORED);
  EXPECT_EQ(router.requestMonitor.requestState, rqsExecuting);
  router_dev_com_set_exchange_result(32, 6);
  EXPECT_EQ(router.requestMonitor.requestState, rqsReadyToExecute);  // retried
  EXPECT_EQ(router.requestMonitor.errorCode, 0);
  router_dev_com_clear_access_needed(dev, DEV_RQ_US_PARAMS);
  startExchange(dev, 1, DEV_RQ_MODE_MONITORED);
  router_dev_com_set_exchange_result(32, 6);
  EXPECT_EQ(router.requestMonitor.requestState, rqsIdle);
  EXPECT_EQ(router.requestMonitor.errorCode, 7);
  startExchange(dev, 2, DEV_RQ_MODE_MONITORED);
  router_dev_com_set_exchange_result(32, 0);
  EXPECT_EQ(router.requestMonitor.requestState, rqsIdle);
  EXPECT_EQ(router.requestMonitor.errorCode, 0);
}

TEST_F(ExchangeResultTest, WriteWithoutReplyEndsRightAfterTransmission) {
  Device* dev = add(33);
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 21, 0, drsExternal, DEV_RQ_OPT_WRITE | DEV_RQ_OPT_NO_REPLY),
            racEnabled);
  ASSERT_TRUE(dispatch());
  router_dev_com_after_transmit_request(dev);
  EXPECT_FALSE(getDeviceRequestFlag(dev, 21));
  EXPECT_EQ(getRouterCurRequestId(), DEV_RQ_NONE);
  startExchange(dev, 10);
  router_dev_com_after_transmit_request(dev);
  EXPECT_TRUE(getDeviceRequestFlag(dev, 10));
  EXPECT_EQ(getRouterCurRequestId(), 10);
}

TEST_F(ExchangeResultTest, TransmissionReportOfAnotherDeviceEndsNothing) {
  Device* asked = add(34);
  Device* other = add(35);
  const uint8_t noReply = DEV_RQ_OPT_WRITE | DEV_RQ_OPT_NO_REPLY;
  router_dev_com_set_access_needed(other, 21, 0, drsExternal, noReply);
  markFifoRequestProcessed();
  router_dev_com_set_access_needed(asked, 21, 0, drsExternal, noReply);
  ASSERT_TRUE(dispatch());
  router_dev_com_after_transmit_request(other);
  EXPECT_TRUE(getDeviceRequestFlag(other, 21));
  EXPECT_EQ(getRouterCurRequestId(), 21);
  router_dev_com_after_transmit_request(asked);
  EXPECT_FALSE(getDeviceRequestFlag(asked, 21));
}
