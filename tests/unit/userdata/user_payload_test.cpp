// User payload: blocks from devices for the host and the two streams, blocks to
// devices sent after time resets, the rings' overflow and the function 116 frame.
#include <gtest/gtest.h>

#include <vector>

#include "main/localtime.h"
#include "platform/seams/qx_platform.h"
#include "protocols/user_payload.h"
#include "protocols/user_payload_2b.h"
#include "router/time_sync.h"
#include "soft_functions/cflash.h"
#include "support/fake_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint8_t address;
  Bytes data;
};

// The sender callback gets no pointer to the fixture, so the captured blocks live in a static that
// outlasts a test. SetUp must clear it.
std::vector<Sent>& sentBlocks() {
  static std::vector<Sent> sent;
  return sent;
}

// The bytes are copied during the call, so later checks do not depend on the sender's buffer.
// Returning true reports the block as accepted.
bool recordSend(uint8_t address, const uint8_t* data, uint8_t n) {
  sentBlocks().push_back({address, Bytes(data, data + n)});
  return true;
}

// Values count up from the seed and wrap at 256. Different seeds let a test tell blocks apart.
Bytes pattern(uint8_t n, uint8_t seed) {
  Bytes b(n);
  for (uint8_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

Bytes le64(uint64_t v) {
  Bytes b(8);
  for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// The payload rings, the time sync and the saved settings are global, so the fixture resets them
// around each test and puts the settings back at the end.
class UserPayloadTest : public ::testing::Test {
 protected:
  UserPayloadTest() : settings_(saveable_data_cflash) {}

  void SetUp() override {
    // The clock must stand at 100 before localtime_init, because work time counts from there and
    // atWorkTime adds its seconds to the same base.
    clock_.set(100.0);
    localtime_init();
    time_sync_init();
    userPayloadReset();
    userPayload2BReset();
    sentBlocks().clear();
    userPayload2BSetSender(recordSend);
    // A wait does not really sleep: it is noted and moves the fake clock on by the same time. The
    // hook holds a pointer to this fixture, so TearDown has to remove it.
    platform_set_sleep_hook([this](uint32_t us) {
      pauses_.push_back(us);
      clock_.advance(us * 1e-6);
    });
  }

  void TearDown() override {
    platform_set_sleep_hook(nullptr);
    userPayload2BSetSender(nullptr);
    userPayloadReset();
    userPayload2BReset();
    time_sync_init();
    saveable_data_cflash = settings_;
  }

  void atWorkTime(double sec) { clock_.set(100.0 + sec); }

  // The size goes through a uint8_t, so test blocks must stay below 256 bytes.
  static void fromDevice(uint8_t address, const Bytes& data) {
    userPayloadWriteBuffer(address, static_cast<uint8_t>(data.size()), data.data());
  }
  static void toDevice(uint8_t address, const Bytes& data) {
    userPayload2BWriteBuffer(address, static_cast<uint8_t>(data.size()), data.data());
  }

  static Bytes hostRead() {
    // The eight spare bytes keep a slightly too long record inside the array, where the size check
    // can report it.
    uint8_t buf[USER_PAYLOAD_HOST_RECORD_MAX + 8];
    for (uint8_t& b : buf) b = 0xEE;
    uint8_t n = userPayloadReadBuffer(buf);
    EXPECT_LE(n, USER_PAYLOAD_HOST_RECORD_MAX);
    return Bytes(buf, buf + n);
  }

  // The layout is address, size, data, then eight bytes of global time with the low byte first.
  // The size byte counts data and time but not the first two bytes: 3 data bytes give 11, and 13
  // bytes in all.
  static Bytes hostRecord(uint8_t address, const Bytes& data, uint64_t globalMs) {
    Bytes r = data;
    r.insert(r.begin(), {address, static_cast<uint8_t>(data.size() + 8)});
    for (uint8_t b : le64(globalMs)) r.push_back(b);
    return r;
  }

  struct StreamBlock {
    Bytes payload;
    uint8_t address = 0;
  };
  // The address starts as 0xEE, so a call that does not set it can be told from one that delivers
  // a block.
  static StreamBlock streamTake(uint8_t dest) {
    uint8_t buf[USER_PAYLOAD_STREAM_MAX + 8];
    StreamBlock s;
    s.address = 0xEE;
    uint8_t n = getStreamUserPayload(buf, dest, &s.address);
    EXPECT_LE(n, USER_PAYLOAD_STREAM_MAX);
    s.payload.assign(buf, buf + n);
    return s;
  }

  static void setPacketsToDevice(uint8_t n) { saveable_data_cflash.mode_saveable.userPayloadPacketsToDeviceNum = n; }

  // A time reset only sets the mark; the send call after it uses the mark up and sends the blocks.
  static void timeResetCompleted() {
    setUserPayload2BeaconNeeded(true);
    sendUserPayload2BIfNeeded();
  }

  FakeClock clock_{100.0};
  std::vector<uint32_t> pauses_;
  tsaveable_data_cflash settings_;
};

TEST_F(UserPayloadTest, ThreeBytesFromDevice7ReadAsA13ByteHostRecordWithTheGlobalTime) {
  atWorkTime(1.0);
  fromDevice(7, {0x11, 0x22, 0x33});
  EXPECT_TRUE(userPayloadDataReady());
  Bytes r = hostRead();
  EXPECT_EQ(r.size(), 13u);
  EXPECT_EQ(r, hostRecord(7, {0x11, 0x22, 0x33}, 1000));
  EXPECT_FALSE(userPayloadDataReady());
  EXPECT_TRUE(hostRead().empty());
}

TEST_F(UserPayloadTest, TheHostRecordCarriesTheSynchronisedTimeOfTheArrival) {
  atWorkTime(0.5);
  time_sync_update(1700000000000ull);
  atWorkTime(2.0);
  fromDevice(9, {1});
  atWorkTime(7.0);  // the time of the read does not matter
  // The sync fixed 1700000000000 ms at 0.5 s and the block came at 2.0 s, so 1500 ms are added.
  EXPECT_EQ(hostRead(), hostRecord(9, {1}, 1700000001500ull));
}

TEST_F(UserPayloadTest, LongBlocksAreCutToTheirRingsLimit) {
  fromDevice(3, pattern(70, 0));
  // A 70-byte block keeps its first 58 bytes. The time is 0 because the clock has not moved since
  // the start.
  EXPECT_EQ(hostRead(), hostRecord(3, pattern(58, 0), 0));

  toDevice(4, pattern(60, 5));
  uint8_t taken[USER_PAYLOAD_2B_TAKEN_MAX + 4];
  // The 60 bytes are cut to 48. The size byte says 52, four more than the data, and with the
  // address and size bytes the whole is 54.
  ASSERT_EQ(userPayload2BReadBuffer(taken), 54);
  EXPECT_EQ(taken[0], 4);
  EXPECT_EQ(taken[1], 52);
  EXPECT_EQ(Bytes(taken + 2, taken + 50), pattern(48, 5));
}

TEST_F(UserPayloadTest, SizeZeroStoresAndQueuesNothing) {
  // With size 0 the data pointer may be null.
  userPayloadWriteBuffer(5, 0, nullptr);
  const uint8_t one = 1;
  userPayloadWriteBuffer(5, 0, &one);
  userPayload2BWriteBuffer(5, 0, &one);
  EXPECT_FALSE(userPayloadDataReady());
  EXPECT_FALSE(userPayload2BDataReady());
  EXPECT_TRUE(streamTake(USER_PAYLOAD_STREAM_SERIAL).payload.empty());
  EXPECT_TRUE(streamTake(USER_PAYLOAD_STREAM_UDP).payload.empty());
}

TEST_F(UserPayloadTest, AnEighthBlockOverSevenUnreadLeavesOnlyItWhateverTheReadPosition) {
  for (uint8_t start = 0; start < USER_PAYLOAD_ITEMS; start++) {
    userPayloadReset();
    // Writing and reading back one block at a time moves the read position on without leaving
    // anything unread, so the overflow is tried from every slot.
    for (uint8_t k = 0; k < start; k++) {
      fromDevice(1, {k});
      hostRead();
    }
    for (uint8_t k = 0; k < 7; k++) fromDevice(2, {k});
    // The overflow throws away all seven unread blocks, not just the oldest, and keeps the new
    // one.
    fromDevice(8, {0xA8, 0xB8});
    EXPECT_EQ(hostRead(), hostRecord(8, {0xA8, 0xB8}, 0)) << "read position " << int(start);
    EXPECT_FALSE(userPayloadDataReady()) << "read position " << int(start);
  }
}

TEST_F(UserPayloadTest, EachStreamTakesOnlyTheNewestBlockOnceWhileTheHostGetsBoth) {
  atWorkTime(3.0);
  fromDevice(5, {1, 2});
  atWorkTime(4.0);
  fromDevice(6, {3, 4, 5});
  StreamBlock serial = streamTake(USER_PAYLOAD_STREAM_SERIAL);
  // A stream block begins with the eight time bytes and then the data. The address is handed back
  // separately.
  Bytes expected = le64(4000);
  for (uint8_t b : {3, 4, 5}) expected.push_back(b);
  EXPECT_EQ(serial.payload, expected);
  EXPECT_EQ(serial.address, 6);
  // Each stream remembers for itself what it has taken: the serial read leaves the block for UDP,
  // and neither removes anything from the host's ring.
  EXPECT_TRUE(streamTake(USER_PAYLOAD_STREAM_SERIAL).payload.empty());
  StreamBlock udp = streamTake(USER_PAYLOAD_STREAM_UDP);
  EXPECT_EQ(udp.payload, expected);
  EXPECT_EQ(udp.address, 6);
  EXPECT_TRUE(streamTake(USER_PAYLOAD_STREAM_UDP).payload.empty());
  EXPECT_TRUE(streamTake(3).payload.empty());
  EXPECT_EQ(hostRead(), hostRecord(5, {1, 2}, 3000));
  EXPECT_EQ(hostRead(), hostRecord(6, {3, 4, 5}, 4000));
}

TEST_F(UserPayloadTest, TwoPerTimeResetEmptyFiveQueuedBlocksAs221InOrder) {
  setPacketsToDevice(2);
  for (uint8_t k = 0; k < 5; k++) toDevice(static_cast<uint8_t>(10 + k), pattern(static_cast<uint8_t>(k + 1), k));
  sendUserPayload2BIfNeeded();  // no time reset yet
  EXPECT_TRUE(sentBlocks().empty());
  // Five blocks at two per reset go out as 2, 2 and 1, so the totals are 2, 4 and 5.
  const size_t expectedAfter[] = {2, 4, 5};
  for (size_t reset = 0; reset < 3; reset++) {
    timeResetCompleted();
    EXPECT_EQ(sentBlocks().size(), expectedAfter[reset]);
    sendUserPayload2BIfNeeded();  // the mark is used up
    EXPECT_EQ(sentBlocks().size(), expectedAfter[reset]);
  }
  for (uint8_t k = 0; k < 5; k++) {
    EXPECT_EQ(sentBlocks()[k].address, 10 + k);
    EXPECT_EQ(sentBlocks()[k].data, pattern(static_cast<uint8_t>(k + 1), k));
  }
  // There is one pause per block sent, the last one included, and a reset with an empty queue adds
  // none.
  EXPECT_EQ(pauses_, std::vector<uint32_t>(5, USER_PAYLOAD_2B_PAUSE_US));
  EXPECT_FALSE(userPayload2BDataReady());
  timeResetCompleted();
  EXPECT_EQ(sentBlocks().size(), 5u);
  EXPECT_EQ(pauses_.size(), 5u);
}

TEST_F(UserPayloadTest, TheWaitsMoveTheClockTheTestDrives) {
  setPacketsToDevice(3);
  for (uint8_t k = 0; k < 3; k++) toDevice(1, {k});
  const uint32_t before = getWorkTimeStampMs();
  timeResetCompleted();
  // The three pauses come to 7.5 ms, and the millisecond stamp drops the fraction.
  EXPECT_EQ(getWorkTimeStampMs() - before, 7u);  // 3 x 2.5 ms
}

TEST_F(UserPayloadTest, ZeroPacketsPerResetNeverSendsAndATwelfthBlockIsLeftAlone) {
  setPacketsToDevice(0);
  // Eleven blocks fill the ring. The twelfth empties it and stays as the single entry, which reads
  // as 2 + 1 + 4 = 7 bytes.
  for (uint8_t k = 0; k < 11; k++) toDevice(k, {k});
  timeResetCompleted();
  timeResetCompleted();
  EXPECT_TRUE(sentBlocks().empty());
  EXPECT_TRUE(pauses_.empty());
  toDevice(77, {0x77});
  uint8_t taken[USER_PAYLOAD_2B_TAKEN_MAX];
  ASSERT_EQ(userPayload2BReadBuffer(taken), 7);
  EXPECT_EQ(taken[0], 77);
  EXPECT_EQ(taken[2], 0x77);
  EXPECT_FALSE(userPayload2BDataReady());
}

TEST_F(UserPayloadTest, OnlyTheFiveLowBitsOfTheSettingCount) {
  // 0x21 is 33, but its five low bits give 1. If the whole value counted, all three blocks would
  // leave at this reset.
  setPacketsToDevice(0x21);  // bit 5 belongs to no count: one block per reset
  for (uint8_t k = 0; k < 3; k++) toDevice(1, {k});
  timeResetCompleted();
  EXPECT_EQ(sentBlocks().size(), 1u);
}

}  // namespace
