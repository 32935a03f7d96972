// The modem program's start-up and main loop in-process, against the simulated
// motherboard on a fake clock: the in-process restart, the tick catch-up, the radio
// step, a failed poll and the motherboard's reboot request. Service slots count the
// passes and drive the loop.
#include "mainloop_fixture.h"
#include "protocols/stream_log.h"
#include "protocols/user_payload.h"
#include "protocols/user_payload_2b.h"

namespace {

const char* const kBanner = "Orbinode V7.660\r\n";
const char* const kStarted = "Starting execution \r";
const char* const kClosing = "\r\nClosing orbinode \r";

class MainLoopTest : public MainLoopFixture {};

TEST_F(MainLoopTest, SoftExitClosesPausesOneSecondAndStartsAgainFromTheTop) {
  std::vector<double> closedAt;
  int uartCreated = 0, uartFreed = 0;
  uint32_t stampBefore = 0, stampAfter = 0;
  // The UDP stop marks the moment of closing, from which the pause before the restart is measured.
  services().api_udp_stop = [&] { closedAt.push_back(clock.now()); };
  // Counts the call and reports success, since the incremented count is above zero.
  services().createUart2f0 = [&] { return ++uartCreated > 0; };
  services().destroyUart2f0 = [&] { uartFreed++; };
  onPass = [&] {
    if (runs == 1 && passesInRun == 3) {
      // Four seconds pass before the soft exit, so a time stamp that carried on into the second
      // run would be at least 4000 and fail the check below 1000.
      clock.advance(4.0);
      stampBefore = getWorkTimeStampMs();
      exit_soft(3);
    }
    if (runs == 2 && passesInRun == 1) stampAfter = getWorkTimeStampMs();
    // The second run has to be ended by the test, or the loop would go on and runProgram would not
    // return.
    if (runs == 2 && passesInRun == 3) terminateProgram = 1;
  };

  EXPECT_EQ(runProgram(), 0);

  EXPECT_EQ(runs, 2);
  EXPECT_EQ(soft_exit_code, 0);
  EXPECT_EQ(uartCreated, 2);
  EXPECT_EQ(uartFreed, 2);
  size_t at = 0;
  // Each search starts just after the previous match, so the six texts must appear in this order,
  // one full set for each run.
  for (const char* text : {kBanner, kStarted, kClosing, kBanner, kStarted, kClosing}) {
    size_t p = console.find(text, at);
    ASSERT_NE(p, std::string::npos) << "missing or out of order: " << text << "\nconsole:\n" << console;
    at = p + 1;
  }
  // The ordered search would not notice a third start-up; this count does.
  EXPECT_EQ(countOf(console, kBanner), 2u);

  ASSERT_EQ(sim.resets().size(), 2u);
  ASSERT_EQ(closedAt.size(), 2u);
  for (const qxsim::SimResetEvent& r : sim.resets()) EXPECT_NEAR(r.pulseSec, 0.5, 1e-6);
  const qxsim::SimResetEvent& second = sim.resets()[1];
  // A reset event is stamped at the end of its pulse, so the pulse length is taken off first to
  // get its start, which must lie one second after the first closing.
  EXPECT_NEAR(second.time - second.pulseSec - closedAt[0], 1.0, 1e-6) << "pause before the restart";
  EXPECT_EQ(sim.requestsOf(13).size(), 2u);
  EXPECT_EQ(sim.requestsOf(22).size(), 2u);
  EXPECT_EQ(sim.requestsOf(19).size(), 2u);

  EXPECT_GE(stampBefore, 4000u);
  EXPECT_LT(stampAfter, 1000u) << "work time stamps restart from the new start-up";
}

TEST_F(MainLoopTest, AfterAStallEachTickCatchesUpOneStepPerPass) {
  onPass = [&] {
    // 3.05 s makes three 1 s steps and thirty 100 ms steps due, with 50 ms left over that is too
    // little for another.
    if (passes == 5) clock.advance(3.05);
    if (passes == 40) terminateProgram = 1;
  };

  EXPECT_EQ(runProgram(), 0);

  EXPECT_EQ(oneSecondTicks, (std::vector<int>{5, 6, 7}));
  std::vector<int> expected100ms;
  // One step in each pass from 5 to 34 makes the thirty; pass 5 already counts because the clock
  // moves at its start, before the ticks.
  for (int p = 5; p < 35; p++) expected100ms.push_back(p);
  EXPECT_EQ(hundredMsTicks, expected100ms);
}

TEST_F(MainLoopTest, APassThatSentARadioRequestRunsNoTickAndDoesNotTestTheSoftExit) {
  // Returning true reports a request as sent, which ends pass 3 of the first run before its ticks
  // and its soft exit test.
  services().router_dev_com_send_needed_radio_request = [&] { return runs == 1 && passesInRun == 3; };
  onPass = [&] {
    if (passesInRun == 3) {
      // The 1.5 s make one 1 s tick due and the exit is requested in the same pass; both must wait
      // for pass 4.
      clock.advance(1.5);
      exit_soft(3);
    }
  };
  onStart = [&] {
    // Ending the program during the second start-up keeps its loop from adding a full pass, so
    // passes stays at 4.
    if (runs == 2) terminateProgram = 1;
  };

  EXPECT_EQ(runProgram(), 0);

  EXPECT_EQ(oneSecondTicks, (std::vector<int>{4}));
  EXPECT_EQ(passes, 4) << "the loop ends after the pass that follows the radio request";
  EXPECT_EQ(runs, 2);
}

TEST_F(MainLoopTest, TheRadioSenderRunsOnlyWhenNoBroadcastReplyIsAwaitedAndNoWakeUpRuns) {
  struct Case {
    bool awaitingBroadcastReply;
    bool wakeUpPeriod;
    int senderCalls;
    int wakeUpCalls;
  };
  // The conditions are tested in order over three passes: an awaited reply skips even the wake-up
  // call, a running wake-up skips the sender, and with neither both are called three times.
  for (const Case& c : {Case{true, false, 0, 0}, Case{false, true, 0, 3}, Case{false, false, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << "awaiting " << c.awaitingBroadcastReply << " wake-up " << c.wakeUpPeriod);
    int senderCalls = 0, wakeUpCalls = 0;
    // The fixture's counters and the stop flag outlast a run, so they are set back here; otherwise
    // the next case would start with the loop already told to end and its pass numbers shifted.
    passes = 0;
    oneSecondTicks.clear();
    terminateProgram = 0;
    services().waitingForReplyOnBroadcast = [&] { return c.awaitingBroadcastReply; };
    services().sleep_net_wakeup_if_needed = [&] {
      wakeUpCalls++;
      return c.wakeUpPeriod;
    };
    services().router_dev_com_send_needed_radio_request = [&] {
      senderCalls++;
      return false;
    };
    onPass = [&] {
      if (passes == 2) clock.advance(1.5);
      if (passes == 3) terminateProgram = 1;
    };
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(senderCalls, c.senderCalls);
    EXPECT_EQ(wakeUpCalls, c.wakeUpCalls);
    // Holding back the radio sender does not hold back the ticks: the second added in pass 2 is
    // served in that pass in every case.
    EXPECT_EQ(oneSecondTicks, (std::vector<int>{2}));
  }
}

TEST_F(MainLoopTest, AFailedPollStartsTheNextPassAtOnceWithoutTheSemaphoreWait) {
  int realtimeReads = 0;
  // The semaphore wait reads this clock, so the number of readings tells how many waits took
  // place.
  platform_set_realtime_clock([&](timespec* ts) {
    realtimeReads++;
    ts->tv_sec = 1000;
    ts->tv_nsec = 0;
    return 0;
  });
  size_t pollsAt2 = 0, pollsAt3 = 0;
  int readsAt2 = 0, readsAt3 = 0;
  onPass = [&] {
    if (passes == 2) {
      // The next two polls, request 1, are answered with error 4. A failed poll does not reach the
      // services, so onPass sees pass 3 after the third poll.
      sim.setFault(1, qxsim::SimFault{qxsim::SimFaultKind::ErrorAnswer, 4, 2});
      pollsAt2 = sim.requestsOf(1).size();
      readsAt2 = realtimeReads;
    }
    if (passes == 3) {
      pollsAt3 = sim.requestsOf(1).size();
      readsAt3 = realtimeReads;
      terminateProgram = 1;
    }
  };

  EXPECT_EQ(runProgram(), 0);

  EXPECT_EQ(pollsAt3 - pollsAt2, 3u) << "two failed polls and a good one between two full passes";
  EXPECT_EQ(readsAt3 - readsAt2, 1) << "only the pass after a full one waits on the semaphore";
  EXPECT_EQ(countOf(console, "Error reply via SPI: 4 \r\n"), 2u);
}

TEST_F(MainLoopTest, FailuresThatEndTheProcessPrintTheirLineAndStatus) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* lastLine;
    int status;
  };
  const Case cases[] = {
      {"wiringPi", [] { qxwpi::setSetupFails(true); }, "Failed load wiringPi \r", 1},
      {"UART link context", [this] { services().createUart2f0 = [] { return false; }; },
       "Error: Unable to create Uart2f0\r", -1},
      {"real-time clock",
       [this] {
         onPass = [this] {
           // The clock breaks in the second pass, so this failure comes from the running loop and
           // not from the start-up.
           if (passes == 2) platform_set_realtime_clock([](timespec*) { return -1; });
         };
       },
       "clock_gettime error\r", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // A loop that merely ended would give 1000, so a matching status proves the exit. The hook
    // receives it before the system cuts it to eight bits, so -1 stays -1 and not 255.
    EXPECT_EQ(runUntilExit(), c.status);
    std::string last = c.lastLine;
    // Without this check a short console would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(console.size(), last.size());
    EXPECT_EQ(console.substr(console.size() - last.size()), last);
    // The failure switch and the slots keep their setting between cases, so each is put back
    // before the next one is arranged.
    qxwpi::setSetupFails(false);
    services().createUart2f0 = [] { return true; };
    onPass = nullptr;
  }
}

TEST_F(MainLoopTest, AResetLineHeldLowRebootsOnTheSixthPassOnly) {
  int rebootAtPass = 0;
  platform_set_reboot_hook([&] {
    // Keeps the pass of the first call. The hook returns here instead of restarting the machine,
    // so the loop has to be ended by the flag.
    if (rebootAtPass == 0) rebootAtPass = passes;
    terminateProgram = 1;
  });
  onPass = [&] {
    if (passes == 2) sim.setRebootRequest(true);
  };

  EXPECT_EQ(runProgram(), 0);

  // Passes 3 to 7 read the line low and run on; the sixth low reading comes first in
  // the pass after them.
  EXPECT_EQ(rebootAtPass, 7);
  EXPECT_EQ(countOf(console, "External HW reset\r"), 1u);
}

}  // namespace

TEST_F(MainLoopTest, TheStreamLogAndTheUserPayloadRingsSurviveTheInProcessRestart) {
  // The rings are global and may hold records from earlier tests in the same process, which would
  // be read back first.
  streamLogReset();
  userPayloadReset();
  userPayload2BReset();
  const uint8_t data[] = {1, 2, 3};
  onPass = [&] {
    if (runs == 1 && passesInRun == 2) {
      StreamLogItem item;
      item.dataType = STREAM_LOG_TYPE_BEACON_EVENT;
      item.dataSize = sizeof data;
      item.dataPtr = data;
      streamLogAdd(&item);
      userPayloadWriteBuffer(5, sizeof data, data);
      userPayload2BWriteBuffer(6, sizeof data, data);
      exit_soft(3);
    }
    if (runs == 2 && passesInRun == 2) terminateProgram = 1;
  };

  EXPECT_EQ(runProgram(), 0);
  // Had the program not restarted, finding the records below would prove nothing.
  ASSERT_EQ(runs, 2);

  EXPECT_TRUE(streamLogDataReady());
  uint8_t answer[STREAM_LOG_ANSWER_SIZE] = {};
  streamLogPlaceToBuffer(answer);
  EXPECT_EQ(answer[7], 1);
  EXPECT_EQ(answer[8 + 6], 1);
  uint8_t record[USER_PAYLOAD_HOST_RECORD_MAX];
  // The three data bytes come back inside larger records, 13 bytes here and 9 from the second
  // ring, each starting with the number given at its write, 5 and 6.
  EXPECT_EQ(userPayloadReadBuffer(record), 13);
  EXPECT_EQ(record[0], 5);
  uint8_t taken[USER_PAYLOAD_2B_TAKEN_MAX];
  EXPECT_EQ(userPayload2BReadBuffer(taken), 9);
  EXPECT_EQ(taken[0], 6);
  userPayloadReset();
}
