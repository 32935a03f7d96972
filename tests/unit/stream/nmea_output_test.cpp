// Sending the sentences: one per pass in mask order after a map update, 5 ms apart,
// the filters, the stream-log records and one time for the whole set.
#include "protocols/stream_log.h"
#include "unit/stream/nmea_fixture.h"
#include "utils/le_bytes.h"

namespace {

// 20 ms after the fixture's ultrasound transmission at 1000 ms, so a log stamp of 1020 can be told
// apart from the transmission time printed in the sentences.
constexpr uint32_t kMapUpdateMs = 1020;

}  // namespace

TEST_F(NmeaTest, MaskFiveSendsRmcAfterTheMapUpdateAndVtgFiveMsLater) {
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
  atWorkTime(kMapUpdateMs);
  serialSendFrameAfterMapUpdate();
  std::vector<std::string> first = sentencesSent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(talker(first[0]), "$GPRMC");
  // The limit is tested from both sides: 4 ms after the first sentence nothing goes out, and at 5
  // ms the second does.
  atWorkTime(kMapUpdateMs + 4);
  stream_serial_service();
  EXPECT_TRUE(sentencesSent().empty()) << "under 5 ms";
  atWorkTime(kMapUpdateMs + 5);
  stream_serial_service();
  std::vector<std::string> second = sentencesSent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], built(NMEAprepareFrameGPVTG));
  // A set is sent once per map update. Passes after its last sentence stay silent, however much
  // time goes by.
  atWorkTime(kMapUpdateMs + 50);
  stream_serial_service();
  EXPECT_TRUE(sentencesSent().empty()) << "the set is over";
  EXPECT_EQ(nmea_current_index(), NMEA_INDEX_NONE);

  std::vector<LoggedRecord> nmea;
  for (const LoggedRecord& r : loggedRecords()) {
    if (r.type == STREAM_LOG_TYPE_NMEA) nmea.push_back(r);
  }
  ASSERT_EQ(nmea.size(), 2u);
  const std::string sentences[] = {first[0], second[0]};
  for (size_t i = 0; i < 2; i++) {
    // VTG left at 1025 ms, yet its record carries 1020 like that of RMC: the stamp belongs to the
    // set and not to the single sentence.
    EXPECT_EQ(nmea[i].stamp, kMapUpdateMs) << "the set's stamp";
    Bytes expected(sentences[i].begin(), sentences[i].end());
    // The record data is the whole sentence, line end included, followed by one byte with the
    // mobile's address, here 5.
    expected.push_back(5);
    EXPECT_EQ(nmea[i].data, expected);
  }
}

TEST_F(NmeaTest, FullMaskGoesOutInOrderOnePerPass) {
  saveable_data_cflash.mode_saveable.nmeaFramesMask = 0x1F;
  atWorkTime(kMapUpdateMs);
  serialSendFrameAfterMapUpdate();
  std::vector<std::string> talkers;
  // Five sentences 5 ms apart need 20 ms, from 1020 to 1040. The other 20 ms of the loop would
  // show a set that starts again by itself. The first round also collects the RMC sent before the
  // loop.
  for (uint32_t t = kMapUpdateMs; t <= kMapUpdateMs + 40; t++) {
    atWorkTime(t);
    stream_serial_service();
    for (const std::string& s : sentencesSent()) talkers.push_back(talker(s));
  }
  EXPECT_EQ(talkers, (std::vector<std::string>{"$GPRMC", "$GPGGA", "$GPVTG", "$GPZDA", "$GPHDT"}));
}

// Each case starts from settings that let a sentence through and then breaks one condition, so
// silence can only come from that condition.
TEST_F(NmeaTest, FiltersHoldTheSentenceBack) {
  const struct {
    const char* what;
    std::function<void(NmeaTest&)> setup;
  } cases[] = {
      {"mask 0", [](NmeaTest&) { saveable_data_cflash.mode_saveable.nmeaFramesMask = 0; }},
      {"trust below the minimum",
       [](NmeaTest& t) {
         // The minimum is raised one above the trust of 80. The passing run below has both at 80,
         // so a trust equal to the minimum is enough.
         saveable_data_cflash.router_saveable.minUsSignalQuality = 81;
         t.mobile_->map_data.posGlobal.trustPercents = 80;
       }},
      {"another mobile asked for", [](NmeaTest&) { saveable_data_cflash.mode_saveable.nmeaNimbet = 6; }},
      {"UART busy", [](NmeaTest& t) { t.uartBusy(true); }},
      {"no mobile selected", [](NmeaTest&) { set_stream_serial_nimbet(nullptr); }},
      {"not a mobile beacon", [](NmeaTest& t) { t.mobile_->version.device_type = kBeaconType; }},
  };
  for (const auto& c : cases) {
    // The settings from here to the UART state undo whatever the previous case changed. A new case
    // that touches another setting must have it restored here too, or it will leak into the cases
    // after it.
    stream_serial_init();
    saveable_data_cflash.mode_saveable.nmeaFramesMask = 0x1F;
    saveable_data_cflash.mode_saveable.nmeaNimbet = 5;
    saveable_data_cflash.router_saveable.minUsSignalQuality = 80;
    mobile_->version.device_type = kNimbetType;
    set_stream_serial_nimbet(mobile_);
    uartBusy(false);
    c.setup(*this);
    atWorkTime(kMapUpdateMs);
    serialSendFrameAfterMapUpdate();
    EXPECT_TRUE(sentencesSent().empty()) << c.what;
  }
  // The same settings without a broken condition must send. Otherwise the silent cases above would
  // also pass with an output that never sends. The minimum quality is still 80 from the last
  // round.
  stream_serial_init();
  saveable_data_cflash.mode_saveable.nmeaFramesMask = 0x1F;
  saveable_data_cflash.mode_saveable.nmeaNimbet = 5;
  mobile_->version.device_type = kNimbetType;
  set_stream_serial_nimbet(mobile_);
  uartBusy(false);
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(sentencesSent().size(), 1u) << "with every filter passed";
}

TEST_F(NmeaTest, APassWithoutASetDoesNotHoldBackTheNextMapUpdate) {
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC;
  atWorkTime(kMapUpdateMs);
  // This pass has nothing to send and happens in the same millisecond as the map update. If it
  // counted as a sending, the 5 ms spacing would hold back the sentence that follows.
  stream_serial_service();
  serialSendFrameAfterMapUpdate();
  EXPECT_EQ(sentencesSent().size(), 1u);
}

TEST_F(NmeaTest, TheWholeSetCarriesTheTimeTakenAtItsStart) {
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_ZDA;
  setUltrasoundTxTimestamp(1000);
  atWorkTime(kMapUpdateMs);
  serialSendFrameAfterMapUpdate();
  // 951782400000 ms is 29 February 2000. ZDA is built after this point but must still print 1
  // January 1970, the date the set started with.
  time_sync_update(951782400000ull);  // the host's time arrives in between
  // A newer transmission must not move the time of the running set either: ZDA keeps 000001.000,
  // from the transmission at 1000 ms.
  setUltrasoundTxTimestamp(1030);
  atWorkTime(kMapUpdateMs + 10);
  stream_serial_service();
  const std::vector<std::string> s = sentencesSent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].substr(0, 18), "$GPRMC,000001.000,");
  EXPECT_EQ(s[1].substr(0, 37), "$GPZDA,000001.000,01,01,1970,00,00*58");

  atWorkTime(kMapUpdateMs + 40);
  serialSendFrameAfterMapUpdate();
  const std::vector<std::string> next = sentencesSent();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0].find(",290200,"), std::string::npos) << "the next set takes the new time: " << next[0];
}

// Without a test sink the records go to the stream log, and the host's stream-log
// reads (0x4120, whose answer body this is) carry them, one whole record or more per
// read among the log's other records: type 0x2A, the set's stamp, the sentence and the
// mobile's address, checksummed.
TEST_F(NmeaTest, TheStreamLogReadsCarryEachSentenceAndTheMobile) {
  stream_serial_set_log_sink(nullptr);
  // Records left by earlier tests would otherwise be read along with the two expected here.
  streamLogReset();
  saveable_data_cflash.mode_saveable.nmeaFramesMask = NMEA_MASK_RMC | NMEA_MASK_VTG;
  atWorkTime(kMapUpdateMs);
  serialSendFrameAfterMapUpdate();
  atWorkTime(kMapUpdateMs + NMEA_MIN_SPACING_MS);
  stream_serial_service();
  const std::vector<std::string> sent = sentencesSent();
  ASSERT_EQ(sent.size(), 2u);

  std::vector<LoggedRecord> read;
  bool end = false;
  // The bound on the reads keeps a log that never reports its end from looping for ever; the check
  // of the end flag after the loop fails instead.
  for (int reads = 0; reads < 4 && !end; reads++) {
    uint8_t answer[STREAM_LOG_ANSWER_SIZE] = {};
    streamLogPlaceToBuffer(answer);
    // Byte 4 of the answer is 1 on the read that empties the log, and byte 7 holds the number of
    // records in this answer.
    end = answer[4] == 1;
    size_t at = STREAM_LOG_ANSWER_HEADER;
    for (uint8_t r = 0; r < answer[7]; r++) {
      // A record is its data size, its type, a four-byte little-endian stamp, the data and a
      // checksum. The data thus starts at offset 6.
      const uint8_t size = answer[at];
      // The size comes from the answer itself, so it is checked before it is used as an index into
      // the buffer.
      ASSERT_LE(at + STREAM_LOG_RECORD_OVERHEAD + size, sizeof answer);
      uint8_t sum = 0;
      // The checksum is the sum modulo 256 of the six header bytes and the data.
      for (size_t i = at; i < at + 6u + size; i++) sum = static_cast<uint8_t>(sum + answer[i]);
      EXPECT_EQ(answer[at + 6 + size], sum) << "checksum";
      if (answer[at + 1] == STREAM_LOG_TYPE_NMEA)
        read.push_back({answer[at + 1], le_get32(answer + at + 2), Bytes(answer + at + 6, answer + at + 6 + size)});
      at += STREAM_LOG_RECORD_OVERHEAD + size;
    }
  }
  // The log is emptied before the assertions, since a failing ASSERT leaves the test at once and
  // would keep the records for later tests.
  streamLogReset();
  EXPECT_TRUE(end) << "the log is read out";
  ASSERT_EQ(read.size(), sent.size());
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(read[i].stamp, kMapUpdateMs) << "the set's stamp";
    Bytes expected(sent[i].begin(), sent[i].end());
    expected.push_back(5);
    EXPECT_EQ(read[i].data, expected);
  }
}
