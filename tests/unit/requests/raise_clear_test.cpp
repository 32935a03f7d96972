// Raising and clearing device requests: the answers, where a request is queued, the
// modes stored and what clearing the last request of a device starts.
#include <gtest/gtest.h>

#include "dev_com_fixture.h"
#include "main/adjust_sys.h"
#include "router/router.h"

using Fifo = std::vector<std::pair<uint8_t, uint8_t>>;

namespace {

// One row of kRaiseCases: the call's inputs, then what must come of it. The rows fill the fields
// by position, so changing the order of the fields means changing the rows too.
struct RaiseCase {
  const char* name;
  DevRequestSrc src;
  uint8_t mode;
  uint8_t options;
  uint8_t id;
  bool sleeping;
  bool fifoHoldsOther;
  RemoteAccessStatus answer;
  bool flagRaised;
  bool queued;
  uint8_t storedMode;
};

// Neighbouring rows show which input decides. A waiting entry turns a host read away with racBusy,
// but not a host write or an internal request. DEV_RQ_OPT_NO_REPLY turns mode 0 into stored mode 2
// only together with DEV_RQ_OPT_WRITE. DEV_RQ_OPT_DELAYED keeps an internal request out of the
// queue, not a host one. Mode 2 on id 12 gives racDisabled even with the queue busy, so that
// refusal wins over the busy one. Mode 4 is stored as 0.
const RaiseCase kRaiseCases[] = {
    {"internal read", drsInternal, 0, 0, 1, false, false, racEnabled, true, true, 0},
    {"internal mode 3", drsInternal, 3, 0, 11, false, true, racEnabled, true, true, 3},
    {"internal delayed", drsInternal, 3, DEV_RQ_OPT_DELAYED, 4, false, false, racEnabled, true, false, 3},
    {"host read, empty fifo", drsExternal, 0, 0, 1, false, false, racEnabled, true, true, 0},
    {"host read, queue busy", drsExternal, 0, 0, 1, false, true, racBusy, false, false, 0},
    {"host write, queue busy", drsExternal, 0, DEV_RQ_OPT_WRITE, 10, false, true, racEnabled, true, true, 0},
    {"host write without reply", drsExternal, 0, DEV_RQ_OPT_WRITE | DEV_RQ_OPT_NO_REPLY, 21, false, false, racEnabled,
     true, true, 2},
    {"no-reply option on a read", drsExternal, 0, DEV_RQ_OPT_NO_REPLY, 1, false, false, racEnabled, true, true, 0},
    {"host delayed option queues", drsExternal, 0, DEV_RQ_OPT_DELAYED, 1, false, false, racEnabled, true, true, 0},
    {"buffered-only mode 2", drsInternal, 2, 0, 12, false, false, racDisabled, false, false, 0},
    {"buffered-only mode 2, queue busy", drsExternal, 2, 0, 12, false, true, racDisabled, false, false, 0},
    {"internal on sleeping", drsInternal, 0, 0, 11, true, false, racDisabled, false, false, 0},
    {"forced sleep on sleeping", drsInternal, 0, 0, 14, true, false, racEnabled, true, true, 0},
    {"host on sleeping", drsExternal, 0, 0, 1, true, false, racEnabled, true, true, 0},
    {"id 64", drsInternal, 0, 0, 64, false, false, racDisabled, false, false, 0},
    {"id 50 is no request", drsInternal, 0, 0, 50, false, false, racDisabled, false, false, 0},
    {"id 0 is no request", drsInternal, 0, 0, 0, false, false, racDisabled, false, false, 0},
    {"monitored", drsExternal, 4, 0, 29, false, false, racEnabled, true, true, 0},
};

}  // namespace

class RaiseClearTest : public DevComFixture {};

TEST_F(RaiseClearTest, AnswersFlagsQueueAndModesTable) {
  for (const RaiseCase& c : kRaiseCases) {
    router_dev_com_init();
    Device* dev = add(20, 22, c.sleeping ? amSleeping : amActiveVisible);
    Device* other = add(21);
    if (c.fifoHoldsOther) addRequestToFifo(other->address, 2, addToTail, 1);
    const uint8_t before = requestFifoCount();
    EXPECT_EQ(router_dev_com_set_access_needed(dev, c.id, c.mode, c.src, c.options), c.answer) << c.name;
    EXPECT_EQ(getDeviceRequestFlag(dev, c.id), c.flagRaised) << c.name;
    EXPECT_EQ(requestFifoCount(), before + (c.queued ? 1 : 0)) << c.name;
    if (c.flagRaised) {
      EXPECT_EQ(getDeviceRequestMode(dev, c.id), c.storedMode) << c.name;
    }
    // Run by hand, in this order, to give the next row fresh devices. gtest itself calls SetUp()
    // before the body and TearDown() after it, so the pairs still match after the last row.
    TearDown();
    SetUp();
  }
}

TEST_F(RaiseClearTest, NullDeviceIsDisabled) {
  EXPECT_EQ(router_dev_com_set_access_needed(nullptr, 1, 0, drsExternal, 0), racDisabled);
  router_dev_com_clear_access_needed(nullptr, 1);  // nothing to clear
  EXPECT_TRUE(requestFifoEmpty());
}

TEST_F(RaiseClearTest, ForcedSleepGoesToTheHeadEvenIntoAFullFifo) {
  Device* dev = add(30);
  // Fills the queue to its limit with addresses 100 to 149, none of them 30, so the head entry
  // found below can only come from dev.
  for (int i = 0; i < 127; i++) addRequestToFifo(static_cast<uint8_t>(100 + i % 50), 1, addToTail, 1);
  EXPECT_EQ(raiseInternal(dev, 5), racEnabled);  // full: not queued, flag kept
  EXPECT_TRUE(getDeviceRequestFlag(dev, 5));
  EXPECT_EQ(raiseInternal(dev, DEV_RQ_FORCED_SLEEP), racEnabled);
  EXPECT_EQ(requestFifoCount(), 127);
  EXPECT_EQ(currentFifoRequest()->address, 30);
  EXPECT_EQ(currentFifoRequest()->requestId, DEV_RQ_FORCED_SLEEP);
}

TEST_F(RaiseClearTest, HostRequestHoldsTheNextTimeResetForHalfASecond) {
  Device* dev = add(31);
  raiseInternal(dev, 1);
  EXPECT_EQ(get_router_ultrasound_delay_time_us(), 0u);
  router_dev_com_set_access_needed(dev, 10, 0, drsExternal, DEV_RQ_OPT_WRITE);
  EXPECT_EQ(get_router_ultrasound_delay_time_us(), 500000u);
}

TEST_F(RaiseClearTest, MonitoredRequestSetsUpTheMonitor) {
  struct Case {
    uint8_t id;
    RequestMode mode;
  } cases[] = {{DEV_RQ_ROBOT_CONTROL, rqmWrite}, {1, rqmUnsorted}, {31, rqmUnsorted}};
  Device* dev = add(32);
  router.unfreezeForTimeMs(1000);  // not in frozen-cycle mode: ready at once
  // The router has a single monitor, so each request here replaces the one before it.
  // DEV_RQ_ROBOT_CONTROL is watched as a write although no write option is passed; ids 1 and 31
  // are unsorted.
  for (const Case& c : cases) {
    ASSERT_EQ(router_dev_com_set_access_needed(dev, c.id, DEV_RQ_MODE_MONITORED, drsInternal, 0), racEnabled);
    const RequestMonitor& m = router.requestMonitor;
    EXPECT_EQ(m.deviceAddress, 32);
    EXPECT_EQ(m.requestID, c.id);
    EXPECT_EQ(m.requestMode, c.mode) << int(c.id);
    EXPECT_EQ(m.requestState, rqsReadyToExecute);
    EXPECT_TRUE(m.workingTimeout);
    EXPECT_EQ(getDeviceRequestMode(dev, c.id), DEV_RQ_MODE_NORMAL);
  }
}

TEST_F(RaiseClearTest, MonitoredRequestInFrozenCycleModeWaitsForTheDeviceToConfirm) {
  Device* dev = add(33);
  // Must follow add(), which unfreezes the router; an end time of 0 brings the frozen-cycle mode
  // back.
  router.unfreezeEndTimeSec = 0.0;
  ASSERT_TRUE(router.isFrozenCycleMode());
  router_dev_com_set_access_needed(dev, DEV_RQ_ROBOT_CONTROL, DEV_RQ_MODE_MONITORED, drsExternal, DEV_RQ_OPT_WRITE);
  EXPECT_EQ(router.requestMonitor.requestState, rqsWaitDeviceConfirm);
  EXPECT_FALSE(dispatch());  // held back until the device confirms
  // 0x01 confirms a read, and this request is a write, so it stays waiting; 0x02 is the bit it
  // needs.
  router.requestMonitor.checkConfirmation(33, 0x01);
  EXPECT_EQ(router.requestMonitor.requestState, rqsWaitDeviceConfirm);
  router.requestMonitor.checkConfirmation(33, 0x02);
  EXPECT_EQ(router.requestMonitor.requestState, rqsReadyToExecute);
  EXPECT_TRUE(dispatch());
  EXPECT_EQ(router.requestMonitor.requestState, rqsExecuting);
}

// Raising a request that is already raised queues it again, so the queue is {40, 4}, {41, 4}, {40,
// 9}, {40, 4}. Clearing takes out the first {40, 4} only: the last one stays although its flag is
// down.
TEST_F(RaiseClearTest, ClearRemovesTheFlagAndTheFirstQueuedEntry) {
  Device* a = add(40);
  Device* b = add(41);
  raiseInternal(a, 4);
  raiseInternal(b, 4);
  raiseInternal(a, 9);
  raiseInternal(a, 4);
  router_dev_com_clear_access_needed(a, 4);
  EXPECT_FALSE(getDeviceRequestFlag(a, 4));
  EXPECT_TRUE(getDeviceRequestFlag(a, 9));
  EXPECT_EQ(fifoContents(), (Fifo{{41, 4}, {40, 9}, {40, 4}}));
}

// Id 43 is raised on the modem alone and then on the ordinary device alone, so either one is
// enough. Asking for 42, the device's address, shows that only the id counts.
TEST_F(RaiseClearTest, AnyDeviceAccessNeededIncludesTheModem) {
  Device* modem = router.getDevice(0);
  ASSERT_NE(modem, nullptr);
  Device* dev = add(42);
  EXPECT_FALSE(any_device_access_needed(43));
  raiseInternal(modem, 43);
  EXPECT_TRUE(any_device_access_needed(43));
  router_dev_com_clear_access_needed(modem, 43);
  raiseInternal(dev, 43);
  EXPECT_TRUE(any_device_access_needed(43));
  EXPECT_FALSE(any_device_access_needed(42));
}

TEST_F(RaiseClearTest, LastRequestClearedEndsTheSettingsReadWithoutSchedulesOutsideInverse) {
  Device* dev = add(43, 23);
  router.unfreezeEndTimeSec = 0.0;  // adding a device unfreezes too
  ASSERT_TRUE(dev->waitReadSettings);
  raiseInternal(dev, 4);
  raiseInternal(dev, 9);
  router_dev_com_clear_access_needed(dev, 4);
  EXPECT_TRUE(dev->waitReadSettings);
  // Only now is no request of the device left, which ends the settings read. Without the inverse
  // system that raises no schedule and starts no unfreeze.
  router_dev_com_clear_access_needed(dev, 9);
  EXPECT_FALSE(dev->waitReadSettings);
  EXPECT_FALSE(getDeviceRequestFlag(dev, DEV_RQ_SCHEDULE));
  EXPECT_FALSE(router.isTmpUnfrozen());
}

TEST_F(RaiseClearTest, InverseSystemMobileBeaconGetsItsScheduleOnceItsSettingsAreRead) {
  setInverse(true);
  Device* dev = add(44, 23);
  ASSERT_TRUE(dev->isNimbet());
  raiseInternal(dev, 4);
  router_dev_com_clear_access_needed(dev, 4);
  EXPECT_FALSE(dev->waitReadSettings);
  EXPECT_TRUE(getDeviceRequestFlag(dev, DEV_RQ_SCHEDULE));
  EXPECT_TRUE(router.isTmpUnfrozen());
  // 1.9 s after the clear the router is still unfrozen and at 2.1 s it is not, so the unfreeze
  // ends between the two.
  clock_.advance(1.9);
  EXPECT_TRUE(router.isTmpUnfrozen());
  clock_.advance(0.2);
  EXPECT_FALSE(router.isTmpUnfrozen());
}

TEST_F(RaiseClearTest, RangeReadIsRaisedOnlyForAReceiverWithKnownVersions) {
  struct Case {
    const char* name;
    bool inverse;
    bool versionsRead;
    bool txIsMobile;
    bool fifoFull;
    bool raised;
  } cases[] = {
      {"map-building receiver", false, true, false, false, true},
      {"versions unknown", false, false, false, false, false},
      {"mobile transmitter, not useful", false, true, true, false, false},
      {"queue full", false, true, false, true, false},
      {"inverse without oscilloscope", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    setInverse(c.inverse);
    Device* dev = add(50);
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, c.versionsRead);
    // Unlike an internal raise into a full queue, which keeps its flag, setReadUsRangeNeeded()
    // leaves the flag down when there is no room.
    if (c.fifoFull)
      while (!requestFifoFilled()) addRequestToFifo(60, 1, addToTail, 1);
    // Set before the call, so a refused read can be told by the stage staying at RCS_RANGES_READ.
    // The flag, the saved address 51 and the move to RCS_US_TRANSMIT come together or not at all.
    set_router_range_cycle_stage(RCS_RANGES_READ);
    setReadUsRangeNeeded(dev, 51, c.txIsMobile);
    EXPECT_EQ(getDeviceRequestFlag(dev, DEV_RQ_RANGE_RESULT), c.raised) << c.name;
    EXPECT_EQ(dev->us_range_read_address_saved, c.raised ? 51 : 0) << c.name;
    EXPECT_EQ(get_router_range_cycle_stage(), c.raised ? RCS_US_TRANSMIT : RCS_RANGES_READ) << c.name;
    TearDown();
    SetUp();
  }
}
