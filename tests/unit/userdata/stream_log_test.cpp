// The stream log: record bytes and checksum, host reads in 120-byte pages, the
// overflow that empties the log, wrap-around and the refused over-long record.
#include <gtest/gtest.h>

#include <vector>

#include "main/localtime.h"
#include "protocols/stream_log.h"
#include "support/fake_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Answer {
  uint32_t stamp = 0;
  uint8_t endFlag = 0;
  uint8_t zero5 = 0, zero6 = 0;
  uint8_t count = 0;
  std::vector<Bytes> records;  // walked by their size bytes
};

// A record by its type, stamp, data size and first data byte (the data count up from it).
struct Rec {
  uint8_t type;
  uint32_t stamp;
  uint8_t n;
  uint8_t seed;
};

class StreamLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    localtime_init();
    streamLogReset();
  }
  void TearDown() override { streamLogReset(); }

  // A record of n data bytes (7 + n stored) whose data start at `seed`.
  static bool add(uint8_t type, uint32_t stamp, uint8_t n, uint8_t seed = 0) {
    Bytes data(n);
    for (uint8_t i = 0; i < n; i++) data[i] = static_cast<uint8_t>(seed + i);
    StreamLogItem item;
    item.dataType = type;
    item.timestamp = stamp;
    item.dataSize = n;
    item.dataPtr = data.data();
    return streamLogAdd(&item);
  }

  static Answer read() {
    uint8_t buf[STREAM_LOG_ANSWER_SIZE];
    for (uint8_t& b : buf) b = 0xEE;
    streamLogPlaceToBuffer(buf);
    Answer a;
    a.stamp = static_cast<uint32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) | (static_cast<uint32_t>(buf[3]) << 24));
    a.endFlag = buf[4];
    a.zero5 = buf[5];
    a.zero6 = buf[6];
    a.count = buf[7];
    size_t ofs = STREAM_LOG_ANSWER_HEADER;
    for (uint8_t i = 0; i < a.count; i++) {
      size_t len = buf[ofs] + STREAM_LOG_RECORD_OVERHEAD;
      EXPECT_LE(ofs + len, sizeof buf);
      if (ofs + len > sizeof buf) break;
      a.records.emplace_back(buf + ofs, buf + ofs + len);
      ofs += len;
    }
    return a;
  }

  // The record as the log must store it, checksum computed here independently.
  static Bytes expected(uint8_t type, uint32_t stamp, uint8_t n, uint8_t seed = 0) {
    Bytes r = {n, type, static_cast<uint8_t>(stamp), static_cast<uint8_t>(stamp >> 8), static_cast<uint8_t>(stamp >> 16),
               static_cast<uint8_t>(stamp >> 24)};
    for (uint8_t i = 0; i < n; i++) r.push_back(static_cast<uint8_t>(seed + i));
    unsigned sum = 0;
    for (uint8_t b : r) sum += b;
    r.push_back(static_cast<uint8_t>(sum));
    return r;
  }

  // Reads until the log answers empty; returns every record in order.
  static std::vector<Bytes> drain() {
    std::vector<Bytes> all;
    for (int guard = 0; guard < 100; guard++) {
      Answer a = read();
      for (Bytes& r : a.records) all.push_back(r);
      if (a.endFlag) break;
    }
    return all;
  }

  static void addAll(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) EXPECT_TRUE(add(r.type, r.stamp, r.n, r.seed));
  }
  // Reads the log empty and finds exactly these records, in order.
  static void expectDrained(const std::vector<Rec>& recs) {
    std::vector<Bytes> all = drain();
    ASSERT_EQ(all.size(), recs.size());
    for (size_t i = 0; i < recs.size(); i++)
      EXPECT_EQ(all[i], expected(recs[i].type, recs[i].stamp, recs[i].n, recs[i].seed)) << "record " << i;
  }

  FakeClock clock_{500.0};
};

TEST_F(StreamLogTest, RecordBytesCarryTheSumOfSizeTypeTimeAndData) {
  struct Case {
    Bytes data;
    Bytes stored;
  } cases[] = {
      {{}, {0x00, 0x33, 0x02, 0x01, 0x00, 0x00, 0x36}},
      {{0xF0}, {0x01, 0x33, 0x02, 0x01, 0x00, 0x00, 0xF0, 0x27}},
      {{0xFF, 0xFF}, {0x02, 0x33, 0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x36}},
  };
  for (const Case& c : cases) {
    streamLogReset();
    StreamLogItem item;
    item.dataType = STREAM_LOG_TYPE_BEACON_EVENT;
    item.timestamp = 258;
    item.dataSize = static_cast<uint8_t>(c.data.size());
    item.dataPtr = c.data.data();
    ASSERT_TRUE(streamLogAdd(&item));
    Answer a = read();
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0], c.stored);
    EXPECT_EQ(a.endFlag, 1);
  }
}

TEST_F(StreamLogTest, ARecordThatDoesNotFitThePageWaitsWholeForTheNextRead) {
  add(')', 10, 82 - 7, 1);
  add('*', 20, 43 - 7, 2);
  add('-', 30, 14 - 7, 3);
  clock_.advance(2.5);
  Answer first = read();
  EXPECT_EQ(first.stamp, 2500u);
  EXPECT_EQ(first.endFlag, 0);
  EXPECT_EQ(first.zero5, 0);
  EXPECT_EQ(first.zero6, 0);
  ASSERT_EQ(first.count, 1);
  EXPECT_EQ(first.records[0], expected(')', 10, 75, 1));
  Answer second = read();
  EXPECT_EQ(second.endFlag, 1);
  ASSERT_EQ(second.count, 2);
  EXPECT_EQ(second.records[0], expected('*', 20, 36, 2));
  EXPECT_EQ(second.records[1], expected('-', 30, 7, 3));
  EXPECT_FALSE(streamLogDataReady());
}

TEST_F(StreamLogTest, ExactlyAFullPageAnswersFlagZeroThenAnEmptyRead) {
  add('3', 1, 53, 0);
  add('3', 2, 53, 100);
  Answer full = read();
  EXPECT_EQ(full.count, 2);
  EXPECT_EQ(full.endFlag, 0);
  EXPECT_EQ(full.records[1], expected('3', 2, 53, 100));
  Answer empty = read();
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.endFlag, 1);
}

TEST_F(StreamLogTest, AnEmptyLogAnswersTheWorkTimeFlagOneAndNoRecords) {
  clock_.advance(12.3456);
  EXPECT_FALSE(streamLogDataReady());
  Answer a = read();
  EXPECT_EQ(a.stamp, getWorkTimeStampMs());
  EXPECT_EQ(a.stamp, 12345u);
  EXPECT_EQ(a.endFlag, 1);
  EXPECT_EQ(a.zero5, 0);
  EXPECT_EQ(a.zero6, 0);
  EXPECT_EQ(a.count, 0);
}

// 17 records of 120 bytes and one of 7: 2047 unread bytes, the most the ring holds.
std::vector<Rec> recordsOf2047() {
  std::vector<Rec> recs;
  for (uint8_t i = 0; i < 17; i++) recs.push_back({')', i, 113, static_cast<uint8_t>(i * 3)});
  recs.push_back({'3', 99, 0, 0});
  return recs;
}

TEST_F(StreamLogTest, The2047thByteStillFitsAndEveryRecordReadsBack) {
  addAll(recordsOf2047());
  EXPECT_TRUE(streamLogDataReady());
  expectDrained(recordsOf2047());
}

TEST_F(StreamLogTest, TheRecordNeedingThe2048thByteEmptiesTheLogItselfIncluded) {
  addAll(recordsOf2047());
  EXPECT_TRUE(add('3', 100, 0));  // the ring had no free byte for it
  EXPECT_FALSE(streamLogDataReady());
  Answer a = read();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.endFlag, 1);
  // The log starts again: the next records are stored and read back whole.
  const std::vector<Rec> after = {{'4', 101, 35, 7}, {'4', 102, 113, 9}};
  addAll(after);
  expectDrained(after);
}

TEST_F(StreamLogTest, ARecordStartingAt2040WrapsToZeroAndReadsBackUnchanged) {
  for (uint8_t i = 0; i < 17; i++) add(')', i, 113);  // 17 x 120 = 2040 bytes
  ASSERT_EQ(drain().size(), 17u);
  // The first record takes bytes 2040..2047 then 0..11.
  const std::vector<Rec> wrapping = {{'.', 0x01020304, 13, 0x80}, {'.', 5, 2, 1}};
  addAll(wrapping);
  expectDrained(wrapping);
}

TEST_F(StreamLogTest, ARecordOfMoreThan113BytesIsRefusedAndChangesNothing) {
  add('3', 7, 4, 1);
  EXPECT_FALSE(add(')', 8, 114));
  EXPECT_FALSE(add(')', 8, 255));
  StreamLogItem nullData;
  nullData.dataSize = 3;
  EXPECT_FALSE(streamLogAdd(&nullData));
  EXPECT_FALSE(streamLogAdd(nullptr));
  EXPECT_TRUE(add(')', 9, 113, 5));
  expectDrained({{'3', 7, 4, 1}, {')', 9, 113, 5}});
}

}  // namespace
