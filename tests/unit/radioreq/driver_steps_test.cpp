// The radio driver's own steps: the time-reset-due test, the map requests it sends for
// the mobile beacons, the time-reset step and its retry when the board refuses it, and the
// acknowledgement the board gets for each kind of answer.
#include <algorithm>
#include <cstring>

#include "map/limiting_zones.h"
#include "map/map.h"
#include "map/send_zones.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "dev_functions/oscill.h"
#include "soft_functions/cflash.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

struct DueCase {
  uint32_t period, clock, slot, air;
  bool inverse;
  bool due;
};

TEST(TimeResetDueTest, ThePeriodMustLeaveRoomForTheSlotAndTheMargin) {
  const DueCase cases[] = {
      // inverse: period < clock + slot + 15200
      {100000, 80000, 4799, 0, true, false},
      {100000, 80000, 4801, 0, true, true},
      {100000, 80000, 4800, 0, true, false},  // equal is not less
      // non-inverse: period < clock + air + slot + 200, the air time counts
      {100000, 90000, 5000, 4799, false, false},
      {100000, 90000, 5000, 4801, false, true},
      {100000, 90000, 5000, 0, true, true},  // the inverse margin is the larger
      // no wrap near the top of the cycle clock
      {0xFFFFFFFFu, 0xFFFFFF00u, 0x200, 0, false, true},
      {0xFFFFFFFFu, 0x10, 0x10, 0x10, false, false},
  };
  for (const DueCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.period) + " " + std::to_string(c.clock) + " " + std::to_string(c.slot));
    EXPECT_EQ(timeResetDue(c.period, c.clock, c.slot, c.air, c.inverse), c.due);
  }
}

class DriverStepsTest : public MbMasterWorldTest {
 protected:
  // Outside the frozen cycle requests need no free slot, which only time resets open.
  void SetUp() override {
    MbMasterWorldTest::SetUp();
    savedTrack_ = router.unfrozenTrack;
    router.unfrozenTrack = false;
  }
  void TearDown() override {
    router.unfrozenTrack = savedTrack_;
    MbMasterWorldTest::TearDown();
  }

  // The first request frame the board took since the last look, to this address.
  // The requests to the address; the inverse cycle's time resets, broadcast in every
  // slot, are left out.
  std::vector<qxsim::SimRadioTx> requestsTo(uint8_t address) {
    std::vector<qxsim::SimRadioTx> out;
    for (const qxsim::SimRadioTx& tx : requestTx())
      if (tx.address == address && !(tx.data.size() > 0 && tx.data[0] == TIME_RESET_IA_FUNCTION)) out.push_back(tx);
    return out;
  }

  // Broadcasts of the free slot (messages, devices list) the board took.
  size_t freeSlotBroadcasts() const { return sim.radioTx().size() - requestTx().size(); }

 private:
  bool savedTrack_ = false;
};

struct MapRequestCase {
  const char* name;
  uint8_t id;
  uint8_t function;  // of the one frame sent, 0 when nothing goes out
  bool stays;        // the request is still raised after the pass
};

// Mobile beacon 9 holds each map request; with nothing planned by the reply scheduler
// (no owl, no submap due) the requests that depend on it are cleared without a frame.
TEST_F(DriverStepsTest, MapRequestsOfAMobileBeacon) {
  Device* mobile = add(9, 23);
  holdTimeResets();
  const MapRequestCase cases[] = {
      {"own position", DEV_RQ_NIMBET_POS, MBF_POSITION, true},
      {"no owl due", DEV_RQ_OWL_POS_FOR_NIMBET, 0, false},
      {"no submap due", DEV_RQ_SUBMAP_SETTINGS, 0, false},
      {"firmware status", DEV_RQ_FW_UPDATE_STATUS, MBF_FIRMWARE_STATUS, true},
      {"schedule outside the inverse system", DEV_RQ_SCHEDULE, 0, false},
      {"no ulto map and no zone left", DEV_RQ_ULTO_MAP_PART, 0, false},
  };
  for (const MapRequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(router_dev_com_set_access_needed(mobile, c.id, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
    passes(2);
    const std::vector<qxsim::SimRadioTx> sent = requestsTo(9);
    if (c.function) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].data.at(0), c.function);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(router_dev_com_get_access_needed(mobile, c.id), c.stays);
    router_dev_com_clear_access_needed(mobile, c.id);
    sim.clearCaptures();
    passes(100);  // whatever answer or time-out ends the exchange
    sim.clearCaptures();
  }
}

// A beacon's broadcast position waits while a mobile beacon still takes positions one
// by one, then goes to every device once and is over.
TEST_F(DriverStepsTest, ABroadcastPositionWaitsForTheSingleUploads) {
  Device* beacon = add(5, 22);
  Device* mobile = add(9, 23);
  holdTimeResets();
  ASSERT_EQ(router_dev_com_set_access_needed(mobile, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_MODE_NORMAL, drsInternal,
                                             DEV_RQ_OPT_DELAYED),
            racEnabled);
  ASSERT_EQ(router_dev_com_set_access_needed(beacon, DEV_RQ_BROADCAST_OWL_POS, DEV_RQ_MODE_NORMAL, drsInternal, 0),
            racEnabled);
  passes(1);
  EXPECT_TRUE(requestsTo(0).empty());
  EXPECT_TRUE(router_dev_com_get_access_needed(beacon, DEV_RQ_BROADCAST_OWL_POS)) << "still waiting";
  router_dev_com_clear_access_needed(mobile, DEV_RQ_OWL_POS_FOR_NIMBET);
  passes(3);
  const std::vector<qxsim::SimRadioTx> sent = requestsTo(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data.at(0), MBF_POSITION);
  EXPECT_EQ(sent[0].data.at(2), 5) << "about the beacon";
  EXPECT_FALSE(router_dev_com_get_access_needed(beacon, DEV_RQ_BROADCAST_OWL_POS));
}

TEST_F(DriverStepsTest, SelfOscillogramAndFileLineRequests) {
  Device* dev = add(6);
  const uint8_t hostRequest[6] = {6, 3, 2, 0, 0, 7};
  oscill_process_usb_request_selfrcv(6, hostRequest);
  ASSERT_EQ(router_dev_com_set_access_needed(dev, 18, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
  passes(2);
  std::vector<qxsim::SimRadioTx> sent = requestsTo(6);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, hexBytes("03 02 23 00 07 00"));
  oscill_init();
  passes(400);  // the self-oscillogram's long time-out
  sim.clearCaptures();
  const uint8_t line[2] = {'o', 'k'};
  for (uint16_t file : {uint16_t{MB_FILE_INDEX_LIMIT}, uint16_t{3}}) {
    SCOPED_TRACE(file);
    buffered_set_file_line(6, file, 1, line, 2);
    ASSERT_EQ(router_dev_com_set_access_needed(dev, MB_RQ_WRITE_FILE, DEV_RQ_MODE_NORMAL, drsInternal, 0),
              racEnabled);
    passes(2);
    sent = requestsTo(6);
    const bool refused = file >= MB_FILE_INDEX_LIMIT;
    ASSERT_EQ(sent.size(), refused ? 0u : 1u);
    if (!refused) {
      EXPECT_EQ(sent[0].data, hexBytes("10 03 F0 01 00 02 6F 6B 00"));
    }
    EXPECT_EQ(router_dev_com_get_access_needed(dev, MB_RQ_WRITE_FILE), !refused) << "a refused line is cleared";
    router_dev_com_clear_access_needed(dev, MB_RQ_WRITE_FILE);
    passes(400);
    sim.clearCaptures();
  }
}

// The board refuses every radio transmission: the free slot before the time reset (the
// devices list, then the numbered slots) comes once a period, not on every pass.
TEST_F(DriverStepsTest, ATimeResetThatDidNotGoOutIsTriedAgainAPeriodLater) {
  saveable_data_cflash.router_saveable.updateRateIndex = 7;  // 62.5 ms
  const uint32_t periodMs = nimbetUpdateDelayX100us() / 10;
  ASSERT_EQ(periodMs, 62u);
  sim.setFault(11, {qxsim::SimFaultKind::ErrorAnswer, 4, 1000});
  // The time resets handed to the board (a transmit command's frame starts at byte 2),
  // and the free slot opened before each.
  auto tries = [this] {
    size_t n = 0;
    for (const qxsim::SimRequest& r : sim.requestsOf(11))
      if (r.payload.size() > 2 && r.payload[2] == TIME_RESET_NIA_FUNCTION) n++;
    return n;
  };
  auto slots = [this, &tries] { return sim.requestsOf(11).size() - tries() + pi2m_free_slot_count(); };
  passes(1);
  EXPECT_EQ(tries(), 1u);
  EXPECT_EQ(slots(), 1u) << "the devices list";
  passes(static_cast<int>(periodMs) - 5);
  EXPECT_EQ(tries(), 1u) << "within the period";
  EXPECT_EQ(slots(), 1u);
  passes(20);
  EXPECT_EQ(tries(), 2u) << "once more a period later";
  EXPECT_EQ(slots(), 2u);
}

// With the transmitter marker on nobody yet, the time-reset step starts from the
// modem's own record, which moves the marker on to the first transmitter; taken
// literally the cycle would wait for a selection that never comes.
TEST_F(DriverStepsTest, TheFirstTimeResetMovesTheMarkerToATransmitter) {
  router.setTestMode(0x80);  // a battery test: every awake beacon transmits
  Device* beacon = add(5, 22);
  ASSERT_TRUE(us_transmitter_device(5));
  ASSERT_EQ(router.selectNextUSTransmitter(), 255);
  passes(1);
  EXPECT_EQ(router.nextUSTransmitterAddress, beacon->address);
  router.setTestMode(0);
}

// The ulto map goes chunk by chunk while the request stays; with nothing left the
// request is cleared and the pass goes on to the zone step.
TEST_F(DriverStepsTest, TheUltoMapPartRequestSendsAChunkUntilNothingIsLeft) {
  Device* mobile = add(9, 23);
  std::vector<uint8_t> image(60, 0x5A);
  uint8_t* savedBuffer = ultoMap.ultoMapBuffer;
  const uint32_t savedSize = ultoMap.ultoMapBufferSize;
  ultoMap.ultoMapBuffer = image.data();
  ultoMap.ultoMapBufferSize = static_cast<uint32_t>(image.size());
  for (uint32_t offset : {0u, 60u}) {
    SCOPED_TRACE(offset);
    mobile->ultoMapTxOffset = offset;
    ASSERT_EQ(router_dev_com_set_access_needed(mobile, DEV_RQ_ULTO_MAP_PART, DEV_RQ_MODE_NORMAL, drsInternal, 0),
              racEnabled);
    console([&] { passes(2); });
    const std::vector<qxsim::SimRadioTx> sent = requestsTo(9);
    EXPECT_EQ(sent.size(), offset < image.size() ? 1u : 0u);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].data.at(0), MBF_INTERNAL_PAYLOAD);
    }
    EXPECT_EQ(router_dev_com_get_access_needed(mobile, DEV_RQ_ULTO_MAP_PART), offset < image.size());
    router_dev_com_clear_access_needed(mobile, DEV_RQ_ULTO_MAP_PART);
    passes(400);
    sim.clearCaptures();
  }
  // A chunk the radio refused is a failed exchange: the request stays for its retry.
  mobile->ultoMapTxOffset = 0;
  mobile->ultoMapTxRepeat = 0;
  ASSERT_EQ(router_dev_com_set_access_needed(mobile, DEV_RQ_ULTO_MAP_PART, DEV_RQ_MODE_NORMAL, drsInternal, 0),
            racEnabled);
  refuseNext(11);
  console([&] { passes(2); });
  EXPECT_TRUE(router_dev_com_get_access_needed(mobile, DEV_RQ_ULTO_MAP_PART));
  EXPECT_EQ(mobile->ultoMapTxRepeat, 1);
  router_dev_com_clear_access_needed(mobile, DEV_RQ_ULTO_MAP_PART);
  ultoMap.ultoMapBuffer = savedBuffer;
  ultoMap.ultoMapBufferSize = savedSize;
}

// In oscilloscope mode each time reset first asks the receiver for its trace, the
// cycle is kept short, the next time reset waits a period plus 50 ms, and the receiver's
// range of the transmitter is then read.
TEST_F(DriverStepsTest, InOscilloscopeModeTheReceiverIsAskedAndItsRangeRead) {
  Device* tx = add(5, 22);
  Device* rx = add(6, 22);
  rx->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  uint8_t hostRequest[6] = {6, 3, 0x04, 0, 0, 5};  // part 0, channels off, transmitter 5
  uint8_t answer[OSCILL_ANSWER_SIZE] = {};
  oscill_process_usb_request(6, hostRequest, answer);
  ASSERT_TRUE(oscill_active_mode());
  ASSERT_EQ(get_oscill_receiver_device(), 6);
  set_range_us_tx_address(5);
  sim.clearCaptures();
  sendTimeResetForDevice(tx);
  const std::vector<qxsim::SimRadioTx> asked = requestsTo(6);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].data.at(0), OSCILL_REQUEST_CODE);
  const uint32_t periodUs = std::min<uint32_t>(nimbetUpdateDelayX100us(), 2500) * 100u;
  EXPECT_EQ(get_router_delay_between_time_reset_us(), periodUs);
  EXPECT_EQ(get_router_ultrasound_delay_time_us(), periodUs + periodUs + 50000u);
  EXPECT_EQ(get_router_range_cycle_stage(), RCS_RANGES_READ);
  sim.clearCaptures();
  // The trace request to the receiver awaits its answer (none comes: the receiver is
  // not in the world); the range read comes once a period has passed since the time
  // reset, not before.
  EXPECT_FALSE(router_dev_com_send_needed_radio_request());
  EXPECT_TRUE(sim.radioTx().empty());
  auto rangeRead = [&] {
    bool raised = router_dev_com_get_access_needed(rx, DEV_RQ_RANGE_RESULT);
    for (const qxsim::SimRadioTx& t : requestsTo(6)) raised |= t.data.at(0) == 'S';
    return raised;
  };
  const int periodMs = static_cast<int>(periodUs / 1000u);
  console([&] { passes(periodMs - 10); });
  EXPECT_FALSE(rangeRead()) << "within the period";
  console([&] { passes(20); });
  EXPECT_TRUE(rangeRead());
  // With no transmitter known (0) nothing is raised; taken as an address, 0 would name
  // the modem's own record as the transmitter.
  router_dev_com_clear_access_needed(rx, DEV_RQ_RANGE_RESULT);
  set_range_us_tx_address(0);
  set_router_range_cycle_stage(RCS_RANGES_READ);
  set_oscill_read_us_range_requests();
  EXPECT_FALSE(router_dev_com_get_access_needed(rx, DEV_RQ_RANGE_RESULT));
  EXPECT_EQ(get_router_range_cycle_stage(), RCS_RANGES_READ);
  oscill_init();
  ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
}

// A time reset held back for the answers of an anybody-home broadcast goes out on its
// next try without the receiver's trace request and the free slot again: sent again, the
// free slot could open a new answer window each time and the time reset never went.
TEST_F(DriverStepsTest, AnOscilloscopeTimeResetHeldForAnybodyHomeAnswersGoesOutNextWithoutAskingAgain) {
  Device* tx = add(5, 22);
  Device* rx = add(6, 22);
  rx->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  uint8_t hostRequest[6] = {6, 3, 0x04, 0, 0, 5};
  uint8_t answer[OSCILL_ANSWER_SIZE] = {};
  oscill_process_usb_request(6, hostRequest, answer);
  ASSERT_TRUE(oscill_active_mode());
  router.unfreezeForTimeMs(10000);
  wakeup_single_device(6, 1, 3);  // a wake under way: anybody-home answers are awaited
  ASSERT_TRUE(pi2m_anybodyHomeTransmit(0));
  ASSERT_TRUE(anybodyHomeReplyReceivingNow());
  auto timeResets = [this] {
    size_t n = 0;
    for (const qxsim::SimRadioTx& t : sim.radioTx()) n += !t.data.empty() && t.data[0] == TIME_RESET_NIA_FUNCTION;
    return n;
  };
  sim.clearCaptures();
  sendTimeResetForDevice(tx);
  EXPECT_EQ(requestsTo(6).size(), 1u) << "the trace request";
  EXPECT_EQ(timeResets(), 0u) << "held for the answers";
  while (anybodyHomeReplyReceivingNow()) clock_.advance(0.001);
  sim.clearCaptures();
  sendTimeResetForDevice(tx);
  EXPECT_TRUE(requestsTo(6).empty()) << "asked once for this time reset";
  EXPECT_EQ(timeResets(), 1u);
  oscill_init();
  ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
  sleep_net_init();
}

// The oscilloscope's partial mode (mode code 4, skip count 1): every second time reset
// measures, with the chosen transmitter; the others keep the cycle's own transmitter,
// here the mobile beacon. Neither time reset falls back to the modem's own.
TEST_F(DriverStepsTest, ThePartialOscilloscopeModeAlternatesTheChosenTransmitterAndTheCycles) {
  saveable_data_cflash.router_saveable2.oscill_skip_count = 1;
  add(5, 22);
  Device* rx = add(6, 22);
  rx->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  add(9, 23);
  std::vector<uint8_t> named;  // the transmitter of each time reset
  for (int ms = 0; ms < 3000; ms += 100) {
    uint8_t hostRequest[6] = {6, 3, 0x04, 0, 0, 5};  // part 0, mode code 4, transmitter 5
    uint8_t answer[OSCILL_ANSWER_SIZE] = {};
    oscill_process_usb_request(6, hostRequest, answer);
    console([&] { passes(100); });
    for (const qxsim::SimRadioTx& t : sim.radioTx())
      if (t.data.size() > 1 && t.data[0] == TIME_RESET_NIA_FUNCTION) named.push_back(t.data[1]);
    sim.clearCaptures();
  }
  ASSERT_GE(named.size(), 6u);
  // The second half: the first ones may still start from the marker of before the mode.
  const std::vector<uint8_t> steady(named.begin() + static_cast<std::ptrdiff_t>(named.size() / 2), named.end());
  EXPECT_EQ(std::count(steady.begin(), steady.end(), 0), 0) << "a time reset of the modem's own: " << qxsim::toHex(named);
  EXPECT_GT(std::count(steady.begin(), steady.end(), 5), 0) << "the chosen transmitter";
  EXPECT_GT(std::count(steady.begin(), steady.end(), 9), 0) << "the cycle's own transmitter";
  oscill_init();
  ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
  saveable_data_cflash.router_saveable2.oscill_skip_count = 1;
}

// The inverse system broadcasts a submap's pending settings once no mobile beacon still
// takes submaps one by one, and after the mobile's schedule.
TEST_F(DriverStepsTest, TheInverseSystemBroadcastsPendingSubmapSettings) {
  setInverse(true);
  ASSERT_EQ(world.control(sim, "dev add 9 type 23"), "ok\n");
  Device* mobile = add(9, 23);
  Submap* sm = router.getMap()->getSubmap(0);
  sm->sendBroadcastSettingsNeeded_ia = true;
  ASSERT_EQ(router_dev_com_set_access_needed(mobile, DEV_RQ_SUBMAP_SETTINGS, DEV_RQ_MODE_NORMAL, drsInternal,
                                             DEV_RQ_OPT_DELAYED),
            racEnabled);
  router_dev_com_send_needed_radio_request();
  EXPECT_TRUE(requestsTo(0).empty());
  EXPECT_TRUE(sm->sendBroadcastSettingsNeeded_ia);
  router_dev_com_clear_access_needed(mobile, DEV_RQ_SUBMAP_SETTINGS);
  EXPECT_TRUE(getDeviceRequestFlag(mobile, DEV_RQ_SCHEDULE)) << "the new mobile is to be scheduled";
  EXPECT_TRUE(router_dev_com_send_needed_radio_request());
  EXPECT_TRUE(requestsTo(0).empty()) << "its schedule goes first";
  passes(40);  // the simulated mobile confirms it
  EXPECT_FALSE(getDeviceRequestFlag(mobile, DEV_RQ_SCHEDULE));
  const std::vector<qxsim::SimRadioTx> sent = requestsTo(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data.at(0), MBF_SUBMAP_SETTINGS);
  EXPECT_EQ(sent[0].data.at(1), sm->id);
  EXPECT_FALSE(sm->sendBroadcastSettingsNeeded_ia);
  setInverse(false);
}

// The inverse system broadcasts a queued zone packet by packet, but not while zone
// replies are awaited.
TEST_F(DriverStepsTest, TheInverseSystemBroadcastsAQueuedZone) {
  setInverse(true);
  add(9, 23);
  LimitingZone* zone = limitingZones.findOrAddZone(3);
  ASSERT_NE(zone, nullptr);
  zone->zonePolygon.allocatePoints(3);
  for (uint8_t i = 0; i < 3; ++i) zone->zonePolygon.setPoint(i, static_cast<int16_t>(100 * i), 50);
  limitingZones.setZonesForSending(sendBroadcastFirst);
  sendZones2Beacons.reset(nullptr);
  sendZones2Beacons.numBeaconsRepliesWait = 1;
  router_dev_com_send_needed_radio_request();
  EXPECT_TRUE(requestsTo(0).empty()) << "replies awaited";
  sendZones2Beacons.numBeaconsRepliesWait = 0;
  EXPECT_TRUE(router_dev_com_send_needed_radio_request());
  const std::vector<qxsim::SimRadioTx> sent = requestsTo(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data.at(0), MBF_ZONES);
  EXPECT_EQ(sent[0].addressing, 1);
  EXPECT_EQ(zone->sendMode, sendBroadcast);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, limitingZones.getZoneIndex(zone));
  limitingZones.deleteAllZones();
  sendZones2Beacons.reset(nullptr);
  setInverse(false);
}

// The submaps' settings and the zones are broadcast only after the upload's earlier
// steps: a position still to go (a broadcast one, or the mobile's own) goes first, then
// the settings, then the zone. The simulated mobile confirms each.
TEST_F(DriverStepsTest, SubmapSettingsAndZonesWaitForTheEarlierUploadSteps) {
  setInverse(true);
  holdTimeResets();
  ASSERT_EQ(world.control(sim, "dev add 9 type 23"), "ok\n");
  Device* mobile = add(9, 23);
  passes(40);
  ASSERT_FALSE(getDeviceRequestFlag(mobile, DEV_RQ_SCHEDULE)) << "the mobile confirmed its schedule";
  Submap* sm = router.getMap()->getSubmap(0);
  LimitingZone* zone = limitingZones.findOrAddZone(3);
  ASSERT_NE(zone, nullptr);
  zone->zonePolygon.allocatePoints(3);
  for (uint8_t i = 0; i < 3; ++i) zone->zonePolygon.setPoint(i, static_cast<int16_t>(100 * i), 50);
  // (The schedule, request 40, is in the test above: its confirmation comes first.)
  for (uint8_t id : {DEV_RQ_BROADCAST_OWL_POS, DEV_RQ_NIMBET_POS}) {
    sim.clearCaptures();
    sm->sendBroadcastSettingsNeeded_ia = true;
    limitingZones.setZonesForSending(sendBroadcastFirst);
    sendZones2Beacons.reset(nullptr);
    ASSERT_EQ(router_dev_com_set_access_needed(mobile, id, DEV_RQ_MODE_NORMAL, drsInternal, DEV_RQ_OPT_DELAYED),
              racEnabled);
    passes(150);
    std::vector<uint8_t> order;
    for (const qxsim::SimRadioTx& tx : requestTx())
      if (!tx.data.empty() && tx.data[0] >= MBF_POSITION && tx.data[0] <= MBF_ZONES) order.push_back(tx.data[0]);
    ASSERT_GE(order.size(), 3u) << int(id);
    EXPECT_EQ(std::vector<uint8_t>(order.begin(), order.begin() + 3),
              (std::vector<uint8_t>{MBF_POSITION, MBF_SUBMAP_SETTINGS, MBF_ZONES}))
        << "request " << int(id);
    EXPECT_FALSE(getDeviceRequestFlag(mobile, id));
  }
  limitingZones.deleteAllZones();
  sendZones2Beacons.reset(nullptr);
  setInverse(false);
}

struct AckCase {
  const char* name;
  uint8_t mode;  // of the request the answer ends
  uint8_t kind, result;
};

// Each answer the board delivers is acknowledged with [kind][result]: [1][0] for an
// announcement, else kind 0 and the request's result, 1 for a request of mode 1.
TEST_F(DriverStepsTest, TheAcknowledgementKindsAtTheBoard) {
  qxsim::SimDeviceIdentity id;
  id.address = 0x21;
  world.addDevice(id);
  Device* dev = add(0x21);
  set_device_enabled_flag(0x21);
  const AckCase cases[] = {
      {"normal read", DEV_RQ_MODE_NORMAL, 0, 0},
      {"read never retried", DEV_RQ_MODE_NO_RETRY, 0, 1},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(router_dev_com_set_access_needed(dev, 11, c.mode, drsInternal, 0), racEnabled);
    console([&] { passes(60); });
    const std::vector<qxsim::SimRequest> acks = sim.requestsOf(8);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].payload, (std::vector<uint8_t>{c.kind, c.result}));
    EXPECT_FALSE(router_dev_com_get_access_needed(dev, 11));
    sim.clearCaptures();
  }
  qxsim::SimDeviceIdentity announcer;
  announcer.address = 0x22;
  set_device_enabled_flag(0x22);
  world.startAnnouncing(world.addDevice(announcer), clock_.now());
  console([&] { passes(30); });
  const std::vector<qxsim::SimRequest> acks = sim.requestsOf(8);
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks[0].payload, (std::vector<uint8_t>{1, 0})) << "an announcement";
  ASSERT_NE(router.findDevice(0x22), nullptr);
}

}  // namespace
