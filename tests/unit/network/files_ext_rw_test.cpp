#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/files_ext_rw.h"
#include "map/ulto_map.h"
#include "sandbox_fixture.h"

namespace {

std::vector<uint8_t> lineRecord(uint16_t nlines, const std::string& text) {
  std::vector<uint8_t> rec(FILES_LINE_TEXT_OFFSET + text.size(), 0);
  rec[0] = static_cast<uint8_t>(nlines);
  rec[1] = static_cast<uint8_t>(nlines >> 8);
  rec[2] = static_cast<uint8_t>(text.size());
  std::memcpy(rec.data() + FILES_LINE_TEXT_OFFSET, text.data(), text.size());
  return rec;
}

struct ReadLine {
  uint16_t nlines;
  std::string text;
  bool tailZero;
};

class FilesRw : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    files_ext_rw_reset();
  }
  ReadLine get(uint8_t file, uint16_t line) {
    uint8_t buf[FILES_LINE_RECORD_SIZE] = {};
    files_rw_get_line(file, line, buf);
    ReadLine r;
    r.nlines = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
    r.text.assign(reinterpret_cast<char*>(buf + FILES_LINE_TEXT_OFFSET), buf[2]);
    r.tailZero = true;
    for (size_t i = FILES_LINE_TEXT_OFFSET + buf[2]; i < FILES_LINE_RECORD_SIZE; i++) {
      if (buf[i] != 0) r.tailZero = false;
    }
    for (size_t i = 3; i < FILES_LINE_TEXT_OFFSET; i++) {
      if (buf[i] != 0) r.tailZero = false;
    }
    return r;
  }
  bool put(uint8_t file, uint16_t line, uint16_t nlines, const std::string& text) {
    std::vector<uint8_t> rec = lineRecord(nlines, text);
    return files_rw_write_line(file, line, rec.data(), rec.size());
  }
  void writeAll(uint8_t file, const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); i++) {
      ASSERT_TRUE(put(file, static_cast<uint16_t>(i), static_cast<uint16_t>(lines.size()), lines[i]));
    }
  }
};

TEST_F(FilesRw, LineRecordBytesOfSecondLine) {
  writeSys("/boot/stream_options", "a=1\n" "b=2\n");
  uint8_t buf[FILES_LINE_RECORD_SIZE] = {};
  files_rw_get_line(1, 1, buf);
  const uint8_t head[] = {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x3D, 0x32, 0x0A};
  EXPECT_EQ(0, std::memcmp(buf, head, sizeof head));
  for (size_t i = sizeof head; i < sizeof buf; i++) EXPECT_EQ(buf[i], 0) << i;
}

TEST_F(FilesRw, ReadCases) {
  writeSys("/boot/stream_options", "x\ny\nz\n");
  std::string forty, longLine(200, 'q');
  for (int i = 0; i < 40; i++) forty += "n" + std::to_string(i) + "\n";
  writeSys("/etc/dhcpcd.conf", forty);
  writeSys("/boot/network_options", longLine + "\n");
  struct Case {
    uint8_t file;
    uint16_t line;
    uint16_t nlines;
    std::string text;
  };
  const Case cases[] = {
      {1, 0, 3, "x\n"},   {1, 2, 3, "z\n"},
      {1, 5, 0, ""},                                   // past the end of a 3-line file
      {2, 31, 32, "n31\n"}, {2, 32, 0, ""},            // only 32 lines are cached
      {0, 0, 1, std::string(120, 'q')},                // 127 cached, 120 fit the record
      {3, 0, 0, ""},                                   // no such file
      {4, 0, 0, ""},  {255, 0, 0, ""},                 // no file for the index
  };
  for (const Case& c : cases) {
    ReadLine r = get(c.file, c.line);
    EXPECT_EQ(r.nlines, c.nlines) << int(c.file) << ":" << c.line;
    EXPECT_EQ(r.text, c.text) << int(c.file) << ":" << c.line;
    EXPECT_TRUE(r.tailZero) << int(c.file) << ":" << c.line;
  }
}

TEST_F(FilesRw, ThreeLineWriteReplacesAtTheLastLineAndRestarts) {
  writeSys("/boot/stream_options", "old\n");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(put(1, 0, 3, "l0"));
  ASSERT_TRUE(put(1, 1, 3, "l1"));
  EXPECT_EQ(readSys("/boot/stream_options"), "old\n");  // the old file until the end
  EXPECT_EQ(get(1, 0).text, "old\n");
  ASSERT_TRUE(put(1, 2, 3, "l2"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(readSys("/boot/stream_options"), "l0\r\nl1\r\nl2\r\n");
  EXPECT_FALSE(existsSys("/boot/stream_options.tmp"));
  EXPECT_NE(out.find("Writing file: /boot/stream_options \r\n"), std::string::npos);
  EXPECT_NE(out.find("End of file \r"), std::string::npos);
  EXPECT_EQ(get(1, 2).text, "l2\r\n");  // the write forgot the cache

  clock.advance(2.5);
  EXPECT_EQ(exitStatusOf([] { files_ext_rw_passed_1sec(); }), -1);
  clock.advance(1.0);
  EXPECT_EQ(exitStatusOf([] { files_ext_rw_passed_1sec(); }), FILES_RW_RESTART_STATUS);
}

TEST_F(FilesRw, RepeatedLineIsWrittenOnce) {
  ASSERT_TRUE(put(1, 0, 2, "a"));
  ASSERT_TRUE(put(1, 0, 2, "a"));
  ASSERT_TRUE(put(1, 1, 2, "b"));
  EXPECT_EQ(readSys("/boot/stream_options"), "a\r\nb\r\n");
}

TEST_F(FilesRw, OneLineFileRightAfterAnotherIsWritten) {
  writeAll(1, {"first"});
  writeAll(2, {"second"});
  writeAll(2, {"third"});  // the same file and line again once the file completed
  EXPECT_EQ(readSys("/boot/stream_options"), "first\r\n");
  EXPECT_EQ(readSys("/etc/dhcpcd.conf"), "third\r\n");
}

TEST_F(FilesRw, NetworkOptionsMarkTheDhcpClientConfiguration) {
  writeSys("/etc/dhcpcd.conf", "hostname\n");
  writeAll(0, {"wifi_network=lab", "wifi_connect=1"});
  EXPECT_EQ(readSys("/etc/dhcpcd.conf"), "hostname\n### Need to rewrite this file \r\n");
  EXPECT_EQ(readSys("/boot/network_options"), "wifi_network=lab\r\nwifi_connect=1\r\n");
}

TEST_F(FilesRw, MissingDhcpConfigurationSkipsTheMarkButRestarts) {
  rmdir(sys("/etc").c_str());
  writeAll(0, {"wifi_connect=0"});
  EXPECT_EQ(readSys("/boot/network_options"), "wifi_connect=0\r\n");
  EXPECT_FALSE(existsSys("/etc/dhcpcd.conf"));
  clock.advance(3.5);
  EXPECT_EQ(exitStatusOf([] { files_ext_rw_passed_1sec(); }), FILES_RW_RESTART_STATUS);
}

TEST_F(FilesRw, PassphraseIsMaskedOnReadsAndTheConsole) {
  writeSys("/boot/network_options", "wifi_network=lab\r\nwifi_password=s3cr3t\r\n");
  testing::internal::CaptureStdout();
  ReadLine r = get(0, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.text, "wifi_password=***\r\n");
  EXPECT_EQ(r.nlines, 2);
  EXPECT_EQ(get(0, 0).text, "wifi_network=lab\r\n");
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos);
  EXPECT_NE(out.find("wifi_password=***"), std::string::npos);
}

TEST_F(FilesRw, MaskedPassphraseWrittenBackKeepsTheStoredOne) {
  writeSys("/boot/network_options", "wifi_password=s3cr3t\n");
  writeAll(0, {"wifi_network=lab", "wifi_password=***"});
  EXPECT_EQ(readSys("/boot/network_options"), "wifi_network=lab\r\nwifi_password=s3cr3t\r\n");
}

TEST_F(FilesRw, MaskedPassphraseWithNoneStoredIsWrittenAsSent) {
  writeAll(0, {"wifi_password=***"});
  EXPECT_EQ(readSys("/boot/network_options"), "wifi_password=***\r\n");
}

TEST_F(FilesRw, RefusedWritesChangeNothing) {
  writeSys("/boot/stream_options", "keep\n");
  std::vector<uint8_t> past = lineRecord(1, "abc");
  past.pop_back();  // the length byte says 3, only 2 text bytes came
  std::vector<uint8_t> tooLong = lineRecord(1, std::string(121, 'x'));
  const std::vector<uint8_t> records[] = {past, tooLong, lineRecord(1, std::string("a\0b", 3)),
                                          lineRecord(1, "a\rb"), lineRecord(1, "a\nb"),
                                          std::vector<uint8_t>(7, 0)};
  for (const auto& rec : records) {
    EXPECT_FALSE(files_rw_write_line(1, 0, rec.data(), rec.size()));
  }
  EXPECT_FALSE(put(4, 0, 1, "x"));
  EXPECT_EQ(readSys("/boot/stream_options"), "keep\n");
  EXPECT_FALSE(existsSys("/boot/stream_options.tmp"));
  clock.advance(10);
  EXPECT_EQ(exitStatusOf([] { files_ext_rw_passed_1sec(); }), -1);
  // A refused line is not taken as written: the same line index is written next.
  writeAll(1, {"new"});
  EXPECT_EQ(readSys("/boot/stream_options"), "new\r\n");
}

TEST_F(FilesRw, LongestLineIsAccepted) {
  writeAll(1, {std::string(120, 'y')});
  EXPECT_EQ(readSys("/boot/stream_options"), std::string(120, 'y') + "\r\n");
}

TEST_F(FilesRw, UnwritableFolderFailsTheWrite) {
  rmdir(sys("/home/pi/orbinode").c_str());
  EXPECT_FALSE(put(3, 0, 2, "x"));
  ASSERT_TRUE(put(1, 0, 2, "x"));  // the failed write was not taken as line 0 written
}

TEST_F(FilesRw, ReadAfterWriteReadsTheFileAgain) {
  writeSys("/boot/stream_options", "one\n");
  EXPECT_EQ(get(1, 0).text, "one\n");
  writeSys("/boot/stream_options", "two\n");
  EXPECT_EQ(get(1, 0).text, "one\n");  // served from the cache
  ASSERT_TRUE(put(1, 0, 2, "x"));       // not the last line: the file stays
  EXPECT_EQ(get(1, 0).text, "two\n");
}

TEST_F(FilesRw, UltoMapFileName) { EXPECT_STREQ(get_ultomap_file_name(), "/home/pi/orbinode/ulto_map.ini"); }

}  // namespace

TEST_F(FilesRw, TheUltoMapSettingsFileIsReadAndItsStoreSavedASecondLater) {
  const std::vector<std::string> lines = {"[map 2]", "Radio_channr = 3", "[submap 7]", "Map_ID = 2", "beacon5 = 1",
                                          "Height_beacon5 = 1.2", "Starting_beacon_0 = 5", "Submap_rotation = 4550",
                                          "Service_area_X0 = 1.2", "Service_area_Y0 = -0.5", "[beacon 5]",
                                          "Position_X = 1.5", "Position_Y = -2", "Position_Z = 0.25",
                                          "Nimbet_Height = 0.8", "Nimbet_mode = 1", "US_Frequency = 31000",
                                          "US_Number_of_periods = 20", "US_TDMA_Sequence_size = 2",
                                          "US_TDMA_Sequence_pos = 3", "Manually_located = 1"};
  testing::internal::CaptureStdout();
  writeAll(3, lines);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Reading ultomap file: /home/pi/orbinode/ulto_map.ini \r\n"), std::string::npos) << out;
  EXPECT_DOUBLE_EQ(ultoMap.saveTime, clock.now() + 1.0);
  EXPECT_EQ(ultoMap.submapsList.find(7)->radio_channr, 3);
  ultoMap.passed_100ms();
  EXPECT_FALSE(existsSys("/home/pi/orbinode/ulto_map.bin"));
  clock.advance(1.1);
  ultoMap.passed_100ms();
  EXPECT_EQ(readSys("/home/pi/orbinode/ulto_map.bin").size(), 218u);
  ultoMap.clearLists();
  ultoMap.clearUltoMapBuffer();
  ultoMap.saveTime = 0.0;
}
