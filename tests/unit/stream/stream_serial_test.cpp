// The serial side: frames held back while the UART is busy and drained one per pass in
// bit order, the frames that follow a position, the periodic frames, the serial modes,
// the no-data frame and the stream-log records.
#include "protocols/stream_udp.h"
#include "router/beacon_pairs.h"
#include "unit/stream/stream_fixture.h"

namespace {

// Checks when frames leave the serial side, not just what they hold. Position and IMU calls send
// at once if the UART is free and the serial mode is binary; on a busy UART they leave a flag that
// stream_serial_service works off later, one per pass. Free passes then send quality, raw
// distances, telemetry and the periodic beacons frame. The tests move the work time by hand and
// count frames per pass, relying on framesSent and codesSent to return only what is new. Settings,
// sinks and selections are global, so some tests put them back at the end.
constexpr uint8_t kQualityOn = 0x80;        // protocol_flags bit 7
constexpr uint8_t kRawDistancesOn = 0x20;   // interfacesControlFlags bit 5
constexpr uint8_t kTelemetryOn = 0x80;      // interfacesControlFlags bit 7
constexpr uint8_t kDebugRecordsOn = 0x04;   // mode_b9 bit 2

// Shared by the sink function and its test; it outlives a test, so the user clears it before the
// first send.
std::vector<UDP_PositionValue>& udpPositions() {
  static std::vector<UDP_PositionValue> sent;
  return sent;
}

// Stores a copy of the value, so the checks do not depend on what the pointer refers to after the
// call returns.
void collectUdpPosition(const UDP_PositionValue* pos) { udpPositions().push_back(*pos); }

}  // namespace

TEST_F(StreamTest, BusyUartDefersPositionImuAndUserPayloadAndDrainsThemInOrder) {
  streamedMobile();
  IMUDataForStream.isRaw = 1;
  // Uses up the beacons frame that is due on the first pass, so it cannot appear among the drained
  // frames below.
  stream_serial_service();
  EXPECT_EQ(codesSent(), std::vector<uint16_t>{SDC_BEACONS_CM}) << "the first pass";
  uartBusy(true);
  serialSendFrameAfterMapUpdate();
  serialSendIMUFrame();
  stream_serial_send_frame_quorvantix(SDT_USER_PAYLOAD);
  // Each kind has its own bit. The user payload bit is set by the call alone, before anyone looks
  // whether a block exists.
  EXPECT_EQ(stream_serial_deferred_flags(), SDF_POSITION | SDF_IMU | SDF_USER_PAYLOAD);
  stream_serial_service();
  EXPECT_TRUE(framesSent().empty()) << "nothing while the UART is busy";

  uartBusy(false);
  std::vector<std::vector<uint16_t>> perPass;
  for (int pass = 0; pass < 4; pass++) {
    stream_serial_service();
    perPass.push_back(codesSent());
  }
  // The third pass works off the user payload bit but has no block to send, so it gives no frame
  // and still clears the flag. The fourth shows that nothing is left.
  const std::vector<std::vector<uint16_t>> expected = {{SDC_POSITION_CM}, {SDC_IMU_RAW}, {}, {}};
  EXPECT_EQ(perPass, expected);
  EXPECT_EQ(stream_serial_deferred_flags(), 0);
}

// A busy UART leaves a flag, not a stored frame. The position is built when it drains, from the
// mobile selected at that moment, so mobile 6's position is lost and the one frame carries address
// 5.
TEST_F(StreamTest, WhileBusyOnlyTheLastMobilesPositionSurvives) {
  mobile(6, 100, 200, 300);
  streamedMobile();
  uartBusy(true);
  set_stream_serial_nimbet(router.findDevice(6));
  serialSendFrameAfterMapUpdate();
  set_stream_serial_nimbet(router.findDevice(5));
  serialSendFrameAfterMapUpdate();
  uartBusy(false);
  stream_serial_service();
  const std::vector<Bytes> frames = framesSent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][5 + 11], 5);
}

TEST_F(StreamTest, ThreeMobilesGiveThreeQualityFramesOnePerPassInStreamingOrder) {
  saveable_data_cflash.mode_saveable.protocol_flags = kQualityOn;
  setUltrasoundTxTimestamp(1000);
  // The addresses are deliberately out of order: the quality frames must follow the order of
  // streaming, 7, 5, 6, and not the order of addresses.
  for (uint8_t a : {7, 5, 6}) {
    set_stream_serial_nimbet(mobile(a));
    serialSendFrameAfterMapUpdate();
  }
  EXPECT_EQ(codesSent(), std::vector<uint16_t>(3, SDC_POSITION_CM));
  std::vector<uint8_t> order;
  for (int pass = 0; pass < 3; pass++) {
    stream_serial_service();
    const std::vector<Bytes> frames = framesSent();
    ASSERT_EQ(frames.size(), 1u) << "pass " << pass;
    EXPECT_EQ(codeOf(frames[0]), SDC_QUALITY);
    order.push_back(frames[0][5]);
  }
  EXPECT_EQ(order, (std::vector<uint8_t>{7, 5, 6}));
  // The beacons frame was due from the first pass but gives way until the quality list is empty.
  stream_serial_service();
  EXPECT_EQ(codesSent(), std::vector<uint16_t>{SDC_BEACONS_CM});
}

// The minimum itself is accepted: 49 against 50 sends nothing and leaves streamNimbetPosExecuted
// false, while 50 sends.
TEST_F(StreamTest, TrustBelowTheMinimumGivesNoPositionFrame) {
  saveable_data_cflash.router_saveable.minUsSignalQuality = 50;
  MobileDevice* m = streamedMobile();
  m->map_data.posGlobal.trustPercents = 49;
  serialSendFrameAfterMapUpdate();
  EXPECT_TRUE(framesSent().empty());
  EXPECT_FALSE(streamNimbetPosExecuted);
  m->map_data.posGlobal.trustPercents = 50;
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(framesSent().size(), 1u);
}

TEST_F(StreamTest, NoDataFrameResendsTheLastPositionOnlyWithStreamingModeAndThresholdZero) {
  streamedMobile();
  const struct {
    uint8_t protocolFlags;
    uint8_t minQuality;
    size_t frames;
  } cases[] = {{0x00, 0, 1}, {0x20, 0, 0}, {0x00, 10, 0}, {0x06, 0, 1}, {0x01, 0, 0}, {0x03, 0, 0}};
  for (const auto& c : cases) {
    saveable_data_cflash.mode_saveable.protocol_flags = c.protocolFlags;
    saveable_data_cflash.router_saveable.minUsSignalQuality = c.minQuality;
    stream_serial_send_no_data_frame();
    EXPECT_EQ(framesSent().size(), c.frames) << int(c.protocolFlags) << " " << int(c.minQuality);
  }
  atWorkTime(1500);
  saveable_data_cflash.mode_saveable.protocol_flags = 0;
  saveable_data_cflash.router_saveable.minUsSignalQuality = 0;
  stream_serial_send_no_data_frame();
  const Bytes f = framesSent().at(0);
  // The resent frame keeps the original stamp, so its age is 1500 - 1000 = 500 ms and the reader
  // can tell an old position from a new one.
  EXPECT_EQ(f[5 + 14] | f[5 + 15] << 8, 500) << "the age grows";
}

TEST_F(StreamTest, SerialModesOtherThanBinarySendNoFrames) {
  streamedMobile();
  IMUDataForStream.isRaw = 1;
  // The same calls that send in mode 0 must stay silent here, including the service pass with its
  // periodic frames.
  for (uint8_t mode : {1, 2, 3, 15}) {
    saveable_data_cflash.mode_saveable.protocol_flags = mode;
    serialSendFrameAfterMapUpdate();
    serialSendIMUFrame();
    stream_serial_service();
    EXPECT_TRUE(framesSent().empty()) << int(mode);
  }
  EXPECT_TRUE(isQuorvantixStream(0));
  EXPECT_TRUE(isQuorvantixStream(6));
  EXPECT_FALSE(isQuorvantixStream(1));
}

TEST_F(StreamTest, LoggedFramesEqualTheFramesSent) {
  saveable_data_cflash.mode_saveable.protocol_flags = kQualityOn;
  saveable_data_cflash.mode_saveable.interfacesControlFlags = kRawDistancesOn;
  streamedMobile();
  router.router_last_us_ranges_stream[0] = {21, 5, 3000};
  beacon(9, 100, 200, 300);
  IMUDataForStream.isRaw = 0;
  IMUDataForStream.timestamp = 990;
  serialSendFrameAfterMapUpdate();
  serialSendIMUFrame();
  // Position and IMU have gone already; three passes take quality, raw distances and beacons in
  // turn, and the fourth proves that nothing follows.
  for (int pass = 0; pass < 4; pass++) stream_serial_service();
  const std::vector<Bytes> frames = framesSent();
  std::vector<Bytes> logged;
  std::vector<uint32_t> stamps;
  for (const LoggedRecord& r : loggedRecords()) {
    // The sink also receives other record types, which have no counterpart on the UART.
    if (r.type != STREAM_LOG_TYPE_FRAME) continue;
    logged.push_back(r.data);
    stamps.push_back(r.stamp);
  }
  ASSERT_EQ(frames.size(), 5u);  // position, IMU, quality, raw distances, beacons
  EXPECT_EQ(logged, frames);
  // Position and raw distances are logged with the transmission time 1000, the IMU frame with its
  // record's 990, and quality and beacons with the current time 1020.
  EXPECT_EQ(stamps, (std::vector<uint32_t>{1000, 990, 1020, 1000, 1020}));
}

TEST_F(StreamTest, BeaconsFrameEveryTenSecondsFromTheFirstPass) {
  std::vector<uint32_t> sentAt;
  // Steps of 2500 ms land exactly on the period, so a frame is due at a difference of 10000 and
  // not only after it. No beacon exists here, yet the empty frames still go.
  for (uint32_t t = 0; t <= 30000; t += 2500) {
    atWorkTime(t);
    stream_serial_service();
    if (!framesSent().empty()) sentAt.push_back(t);
  }
  EXPECT_EQ(sentAt, (std::vector<uint32_t>{0, 10000, 20000, 30000}));
}

TEST_F(StreamTest, PeriodicFramesStartOverWhenTheWorkTimeRestarts) {
  atWorkTime(50000);
  stream_serial_service();
  EXPECT_EQ(framesSent().size(), 1u);
  localtime_init();  // the in-process restart starts the work time again
  // The last send at 50000 now lies in the future. Waiting for 60000 would silence the periodic
  // frames for a minute, so a clock that went back must count as due.
  atWorkTime(100);
  stream_serial_service();
  EXPECT_EQ(framesSent().size(), 1u) << "not 10 s after the old clock's 50 s";
}

TEST_F(StreamTest, DebugRecordAtMostEveryEighthOfASecond) {
  saveable_data_cflash.mode_saveable.mode_b9 = kDebugRecordsOn;
  orbinodeVcc_mv = 3300;
  lastRssiItems[0] = {3, 0x7F};
  lastRssiItems[1] = {0, 0x40};
  totalDevicesRadioFails = 7;
  ccRadioSettings.radioChipType = 0;
  std::vector<uint32_t> at;
  // Counted from the last record, 1100 is 100 ms on and too early, 1125 is exactly 125 ms and due,
  // 1200 is 75 ms and too early, and 1250 is due again: three records.
  for (uint32_t t : {1000u, 1100u, 1125u, 1200u, 1250u}) {
    atWorkTime(t);
    stream_serial_service();
  }
  std::vector<LoggedRecord> debug;
  for (const LoggedRecord& r : loggedRecords())
    if (r.type == STREAM_LOG_TYPE_DEBUG) debug.push_back(r);
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[1].stamp, 1125u);
  const Bytes& d = debug[0].data;
  ASSERT_EQ(d.size(), STREAM_DEBUG_RECORD_SIZE);
  EXPECT_EQ(d[0] | d[1] << 8, 200);
  EXPECT_EQ(d[2] | d[3] << 8, 3300);
  EXPECT_EQ(d[4] | d[5] << 8, 1000);
  // The RSSI is stored as a magnitude: 0x7F on chip type 0 is -11 dBm, written as 11. The second
  // item has address 0, so its raw 0x40 is left out and both bytes are zero.
  EXPECT_EQ(Bytes(d.begin() + 8, d.begin() + 12), (Bytes{3, 11, 0, 0}));
  EXPECT_EQ(d[34] | d[35] << 8, 7);
  // These are globals outside the stream state, so they are returned to zero for the tests that
  // follow.
  lastRssiItems[0] = {0, 0};
  lastRssiItems[1] = {0, 0};
  totalDevicesRadioFails = 0;
}

TEST_F(StreamTest, WifiScanRecordAndTimingRequests) {
  stream_serial_network_status_if_needed(true);
  ASSERT_EQ(loggedRecords().size(), 1u);
  EXPECT_EQ(loggedRecords()[0].type, STREAM_LOG_TYPE_WIFI_SCAN);
  EXPECT_EQ(loggedRecords()[0].data.size(), STREAM_WIFI_SCAN_RECORD_SIZE);
  sendTimingsNeeded = true;
  stream_serial_service();
  // One pass consumes the request; a flag left set would ask for the timings again on the next
  // pass.
  EXPECT_FALSE(sendTimingsNeeded);
}

TEST_F(StreamTest, TelemetryFramesFollowPositionsAndCarryTheSelectedDevice) {
  saveable_data_cflash.mode_saveable.interfacesControlFlags = kTelemetryOn;
  saveable_data_cflash.mode_saveable.telemetryInterval = 100;
  beacon(7, 0, 0, 0);
  beacon(8, 0, 0, 0);
  streamedMobile();
  std::vector<uint8_t> carried;
  for (int pass = 0; pass < 12; pass++) {
    if (pass % 3 == 0) serialSendFrameAfterMapUpdate();
    stream_serial_service();
    for (const Bytes& f : framesSent())
      if (codeOf(f) == SDC_TELEMETRY) carried.push_back(f[5 + 3]);
  }
  // The first pass without a deferred frame marks every device; the selection, one
  // device per pass, has then gone past 7 and 8 and finds 5 first.
  EXPECT_EQ(carried, (std::vector<uint8_t>{5, 7, 8}));
  // Taking a frame clears the device's request, which is why twelve passes at an unchanged work
  // time carry each device once.
  for (uint8_t a : {7, 8, 5}) EXPECT_FALSE(router.findDevice(a)->getDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED));
}

TEST_F(StreamTest, TelemetrySelectionWaitsForTheSerialPathAndFeedsTheUdpPath) {
  beacon(7, 0, 0, 0);
  Device* b = beacon(8, 0, 0, 0);
  b->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
  // Each call looks at one device. The first finds 7 without a request and selects nothing; the
  // next moves on to 8.
  stream_telemetry_select(true);  // device 7: no telemetry wanted
  EXPECT_FALSE(stream_telemetry_due(STREAM_PATH_UART));
  stream_telemetry_select(true);
  EXPECT_TRUE(stream_telemetry_due(STREAM_PATH_UART));
  EXPECT_TRUE(stream_telemetry_due(STREAM_PATH_UDP));
  router.findDevice(7)->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
  stream_telemetry_select(true);  // the serial path has not taken device 8 yet
  uint8_t buf[64];
  // The UDP path taking device 8 does not release the selection. The serial path must still get
  // the same device, or it would miss it.
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_TELEMETRY, buf, true), 16);
  EXPECT_EQ(buf[5 + 3], 8);
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_TELEMETRY, buf, false), 16);
  EXPECT_EQ(buf[5 + 3], 8);
  // Once taken by the serial path, the frame is not repeated, and device 7 keeps its request until
  // a later selection reaches it.
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_TELEMETRY, buf, false), 0);
  EXPECT_TRUE(router.findDevice(7)->getDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED));
}

TEST_F(StreamTest, SelectedMobileThatLeftTheListIsNotRead) {
  MobileDevice* m = streamedMobile();
  router.devicesList.remove(5);
  // Any pointer kept from the selection would now dangle, so the getter must find the mobile
  // through the list and return nullptr when address 5 is gone. Both send calls must cope with
  // that and send nothing.
  delete m;
  EXPECT_EQ(get_stream_serial_nimbet(), nullptr);
  serialSendFrameAfterMapUpdate();
  stream_serial_send_no_data_frame();
  EXPECT_TRUE(framesSent().empty());
}

TEST_F(StreamTest, SelectionCountAndTimeStamps) {
  setUltrasoundTxTimestamp(1000);
  // The second call makes 1250 current but must keep 1000 as the previous stamp, which the inverse
  // system check below depends on.
  setUltrasoundTxTimestamp(1250);
  EXPECT_EQ(getUltrasoundTxTimestamp(), 1250u);
  set_stream_serial_nimbet(mobile(5));
  set_stream_serial_nimbet(mobile(6));
  EXPECT_EQ(get_stream_nimbets_number(), 2);
  reset_stream_nimbets_counter();
  EXPECT_EQ(get_stream_nimbets_number(), 0);
  atWorkTime(1300);
  // Inverse system, positions computed after the next time reset: the previous stamp.
  systemOptions = 1;
  router.curUsTransmitTimingMode = calcPosAfterNextTimeReset;
  set_stream_serial_nimbet(router.findDevice(5));
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_POSITION_CM));
  const Bytes f = framesSent().at(0);
  EXPECT_EQ(f[5] | f[6] << 8, 1000);
  // The age is measured from the stamp that was sent, 1300 - 1000 = 300, not from the newer 1250.
  EXPECT_EQ(f[5 + 14] | f[5 + 15] << 8, 300);
}

TEST_F(StreamTest, UdpPositionGoesForEveryNewPositionWhateverTheSerialSide) {
  stream_serial_set_udp_position_sink(collectUdpPosition);
  udpPositions().clear();
  MobileDevice* m = streamedMobile();
  m->speedReceived = true;
  m->speedX_mms = -7;
  beaconsCombinations.addCombination(new BeaconsPair(5, 6, false, 50, PAIR_FLAG_IMU_FUSION_ANGLE, 0));
  // The angle comes from the pair that contains the mobile and must reach both outputs unchanged:
  // payload bytes 12 and 13 of the serial frame, and the UDP value.
  beaconsCombinations.findPair(5)->angleFromBeacon = 564;  // decidegrees
  const struct {
    uint8_t serialMode;
    bool busy;
  } cases[] = {{0, false}, {0, true}, {1, false}, {3, true}};
  for (const auto& c : cases) {
    saveable_data_cflash.mode_saveable.protocol_flags = c.serialMode;
    uartBusy(c.busy);
    serialSendFrameAfterMapUpdate();
  }
  ASSERT_EQ(udpPositions().size(), 4u);
  const std::vector<Bytes> frames = framesSent();
  ASSERT_EQ(frames.size(), 1u) << "only the free UART in a binary mode took the frame";
  EXPECT_EQ(frames[0][5 + 12] | frames[0][5 + 13] << 8, 564) << "the pair's angle";
  const UDP_PositionValue& v = udpPositions().back();
  EXPECT_EQ(v.address, 5);
  EXPECT_EQ(v.timestamp, 1000u);
  // The UDP value carries millimetres, although the serial frame sent alongside uses centimetres.
  EXPECT_EQ(v.x, 1234);
  EXPECT_EQ(v.y, -567);
  EXPECT_EQ(v.z, 89);
  EXPECT_FALSE(v.noPosition);
  EXPECT_EQ(v.angle, 564);
  EXPECT_TRUE(v.velocityValid);
  EXPECT_EQ(v.vx, -7);
  systemOptions = 1;  // the inverse system sends it from the cycle
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(udpPositions().size(), 4u);
  const uint8_t pair = 5;
  // The pair list and the sink are global; left in place, they would give mobile 5 an angle and
  // collect positions in later tests.
  beaconsCombinations.removeCombinations(&pair, 1);
  stream_serial_set_udp_position_sink(nullptr);
}
