// Stream frames byte for byte: positions in every width, beacons, telemetry, quality,
// raw distances and IMU records, from fixture devices on the UART path.
#include <cstring>

#include "protocols/stream_log.h"
#include "protocols/user_payload.h"
#include "router/time_sync.h"
#include "unit/stream/stream_fixture.h"

namespace {

// Checks binary stream frames against literal bytes. A test prepares devices and global settings,
// then either triggers a send and reads framesSent, or has prepare_serial_output_frame fill a
// buffer and return the payload size. A frame is a five-byte head (code in bytes 2 and 3, low byte
// first, payload size in byte 4), the payload, and two closing bytes, so payload offsets are
// written from f[5] and a whole frame is 7 bytes longer than its payload. Taking framesSent leaves
// later calls only newer frames. The quality list, user payload block and stream log are shared
// state that tests reset between steps.
struct PositionCase {
  const char* name;
  uint32_t controlWord;
  uint8_t mode_b9;
  // Becomes the mobile's speedReceived; when true the payload grows by seven bytes, a validity
  // byte and three 16-bit speeds, from 22 (0x16) to 29 (0x1D).
  bool velocity;
  const char* frame;
};

// The position 1234, -567, 89 mm goes out as 123, -56, 8 in centimetres (7B 00, C8 FF, 08 00). The
// 14 00 near the end is the age, 1020 - 1000 = 20 ms. Global time widens the stamp to eight bytes
// and carries 32-bit millimetres even though its control word is 0.
const PositionCase kPositionCases[] = {
    {"centimetres", 0, 0, false, "FF 47 01 00 10 E8 03 00 00 7B 00 C8 FF 08 00 02 05 00 00 14 00 20 D7"},
    {"millimetres", RCW_HIGH_RESOLUTION, 0, false,
     "FF 47 11 00 16 E8 03 00 00 D2 04 00 00 C9 FD FF FF 59 00 00 00 02 05 00 00 14 00 D9 01"},
    {"millimetres with velocity", RCW_HIGH_RESOLUTION, 0, true,
     "FF 47 11 00 1D E8 03 00 00 D2 04 00 00 C9 FD FF FF 59 00 00 00 02 05 00 00 14 00 01 64 00 38 FF 00 00 61 58"},
    {"global time", 0, 0x08, false,
     "FF 47 81 00 1A E8 03 00 00 00 00 00 00 D2 04 00 00 C9 FD FF FF 59 00 00 00 02 05 00 00 14 00 21 EE"},
};

}  // namespace

TEST_F(StreamTest, PositionFramesOfTheFixtureMobile) {
  for (const PositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no devices and a freshly initialised stream, so the exact one-frame
    // comparison below cannot pick up a mobile or pending work from the case before.
    removeDevices();
    stream_serial_init();
    router.controlWord = c.controlWord;
    saveable_data_cflash.mode_saveable.mode_b9 = c.mode_b9;
    MobileDevice* m = streamedMobile();
    m->speedReceived = c.velocity;
    m->speedX_mms = 100;
    m->speedY_mms = -200;
    serialSendFrameAfterMapUpdate();
    EXPECT_EQ(framesSent(), std::vector<Bytes>{hexBytes(c.frame)});
    EXPECT_TRUE(streamNimbetPosExecuted);
  }
}

TEST_F(StreamTest, PositionFlagsCarryNotReadyAndZoneAlarm) {
  MobileDevice* m = streamedMobile();
  m->map_data.posGlobal.mapPosState = notReady;
  m->setDeviceFlag(DEV_FLAG_ZONE_ALARM, true);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_POSITION_CM));
  // In the centimetre payload the flags byte follows a 4-byte stamp and three 2-byte coordinates:
  // 4 + 6 = 10.
  const Bytes f = framesSent().at(0);
  EXPECT_EQ(f[5 + 10], SPF_ALWAYS | SPF_NOT_READY | SPF_ZONE_ALARM);
}

// The age field has 16 bits and must saturate, not wrap: a wrapped age of 65536 ms would read as
// 0, a brand-new position. A stamp later than the current time (2000 against 1000) also reports
// 65535.
TEST_F(StreamTest, AgeStopsAt65535) {
  const struct {
    uint32_t stamp, now;
    uint16_t age;
  } cases[] = {{1000, 1020, 20}, {1000, 66534, 65534}, {1000, 66535, 65535}, {1000, 66536, 65535},
               {0, 0xFFFFFFFFu, 65535}, {2000, 1000, 65535}};
  for (const auto& c : cases) EXPECT_EQ(streamAgeMs(c.stamp, c.now), c.age) << c.stamp << " " << c.now;

  streamedMobile();
  atWorkTime(1000 + 65536);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_POSITION_CM));
  const Bytes f = framesSent().at(0);
  EXPECT_EQ(f[5 + 14] | f[5 + 15] << 8, 65535);
}

// Division by ten drops the remainder on both sides of zero, so -9 mm gives 0 and not -1. The
// result is then cut to 16 bits: 400000 mm is 40000 cm, which reads back as 40000 - 65536 =
// -25536.
TEST_F(StreamTest, CentimetresTruncateTowardZeroAndWrapBeyond327Metres) {
  const struct {
    int32_t mm;
    int16_t cm;
  } cases[] = {{-15, -1}, {15, 1}, {-9, 0}, {327670, 32767}, {400000, -25536}};
  for (const auto& c : cases) EXPECT_EQ(streamCm(c.mm), c.cm) << c.mm;
}

// For chip type 0 the raw byte is signed and halved, then 74 is subtracted: 0x28 is 40, so 20 - 74
// = -54. 0x80 would give -138 and is held at -128. Type 1 subtracts 102, and its 230 becomes 128,
// which an int8_t shows as -128. Type 2 subtracts 81, and the unlisted type 7 gives the same
// result for raw 0.
TEST_F(StreamTest, RssiConversionByChipType) {
  const struct {
    uint8_t raw, chip;
    int8_t dbm;
  } cases[] = {{0x7F, 0, -11}, {0xFF, 0, -74}, {0x80, 0, -128}, {0x81, 0, -128}, {0x28, 0, -54}, {0, 1, -102},
               {200, 1, 98},  {230, 1, -128}, {0, 2, -81},    {0x10, 2, -65},  {0, 7, -81}};
  for (const auto& c : cases) EXPECT_EQ(streamRssiToDbm(c.raw, c.chip), c.dbm) << int(c.raw) << " " << int(c.chip);
}

// With no beacons a frame still goes out, its one payload byte being the count 0. The control word
// is read at each send, so switching it between the two calls changes the code from 0x12 to 0x02.
TEST_F(StreamTest, EmptyBeaconsFramesInBothWidths) {
  router.controlWord = RCW_HIGH_RESOLUTION;
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  router.controlWord = 0;
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  EXPECT_EQ(framesSent(), (std::vector<Bytes>{hexBytes("FF 47 12 00 01 00 A4 F3"), hexBytes("FF 47 02 00 01 00 A0 33")}));
}

TEST_F(StreamTest, BeaconAtMinus15MillimetresIsMinusOneCentimetre) {
  beacon(9, -15, 25, -1005);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_BEACONS_CM));
  const Bytes f = framesSent().at(0);
  ASSERT_EQ(f.size(), 7u + 1 + 8);
  // Count 1, then address 9, -15 mm as -1, 25 mm as 2, -1005 mm as -100 (9C FF), and a closing
  // zero byte: eight bytes per beacon after the count.
  EXPECT_EQ(Bytes(f.begin() + 5, f.end() - 2), hexBytes("01 09 FF FF 02 00 9C FF 00"));
}

// Twelve beacons are made; 13 is lost, 14 has no map flags and 30 is a mobile, which leaves ten.
// The check joins the addresses of two frames, so it fixes the order and the restart at 11 but not
// how many beacons each frame holds.
TEST_F(StreamTest, BeaconsWalkTakesQualifyingBeaconsAndGoesOnWhereItStopped) {
  for (uint8_t a = 11; a <= 22; a++) beacon(a, a * 100, 0, 0);
  router.findDevice(13)->activity_mode = amActiveLost;
  router.findDevice(14)->map_data.map_flags = 0;
  mobile(30);
  std::vector<uint8_t> seen;
  for (int frame = 0; frame < 2; frame++) {
    ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_BEACONS_CM));
    const Bytes f = framesSent().at(0);
    for (uint8_t i = 0; i < f[5]; i++) seen.push_back(f[6 + 8 * i]);
  }
  const std::vector<uint8_t> expected = {11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22};
  EXPECT_EQ(seen, expected);
}

// A millimetre record takes 14 bytes: address, three 32-bit coordinates and one more byte. Six of
// the eight beacons fit, giving a payload of 1 + 6 * 14 = 85 bytes. The last record is beacon 6 at
// -6, 12, 18.
TEST_F(StreamTest, MillimetreBeaconsFrameTakesSix) {
  for (uint8_t a = 1; a <= 8; a++) beacon(a, -a, 2 * a, 3 * a);
  router.controlWord = RCW_HIGH_RESOLUTION;
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  const Bytes f = framesSent().at(0);
  ASSERT_EQ(f.size(), 7u + 1 + 6 * 14);
  EXPECT_EQ(f[5], 6);
  EXPECT_EQ(Bytes(f.begin() + 6 + 14 * 5, f.begin() + 6 + 14 * 6), hexBytes("06 FA FF FF FF 0C 00 00 00 12 00 00 00 00"));
}

TEST_F(StreamTest, CoordinateStreamingOffSendsNoPositionsNorBeacons) {
  streamedMobile();
  beacon(9, 0, 0, 0);
  // This bit of mode_b9 suppresses both frame kinds before the log, so neither the UART nor the
  // stream log receives anything.
  saveable_data_cflash.mode_saveable.mode_b9 = 0x20;
  serialSendFrameAfterMapUpdate();
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  EXPECT_TRUE(framesSent().empty());
  EXPECT_TRUE(loggedRecords().empty());
}

TEST_F(StreamTest, TelemetryFrameOfAQuarterMillivoltDevice) {
  Device* d = beacon(7, 0, 0, 0);
  d->version.device_type = 44;
  d->radioChipType = 0;
  d->beaconShortTelemetry.vcc_mv = 1000;
  d->beaconShortTelemetry.rssi = 28;  // -60 dBm on the first chip type
  d->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
  // A frame carries the device picked by the selection step, so the flag must be set before this
  // call and the call must come before the send.
  stream_telemetry_select(true);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_TELEMETRY));
  // For device type 44 the stored 1000 goes out as 4000 (A0 0F). Raw RSSI 28 gives 28 / 2 - 74 =
  // -60, which is C4, and the address 7 follows at payload byte 3.
  EXPECT_EQ(framesSent().at(0), hexBytes("FF 47 06 00 10 A0 0F C4 07 00 00 00 00 00 00 00 00 00 00 00 00 C7 11"));
  EXPECT_FALSE(d->getDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED));
}

TEST_F(StreamTest, QualityFrameOfTheFixtureMobile) {
  streamedMobile();
  stream_quality_list_add(5);
  ASSERT_TRUE(stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_QUALITY));
  EXPECT_EQ(framesSent().at(0), hexBytes("FF 47 07 00 10 05 50 00 01 00 00 00 00 00 00 00 00 00 00 00 00 92 3C"));
}

// Payload byte 1 is the trust without its top bit (0x80 | 33 gives 33), byte 2 is the zone index
// plus one (2 gives 3), and byte 3 is 0 for a position that is not ready. Byte 4 is the previous
// quality, sent only with the system option set.
TEST_F(StreamTest, QualityFrameCarriesZoneAndThePreviousQualityInTheInverseSystem) {
  MobileDevice* m = streamedMobile();
  m->geofencingZoneIndex = 2;
  m->map_data.posGlobal.trustPercents = 0x80 | 33;
  m->map_data.posGlobal.mapPosState = notReady;
  m->prevPosition.quality = 0x85;
  stream_quality_list_add(5);
  uint8_t buf[64] = {};
  const struct {
    int32_t options;
    uint8_t byte4;
  } cases[] = {{0, 0}, {1, 0x85}};
  for (const auto& c : cases) {
    systemOptions = c.options;
    // Empties the list first, so the single entry added next is the one this case reads.
    reset_serial_buf_nimbets();
    stream_quality_list_add(5);
    ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_QUALITY, buf, false), 16);
    EXPECT_EQ(Bytes(buf + 5, buf + 10), (Bytes{5, 33, 3, 0, c.byte4}));
  }
  // systemOptions is still 1 from the last case. A previous quality without its top bit counts as
  // absent, so 0x7F is sent as 0 while 0x85 above went out unchanged.
  m->prevPosition.quality = 0x7F;
  reset_serial_buf_nimbets();
  stream_quality_list_add(5);
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_QUALITY, buf, false), 16);
  EXPECT_EQ(buf[9], 0);
}

TEST_F(StreamTest, QualityListEntriesThatGiveNoFrame) {
  streamedMobile();
  mobile(6, 0, 0, 0, 10);
  beacon(7, 0, 0, 0);
  saveable_data_cflash.router_saveable.minUsSignalQuality = 50;
  // No entry here can give a frame: 0 and 99 have no device, mobile 6 has quality 10 against the
  // minimum of 50, and 7 is a beacon.
  for (uint8_t a : {0, 6, 7, 99}) stream_quality_list_add(a);
  uint8_t buf[64];
  // Each call uses up one entry even though it returns 0, so a bad address cannot block the list.
  // The serial and UDP paths keep separate places in it, which is why UDP still has four left.
  for (int i = 0; i < 4; i++) EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_QUALITY, buf, false), 0);
  EXPECT_EQ(stream_quality_list_remaining(STREAM_PATH_UART), 0);
  EXPECT_EQ(stream_quality_list_remaining(STREAM_PATH_UDP), 4);
}

// Repeated addresses are not merged: forty additions of mobile 5 fill the list to its limit, and
// further additions are dropped.
TEST_F(StreamTest, QualityListHoldsThirtyTwo) {
  for (int i = 0; i < 40; i++) stream_quality_list_add(5);
  EXPECT_EQ(stream_quality_list_remaining(STREAM_PATH_UART), STREAM_QUALITY_LIST_MAX);
  reset_serial_buf_nimbets();
  EXPECT_EQ(stream_quality_list_remaining(STREAM_PATH_UART), 0);
}

TEST_F(StreamTest, UserPayloadFrameGoesOnceAndIsNotLogged) {
  // A block of 3 data bytes from device 9 at work time 1000 ms.
  userPayloadReset();
  time_sync_init();
  clock.advance(1.0);
  const uint8_t data[] = {0x11, 0x22, 0x33};
  userPayloadWriteBuffer(9, sizeof data, data);
  stream_serial_send_frame_quorvantix(SDT_USER_PAYLOAD);
  stream_serial_send_frame_quorvantix(SDT_USER_PAYLOAD);
  // The size 0x0B is an eight-byte stamp plus the three data bytes. The second send adds no frame
  // because the serial path has already taken the block.
  EXPECT_EQ(framesSent(), std::vector<Bytes>{hexBytes("FF 4A 80 02 0B E8 03 00 00 00 00 00 00 11 22 33 93 B2")});
  EXPECT_TRUE(loggedRecords().empty());
  uint8_t buf[64];
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_USER_PAYLOAD, SDC_USER_PAYLOAD, buf, true), 11)
      << "the UDP copy takes the block on its own";
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_USER_PAYLOAD, SDC_USER_PAYLOAD, buf, true), 0);
  EXPECT_TRUE(userPayloadDataReady()) << "the host still has the block";
  // The host's copy is still pending, so the block is cleared here to keep it out of later tests.
  userPayloadReset();
}

TEST_F(StreamTest, AFrameSentOnTheSerialLineIsReadByTheHostFromTheStreamLog) {
  // Without a sink, sent frames go into the stream log itself, which is what the host reads below.
  stream_serial_set_log_sink(nullptr);
  streamLogReset();
  for (uint8_t a = 1; a <= 8; a++) beacon(a, -a, 2 * a, 3 * a);
  router.controlWord = RCW_HIGH_RESOLUTION;
  clock.advance(2.0);
  stream_serial_send_frame_quorvantix(SDT_BEACONS);
  const Bytes f = framesSent().at(0);

  uint8_t answer[STREAM_LOG_ANSWER_SIZE] = {};
  streamLogPlaceToBuffer(answer);
  EXPECT_EQ(answer[4], 1);
  ASSERT_EQ(answer[7], 1);
  // A record is a size byte, a type byte, a 4-byte stamp, the frame, and a checksum. The size
  // counts only the frame, here 7 + 85 = 92 bytes.
  const uint8_t* r = answer + STREAM_LOG_ANSWER_HEADER;
  ASSERT_EQ(r[0], f.size());
  EXPECT_EQ(r[1], STREAM_LOG_TYPE_FRAME);
  const uint32_t stamp = static_cast<uint32_t>(r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24);
  EXPECT_EQ(stamp, stream_frames_last_stamp());
  EXPECT_EQ(Bytes(r + 6, r + 6 + f.size()), f);
  // The checksum is the low byte of the sum over the six header bytes and the frame.
  unsigned sum = 0;
  for (size_t i = 0; i < 6 + f.size(); i++) sum += r[i];
  EXPECT_EQ(r[6 + f.size()], static_cast<uint8_t>(sum));
  streamLogReset();
}
