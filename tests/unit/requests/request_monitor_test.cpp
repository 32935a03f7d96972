// The request monitor: confirmation, repeats, results and the three-second time-out.
#include <gtest/gtest.h>

#include "main/main_services.h"
#include "router/request_monitor.h"
#include "router/router.h"
#include "support/fake_clock.h"

namespace {

class RequestMonitorTest : public ::testing::Test {
 protected:
  // Starting at 200 s rather than 0 makes a start time that was never stored show up.
  FakeClock clock_{200.0};
  RequestMonitor m;
};

TEST_F(RequestMonitorTest, StateMatchesTheAddressAndTheIdOrAnyId) {
  m.initRequest(5, 9, rqmRead, rqsReadyToExecute);
  EXPECT_EQ(m.getRequestState(5, 9), rqsReadyToExecute);
  // 255 asks for whichever id the monitor holds for this address. A mismatch gives rqsIdle, the
  // same answer as for a monitor with nothing to do.
  EXPECT_EQ(m.getRequestState(5, 255), rqsReadyToExecute);
  EXPECT_EQ(m.getRequestState(5, 10), rqsIdle);
  EXPECT_EQ(m.getRequestState(6, 9), rqsIdle);
  EXPECT_DOUBLE_EQ(m.timeStartRequestSec, 200.0);
}

TEST_F(RequestMonitorTest, ConfirmationNeedsTheBitOfItsMode) {
  // A read needs bit 0x01, a write bit 0x02 and an unsorted request none. The last row has both
  // bits set but comes from another address, so nothing changes.
  struct Case {
    RequestMode mode;
    uint8_t address;
    uint8_t bits;
    RequestState after;
  } cases[] = {
      {rqmRead, 5, 0x01, rqsReadyToExecute},     {rqmRead, 5, 0x02, rqsWaitDeviceConfirm},
      {rqmWrite, 5, 0x02, rqsReadyToExecute},    {rqmWrite, 5, 0x01, rqsWaitDeviceConfirm},
      {rqmUnsorted, 5, 0x00, rqsReadyToExecute}, {rqmRead, 6, 0x03, rqsWaitDeviceConfirm},
  };
  for (const Case& c : cases) {
    m.initRequest(5, 1, c.mode, rqsWaitDeviceConfirm);
    EXPECT_TRUE(m.waitingConfirm(5));
    m.checkConfirmation(c.address, c.bits);
    EXPECT_EQ(m.requestState, c.after) << int(c.mode) << " " << int(c.bits);
  }
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  m.checkConfirmation(5, 0x01);
  EXPECT_EQ(m.requestState, rqsExecuting);  // only a waiting request is confirmed
}

TEST_F(RequestMonitorTest, RepeatMovesOnlyTheExecutingRequestBack) {
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  m.repeatRequestIfActive(5, 2);
  EXPECT_EQ(m.requestState, rqsExecuting);
  // Address and id must match and the request must be executing; it then goes back to
  // rqsReadyToExecute. A request still waiting for confirmation cannot skip that step this way.
  m.repeatRequestIfActive(5, 1);
  EXPECT_EQ(m.requestState, rqsReadyToExecute);
  m.initRequest(5, 1, rqmRead, rqsWaitDeviceConfirm);
  m.repeatRequestIfActive(5, 1);
  EXPECT_EQ(m.requestState, rqsWaitDeviceConfirm);
}

TEST_F(RequestMonitorTest, FinishStoresCodePlusOneForTheMatchingRequest) {
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  m.finishRequest(5, 2, 4);
  EXPECT_EQ(m.requestState, rqsExecuting);
  // Code 4 is stored as 5 while code 0 stays 0, so 0 remains free to mean no error.
  m.finishRequest(5, 1, 4);
  EXPECT_EQ(m.requestState, rqsIdle);
  EXPECT_EQ(m.errorCode, 5);
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  m.finishRequest(5, 1, 0);
  EXPECT_EQ(m.errorCode, 0);
}

TEST_F(RequestMonitorTest, NoResultWithinThreeSecondsGivesError100) {
  m.initRequest(5, 1, rqmRead, rqsWaitDeviceConfirm);
  // The three seconds run from initRequest(), so a request that never got its confirmation times
  // out too.
  clock_.advance(2.99);
  m.service();
  EXPECT_EQ(m.requestState, rqsWaitDeviceConfirm);
  EXPECT_TRUE(m.workingTimeout);
  clock_.advance(0.01);
  m.service();
  EXPECT_EQ(m.requestState, rqsIdle);
  EXPECT_EQ(m.errorCode, REQUEST_MONITOR_TIMEOUT_ERROR);
  EXPECT_FALSE(m.workingTimeout);
}

TEST_F(RequestMonitorTest, LateResultAfterTheTimeOutKeepsError100) {
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  clock_.advance(3.5);
  m.service();
  ASSERT_EQ(m.errorCode, 100);
  // The time-out has already made the monitor idle, so neither a good result nor code 7, which
  // would be stored as 8, replaces the 100.
  m.finishRequest(5, 1, 0);
  EXPECT_EQ(m.errorCode, 100);
  m.finishRequest(5, 1, 7);
  EXPECT_EQ(m.errorCode, 100);
  EXPECT_EQ(m.requestState, rqsIdle);
}

TEST_F(RequestMonitorTest, FinishedRequestIsNotTimedOutLater) {
  m.initRequest(5, 1, rqmRead, rqsExecuting);
  m.finishRequest(5, 1, 2);
  clock_.advance(4.0);
  m.service();
  EXPECT_EQ(m.errorCode, 3);
  EXPECT_FALSE(m.workingTimeout);
}

TEST_F(RequestMonitorTest, MainLoopSlotServicesTheRoutersMonitor) {
  router.requestMonitor.initRequest(5, 1, rqmRead, rqsReadyToExecute);
  clock_.advance(3.0);
  modemServices().request_monitor_service();
  EXPECT_EQ(router.requestMonitor.errorCode, 100);
  // router is shared by the whole program, so the 100 left in its monitor could be seen by later
  // tests; the init call resets state and code.
  modemServices().router_dev_com_init();
  EXPECT_EQ(router.requestMonitor.requestState, rqsIdle);
  EXPECT_EQ(router.requestMonitor.errorCode, 0);
}

}  // namespace
