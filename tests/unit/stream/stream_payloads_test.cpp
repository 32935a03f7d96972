// Raw distances and IMU payloads: which ring entries go, and every field's place.
#include "unit/stream/stream_fixture.h"

namespace {

// Checks the payload layout of raw distance and IMU frames, mostly by building them with
// prepare_serial_output_frame and reading fields at fixed offsets from byte 5. Raw distances come
// from a ring shared by all transmitters: a build takes the selected mobile's entries out of it,
// and the built payload then serves the serial and UDP paths. IMU frames come from the single
// global record IMUDataForStream, whose kind must match the requested code.
void ringEntry(uint8_t slot, uint8_t rx, uint8_t tx, uint32_t mm) {
  router.router_last_us_ranges_stream[slot] = {rx, tx, mm};
}

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would not
// fit a signed int after moving 24 bits.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

TEST_F(StreamTest, FiveDistancesGoFourThenOneInRingOrder) {
  streamedMobile();
  // The walk starts at slot 3 and wraps after slot 15, so the entry in slot 0 is the newest of
  // mobile 5's five and is the one left for the second frame.
  router.router_last_us_ranges_iterator_stream = 3;  // oldest entry first
  ringEntry(3, 21, 5, 3000);
  ringEntry(4, 22, 6, 9999);
  ringEntry(6, 23, 5, 3100);
  ringEntry(9, 24, 5, 3200);
  ringEntry(15, 25, 5, 3300);
  ringEntry(0, 26, 5, 3400);
  uint8_t buf[64];
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, buf, false), 32);
  // The payload is the transmitter address, four 6-byte records (receiver, 32-bit distance, zero
  // byte), the stamp at 1 + 4 * 6 = 25 and the age at 29.
  const uint8_t* p = buf + 5;
  EXPECT_EQ(p[0], 5);
  const uint8_t rx[] = {21, 23, 24, 25};
  const uint32_t mm[] = {3000, 3100, 3200, 3300};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(p[1 + 6 * i], rx[i]);
    EXPECT_EQ(le32(p + 2 + 6 * i), mm[i]);
    EXPECT_EQ(p[6 + 6 * i], 0);
  }
  EXPECT_EQ(le32(p + 25), 1000u);
  EXPECT_EQ(p[29] | p[30] << 8, 20);
  EXPECT_EQ(router.router_last_us_ranges_stream[4].tx_adr, 6);  // another transmitter's entry stays

  // Only the serial path has taken the first payload; after this new selection the next call
  // builds from the ring again instead of repeating it.
  set_stream_serial_nimbet(router.findDevice(5));
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, buf, false), 32);
  EXPECT_EQ(buf[5 + 1], 26);
  EXPECT_EQ(le32(buf + 5 + 2), 3400u);
  // One record is used, so the other three must be zero, 3 * 6 = 18 bytes, and show nothing of the
  // previous frame.
  EXPECT_EQ(Bytes(buf + 5 + 7, buf + 5 + 25), Bytes(18, 0));
}

TEST_F(StreamTest, RawDistancesBuiltOnceGoOnBothPaths) {
  streamedMobile();
  ringEntry(0, 21, 5, 3000);
  ringEntry(1, 22, 5, 3100);
  uint8_t uart[64], udp[64];
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, uart, false), 32);
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, udp, true), 32);
  // Compares from the second byte up to the end of the 32-byte payload, 5 + 32 = 37. The second
  // path gets the same data although the first build already emptied the ring entries.
  EXPECT_EQ(Bytes(udp + 1, udp + 37), Bytes(uart + 1, uart + 37));
  EXPECT_EQ(udp[5 + 1], 21);
  EXPECT_EQ(udp[5 + 7], 22);
  // Both paths took it: the next frame is built from what the ring holds now.
  ringEntry(2, 23, 5, 3200);
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, udp, true), 32);
  EXPECT_EQ(udp[5 + 1], 23);
  // A zero second record shows that 21 and 22 were used up by the earlier build.
  EXPECT_EQ(udp[5 + 7], 0);
}

// With no mobile selected the builder returns 0. Global time widens the stamp at offset 25 to
// eight bytes, which moves the age from 29 to 33 and the size from 32 to 36.
TEST_F(StreamTest, RawDistancesWithGlobalTimeAndWithoutASelectedMobile) {
  uint8_t buf[64];
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES, buf, false), 0);
  streamedMobile();
  ringEntry(0, 21, 5, 3000);
  ASSERT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_RAW_DISTANCES_GLOBAL, buf, false), 36);
  const uint8_t* p = buf + 5;
  EXPECT_EQ(le32(p + 25), 1000u);
  EXPECT_EQ(le32(p + 29), 0u);
  EXPECT_EQ(p[33] | p[34] << 8, 20);
  EXPECT_EQ(p[35], 0);
}

namespace {

struct ImuCase {
  bool raw;
  uint16_t code;
  // The last three are offsets inside the payload, not the frame; size is the payload length
  // without the seven framing bytes.
  uint8_t size, addressAt, stampAt, flagsAt;
};

// Raw records carry 18 value bytes and fused ones 32, with the address straight after. The global
// forms only widen the stamp by four bytes, so the flags and the size each move by four.
const ImuCase kImuCases[] = {
    {true, SDC_IMU_RAW, 32, 18, 24, 28},
    {true, SDC_IMU_RAW_GLOBAL, 36, 18, 24, 32},
    {false, SDC_IMU_FUSED, 42, 32, 34, 38},
    {false, SDC_IMU_FUSED_GLOBAL, 46, 32, 34, 42},
};

}  // namespace

TEST_F(StreamTest, ImuFramesInBothKindsAndWidths) {
  for (const ImuCase& c : kImuCases) {
    SCOPED_TRACE(c.code);
    StreamIMUData& rec = IMUDataForStream;
    rec.address = 17;
    rec.isRaw = c.raw;
    rec.timestamp = 0x01020304;
    // Distinct bytes make a misplaced field visible: the flags byte is the one just after the
    // values, 0xA0 + 18 = 0xB2 for raw and 0xA0 + 32 = 0xC0 for fused.
    for (uint8_t i = 0; i < STREAM_IMU_DATA_BYTES; i++) rec.data[i] = static_cast<uint8_t>(0xA0 + i);
    saveable_data_cflash.mode_saveable.mode_b9 = (c.code & SDC_GLOBAL_TIME_BIT) ? 0x08 : 0;
    serialSendIMUFrame();
    const std::vector<Bytes> frames = framesSent();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames[0];
    ASSERT_EQ(f.size(), c.size + 7u);
    EXPECT_EQ(codeOf(f), c.code);
    const uint8_t* p = f.data() + 5;
    const uint8_t values = c.raw ? 18 : 32;
    EXPECT_EQ(Bytes(p, p + values), Bytes(rec.data, rec.data + values));
    EXPECT_EQ(p[c.addressAt], 17);
    // Gaps between the address and the stamp, and after the flags, must be zero and not leftovers
    // of a previous frame.
    for (uint8_t i = c.addressAt + 1; i < c.stampAt; i++) EXPECT_EQ(p[i], 0) << int(i);
    EXPECT_EQ(le32(p + c.stampAt), 0x01020304u);
    EXPECT_EQ(p[c.flagsAt], rec.data[values]);
    for (uint8_t i = c.flagsAt + 1; i < c.size; i++) EXPECT_EQ(p[i], 0) << int(i);
    ASSERT_FALSE(loggedRecords().empty());
    // The log record takes the IMU record's own timestamp, not the time of sending.
    EXPECT_EQ(loggedRecords().back().stamp, 0x01020304u);
  }
}

// A fused code for a raw record, or an unknown code, returns 0, so record data is never sent under
// the wrong layout.
TEST_F(StreamTest, ImuCodeThatDoesNotMatchTheRecordBuildsNothing) {
  IMUDataForStream.isRaw = 1;
  uint8_t buf[64];
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, SDC_IMU_FUSED, buf, false), 0);
  EXPECT_EQ(prepare_serial_output_frame(STREAM_PACKET_DATA, 0x0099, buf, false), 0);
}
