// The real orbinode serving the host's line reads and writes of its remote text files
// (0xF0xx, file index in the low byte, line index in the request's mode and option
// bytes), the WiFi rescan command (misc 45) and the ulto map settings file written by
// the host, all from the simulated host application in a sandbox root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/host_session.h"
#include "support/ulto_map_sample.h"

namespace {

using qxsim::Bytes;

constexpr size_t kRecord = 128;
constexpr uint16_t kFileRow = 0xF000;
constexpr uint8_t kFiles = 4;
const char* const kEndOfFile = "End of file \r";
const char* const kScanError = "Error during iw_get_range_info. Aborting.";

class HostRemoteFiles : public qxtest::HostSession {
 protected:
  void SetUp() override {
    startSim();
    for (const char* d : {"/boot", "/etc", "/home/pi/orbinode"}) makeRootFolder(d);
  }

  // The record of line `line` of file `file`; empty when the answer is not a whole read
  // answer of the modem.
  Bytes readLine(uint8_t file, uint16_t line) {
    const Bytes a = read(kFileRow + file, static_cast<uint8_t>(line & 0xFF), static_cast<uint8_t>(line >> 8));
    if (file < kFiles) cached_ = file;
    const bool whole = a.size() == 3 + kRecord + 2 && a[0] == 0xFF && a[1] == 0x03 && a[2] == kRecord &&
                       qxsim::hostCrcOk(a);
    EXPECT_TRUE(whole) << hexOf(a);
    return whole ? Bytes(a.begin() + 3, a.end() - 2) : Bytes();
  }
  // Reading "/etc/dhcpcd.conf" (file 2) moves the cache away from file 1, so that the
  // next read of file 1 reads it anew. With flush, its console line is waited for, so
  // that everything printed before it is in the console too.
  void readOtherFile(bool flush = false) {
    const bool switches = cached_ != 2;
    EXPECT_EQ(readLine(2, 0), expectedRecord(1, "hostname\n"));
    if (switches) otherReads_++;
    if (flush) {
      EXPECT_TRUE(node.waitForCount("Reading file: /etc/dhcpcd.conf \r\n", otherReads_)) << node.console();
    }
  }
  // The record a host sends for one line of a file of `lines` lines.
  static Bytes lineRecord(uint16_t lines, const std::string& text, size_t length) {
    Bytes r = {static_cast<uint8_t>(lines & 0xFF), static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(length),
               0, 0, 0, 0, 0};
    r.insert(r.end(), text.begin(), text.end());
    return r;
  }
  Bytes writeLine(uint8_t file, uint16_t line, const Bytes& record) {
    return write(kFileRow + file, record, static_cast<uint8_t>(line & 0xFF), static_cast<uint8_t>(line >> 8));
  }
  // Writes every line in order; true when each was acknowledged.
  bool writeFileLines(uint8_t file, const std::vector<std::string>& lines) {
    bool all = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Bytes a = writeLine(file, static_cast<uint16_t>(i),
                                lineRecord(static_cast<uint16_t>(lines.size()), lines[i], lines[i].size()));
      EXPECT_TRUE(startsWith(a, kAck)) << i << ": " << hexOf(a);
      all = all && startsWith(a, kAck);
    }
    return all;
  }
  // The record the modem answers for a line: count, length, five zeros, text, zeros.
  static Bytes expectedRecord(uint16_t lines, const std::string& text) {
    Bytes r = lineRecord(lines, text, text.size());
    r.resize(kRecord, 0);
    return r;
  }

  size_t otherReads_ = 0;  // the reads of file 2 that filled the cache
  int cached_ = -1;        // the file the modem's cache holds (every file these tests read exists)
};

struct ReadCase {
  const char* what;
  std::string content;  // of "/boot/stream_options" (file 1)
  uint8_t file;
  uint16_t line;
  uint16_t lines;    // answered
  std::string text;  // answered
};

TEST_F(HostRemoteFiles, LineReadsAnswerTheCachedLineByteForByte) {
  std::string longLine(200, 'x');
  for (size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 26);
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "k" + std::to_string(i) + "\n";
  const std::vector<ReadCase> cases = {
      {"second of two", "a=1\nb=2\n", 1, 1, 2, "b=2\n"},
      {"first of two", "a=1\nb=2\n", 1, 0, 2, "a=1\n"},
      {"past the end", "a=1\nb=2\nc=3\n", 1, 5, 0, ""},
      {"no file at index 4", "a=1\n", 4, 0, 0, ""},
      {"a 200-character line gives its first 120", longLine + "\n", 1, 0, 1, longLine.substr(0, 120)},
      {"the 32nd line of 40", forty, 1, 31, 32, "k31\n"},
      {"the 33rd line of 40", forty, 1, 32, 0, ""},
  };
  writeRootFile("/etc/dhcpcd.conf", "hostname\n");
  startNode();
  for (const ReadCase& c : cases) {
    writeRootFile("/boot/stream_options", c.content);
    readOtherFile();
    EXPECT_EQ(hexOf(readLine(c.file, c.line)), hexOf(expectedRecord(c.lines, c.text))) << c.what;
  }
  // Byte for byte as the host sees it: line 1 of "a=1\n", "b=2\n".
  writeRootFile("/boot/stream_options", "a=1\nb=2\n");
  readOtherFile();
  Bytes want = {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x3D, 0x32, 0x0A};
  want.resize(kRecord, 0);
  EXPECT_EQ(readLine(1, 1), want);
  // The host fetching the file line after line: the file is read once, then served
  // from the cache. (Reading the other file flushes the console up to its line.)
  const char* const reading = "Reading file: /boot/stream_options \r\n";
  readOtherFile(true);
  const size_t reads = qxtest::countOf(node.console(), reading);
  EXPECT_EQ(readLine(1, 0), expectedRecord(2, "a=1\n"));
  EXPECT_EQ(readLine(1, 1), want);
  readOtherFile(true);
  EXPECT_EQ(qxtest::countOf(node.console(), reading), reads + 1) << node.console();
  EXPECT_TRUE(node.running());
}

TEST_F(HostRemoteFiles, AThreeLineWriteReplacesTheFileAtItsLastLineAndEndsWithStatusSeven) {
  writeRootFile("/boot/stream_options", "old\n");
  startNode();
  EXPECT_TRUE(startsWith(writeLine(1, 0, lineRecord(3, "l0", 2)), kAck));
  EXPECT_TRUE(startsWith(writeLine(1, 1, lineRecord(3, "l1", 2)), kAck));
  // Until the last line the old file stays, and reads serve it.
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/stream_options")), "old\n");
  EXPECT_EQ(readLine(1, 0), expectedRecord(1, "old\n"));
  EXPECT_TRUE(startsWith(writeLine(1, 2, lineRecord(3, "l2", 2)), kAck));
  const double written = qxtest::monotonicNow();
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/stream_options")), "l0\r\nl1\r\nl2\r\n");
  EXPECT_EQ(node.waitExit(8000), 7) << node.console();
  EXPECT_GE(qxtest::monotonicNow() - written, 2.0) << "the restart waits about 3 s";
  const std::string c = node.console();
  EXPECT_EQ(qxtest::countOf(c, "Writing file: /boot/stream_options \r\n"), 1u) << c;
  EXPECT_EQ(qxtest::countOf(c, kEndOfFile), 1u) << c;
}

TEST_F(HostRemoteFiles, NetworkOptionsMarkTheDhcpConfigurationForTheNextStartsToRewrite) {
  writeRootFile("/etc/dhcpcd.conf", "hostname\n");
  startNode();
  ASSERT_TRUE(writeFileLines(0, {"wifi_network=lab", "wifi_connect=0"}));
  EXPECT_EQ(node.waitExit(8000), 7) << node.console();
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/network_options")), "wifi_network=lab\r\nwifi_connect=0\r\n");
  EXPECT_EQ(qxtest::readFile(rootFile("/etc/dhcpcd.conf")), "hostname\n### Need to rewrite this file \r\n");

  // The mark makes the next start rewrite the file and end once with status 11 ...
  launchNode();
  EXPECT_EQ(node.waitExit(8000), 11) << node.console();
  EXPECT_NE(node.console().find("***Rewriting /etc/dhcpcd.conf"), std::string::npos) << node.console();
  const std::string conf = qxtest::readFile(rootFile("/etc/dhcpcd.conf"));
  EXPECT_EQ(conf.find('#'), std::string::npos) << conf;
  EXPECT_EQ(qxtest::readFile(dir.file("dhcpd.lock")), "");
  // ... and the start after that finds it consistent and removes the lock.
  startNode();
  EXPECT_EQ(node.console().find("***Rewriting"), std::string::npos) << node.console();
  EXPECT_EQ(qxtest::readFile(rootFile("/etc/dhcpcd.conf")), conf);
  EXPECT_NE(access(dir.file("dhcpd.lock").c_str(), F_OK), 0);
  EXPECT_TRUE(node.running());
}

TEST_F(HostRemoteFiles, ThePassphraseIsMaskedOnReadsAndKeptWhenWrittenBackMasked) {
  writeRootFile("/boot/network_options", "wifi_network=lab\nwifi_password=secret99\nwifi_connect=0\n");
  startNode();
  EXPECT_EQ(readLine(0, 1), expectedRecord(3, "wifi_password=***\n"));
  ASSERT_TRUE(writeFileLines(0, {"wifi_network=lab2", "wifi_password=***", "wifi_connect=0"}));
  EXPECT_EQ(node.waitExit(8000), 7);
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/network_options")),
            "wifi_network=lab2\r\nwifi_password=secret99\r\nwifi_connect=0\r\n");
  EXPECT_EQ(node.console().find("secret99"), std::string::npos) << node.console();
  EXPECT_NE(node.console().find("wifi_password=***"), std::string::npos) << node.console();
}

struct RefusedWrite {
  const char* what;
  uint8_t file;
  Bytes record;
};

TEST_F(HostRemoteFiles, RefusedWritesAnswerErrorThreeAndChangeNothing) {
  writeRootFile("/boot/stream_options", "keep\n");
  startNode();
  Bytes tooLong = lineRecord(1, std::string(121, 'y'), 121);
  const std::vector<RefusedWrite> cases = {
      {"no file at index 4", 4, lineRecord(1, "a", 1)},
      {"a carriage return in the text", 1, lineRecord(1, "a\rb", 3)},
      {"a line feed in the text", 1, lineRecord(1, "a\nb", 3)},
      {"a NUL in the text", 1, lineRecord(1, std::string("a\0b", 3), 3)},
      {"a length past the data", 1, lineRecord(1, "abc", 9)},
      {"more than 120 bytes of text", 1, tooLong},
      {"shorter than the record's head", 1, Bytes{1, 0, 0}},
  };
  for (const RefusedWrite& c : cases) EXPECT_TRUE(startsWith(writeLine(c.file, 0, c.record), kRefused)) << c.what;
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/stream_options")), "keep\n");
  EXPECT_EQ(node.console().find("Writing file:"), std::string::npos) << node.console();
  // Refused lines leave no half-written state: a good one-line write still goes through.
  EXPECT_TRUE(startsWith(writeLine(1, 0, lineRecord(1, "new", 3)), kAck));
  EXPECT_EQ(qxtest::readFile(rootFile("/boot/stream_options")), "new\r\n");
  EXPECT_EQ(node.waitExit(8000), 7);
}

TEST_F(HostRemoteFiles, TheRescanCommandRunsTheScansAgainUntilOneFindsANetwork) {
  startNode();
  ASSERT_TRUE(node.waitForCount(kScanError, 10, 8000)) << node.console();
  writeRootFile("/wireless_scan", "-70 far\n-45 lab\n");
  EXPECT_TRUE(startsWith(misc(45), "ff 10 07 b0 00 00 d5 44"));
  ASSERT_TRUE(node.waitFor("WIFI best: --------  lab   -45\n", 8000)) << node.console();
  // The scan that found a network was the first of the ten: no error after the command.
  EXPECT_EQ(qxtest::countOf(node.console(), kScanError), 10u);
  writeRootFile("/wireless_scan", "-50 near\n");
  EXPECT_TRUE(startsWith(misc(45), "ff 10 07 b0 00 00 d5 44"));
  ASSERT_TRUE(node.waitFor("WIFI best: --------  near   -50\n", 8000)) << node.console();
  EXPECT_EQ(qxtest::countOf(node.console(), "WIFI best:"), 2u) << node.console();
}

// The host writing file 3 (the ulto map settings): the store is read from the new file
// and saved a second later, before the restart; the program then starts on its map.
TEST_F(HostRemoteFiles, TheHostWritingTheUltoMapSettingsSavesTheStoreBeforeTheRestart) {
  const std::string wanted = qxtest::saveSampleUltoStore(dir.file("expected"));
  ASSERT_EQ(wanted.size(), 218u);
  std::vector<std::string> lines;
  std::string ini = qxtest::kSampleUltoIni, written;
  for (size_t at = 0, end; (end = ini.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(ini.substr(at, end - at));
    written += lines.back() + "\r\n";
  }
  startNode();
  ASSERT_TRUE(writeFileLines(3, lines));
  EXPECT_TRUE(node.waitFor("Reading ultomap file: /home/pi/orbinode/ulto_map.ini \r\n", 2000)) << node.console();
  EXPECT_EQ(qxtest::readFile(rootFile("/home/pi/orbinode/ulto_map.ini")), written);
  const std::string store = rootFile(qxtest::kUltoStorePath);
  EXPECT_TRUE(qxtest::waitUntil([&] { return qxtest::readFile(store) == wanted || !node.running(); }, 8000));
  EXPECT_TRUE(node.running()) << "saved before the restart";
  EXPECT_EQ(hexOf(Bytes(wanted.begin(), wanted.begin() + 9)), "a6 07 91 5d 51 00 00 00 00");
  EXPECT_EQ(qxtest::readFile(store), wanted);
  EXPECT_EQ(node.waitExit(8000), 7);

  // Started again on a "map.bin" of ulto map id 2, the radio goes to map 2's channel.
  const std::vector<uint8_t> map = qxtest::mapNamingUltoMap(2);
  ASSERT_FALSE(map.empty());
  std::ofstream(dir.file("map.bin"), std::ios::binary).write(reinterpret_cast<const char*>(map.data()),
                                                             static_cast<std::streamsize>(map.size()));
  ASSERT_TRUE(sim.ok("clear"));
  startNode();
  qxtest::expectSampleMapChannelSetUp(sim, node.console());
}

}  // namespace
