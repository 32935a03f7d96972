// Host writes of raw settings bytes (0xFA10), of remote text file lines (0xF0xx) and the
// multi-device update command (0xFA20): their length rules and what they store.
#include "fw_update/fw_update_multi.h"
#include "host_writes_fixture.h"
#include "main/files_ext_rw.h"
#include "router/router_dev_com.h"

namespace {

constexpr uint16_t DUMP = 0xFA10;
constexpr uint16_t MULTI = 0xFA20;
constexpr uint8_t kDev = 0x21;
constexpr uint8_t kWriteFileId = 47;

// [0..1] line count, [2] text length, [3..7] zero, then the text.
Bytes lineRecord(uint16_t nlines, const std::string& text, int lengthByte = -1) {
  Bytes r = {static_cast<uint8_t>(nlines & 0xFF), static_cast<uint8_t>(nlines >> 8),
             static_cast<uint8_t>(lengthByte < 0 ? text.size() : lengthByte), 0, 0, 0, 0, 0};
  for (char ch : text) r.push_back(static_cast<uint8_t>(ch));
  return r;
}

class FileWriteTest : public HostSandboxWriteTest {
 protected:
  void SetUp() override {
    HostSandboxWriteTest::SetUp();
    files_ext_rw_reset();
  }
  void TearDown() override {
    files_ext_rw_reset();
    HostSandboxWriteTest::TearDown();
  }
  // A write whose line index (or offset) is request bytes 4-5.
  Bytes writeAt(uint8_t address, uint16_t code, uint16_t index, const Bytes& data) {
    return write(address, code, data, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8));
  }
};

TEST_F(FileWriteTest, RawSettingsWriteNeedsItsLengthByteAndReadsBackPaddedWithFF) {
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_EQ(errorOf(writeAt(0xFF, DUMP, 0, {5, 0, 0, 0, 1, 2, 3, 4, 5, 6})), MBE_REFUSED);
  EXPECT_EQ(errorOf(writeAt(0xFF, DUMP, 0, {0, 0, 0, 0})), MBE_REFUSED);  // nothing to write
  EXPECT_TRUE(acknowledged(writeAt(0xFF, DUMP, 0, {6, 0, 0, 0, 1, 2, 3, 4, 5, 6}), 0xFF, DUMP));
  EXPECT_EQ(fileContents(CFLASH_FILE_NAME), std::string("\x01\x02\x03\x04\x05\x06", 6));
  // Any address writes the modem's own file; the next chunk follows at its offset.
  EXPECT_TRUE(acknowledged(writeAt(kDev, DUMP, 6, {2, 0, 0, 0, 7, 8}), kDev, DUMP));
  const Bytes back = readData(0xFF, DUMP, 0, 0);
  ASSERT_EQ(back.size(), 128u);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], i < 8 ? i + 1 : 0xFF) << i;
  // An offset past the end of the file is refused and the file stays.
  EXPECT_EQ(errorOf(writeAt(0xFF, DUMP, 100, {1, 0, 0, 0, 9})), MBE_REFUSED);
  EXPECT_EQ(fileContents(CFLASH_FILE_NAME).size(), 8u);
}

TEST_F(FileWriteTest, MultiUpdateCommandTakesExactly128Bytes) {
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_TRUE(acknowledged(write(0xFF, MULTI, Bytes(128, 1)), 0xFF, MULTI));
  EXPECT_EQ(errorOf(write(0xFF, MULTI, Bytes(127, 1))), MBE_REFUSED);
  EXPECT_TRUE(acknowledged(write(kDev, MULTI, Bytes(128, 3)), kDev, MULTI));
}

TEST_F(FileWriteTest, AMultiUpdateCommandTheUpdateRefusesIsAnsweredRefused) {
  fw_update_multi_reset();
  Bytes init(128, 0);
  init[0] = 1;  // init: type 22, 8193 packets, one more than 32 blocks hold
  init[1] = 22;
  init[2] = 0x01;
  init[3] = 0x20;
  EXPECT_EQ(errorOf(write(0xFF, MULTI, init)), MBE_REFUSED);
  init[2] = 0x00;  // 8192
  EXPECT_TRUE(acknowledged(write(0xFF, MULTI, init), 0xFF, MULTI));
  Bytes packet(128, 0);
  packet[0] = 2;
  packet[34] = 0x00;  // index 8192: past the image
  packet[35] = 0x20;
  EXPECT_EQ(errorOf(write(0xFF, MULTI, packet)), MBE_REFUSED);
  fw_update_multi_reset();
}

TEST_F(FileWriteTest, ALineRecordReachingPastItsDataIsRefused) {
  ASSERT_NE(addKnown(kDev), nullptr);
  Bytes pastData = lineRecord(1, "abc", 4);  // says 4 bytes, carries 3
  Bytes pastLimit = lineRecord(1, std::string(120, 'x'));
  pastLimit[2] = 121;
  pastLimit.push_back('y');
  for (const Bytes& rec : {pastData, pastLimit}) {
    for (uint8_t address : {uint8_t(0xFF), kDev}) {
      EXPECT_EQ(errorOf(writeAt(address, 0xF000, 0, rec)), MBE_REFUSED) << int(address) << " size " << rec.size();
    }
  }
  EXPECT_FALSE(router_dev_com_get_access_needed(router.findDevice(kDev), kWriteFileId));
  EXPECT_EQ(general_devices_buffered_rw_data.deviceFileItem.line_size, 0);
}

TEST_F(FileWriteTest, TheModemWritesTheLineIntoItsFile) {
  const char* path = get_file_name(0);
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(acknowledged(writeAt(0xFF, 0xF000, 0, lineRecord(1, "name=value")), 0xFF, 0xF000));
  EXPECT_NE(fileContents(platform_path(path)).find("name=value"), std::string::npos);
  // A file index with no file is refused.
  EXPECT_EQ(errorOf(writeAt(0xFF, 0xF0EE, 0, lineRecord(1, "x"))), MBE_REFUSED);
}

TEST_F(FileWriteTest, ADeviceGetsTheLineThroughRequestFortySeven) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  const Bytes rec = lineRecord(3, "line two");
  const Bytes a = writeAt(kDev, 0xF002, 1, rec);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(errorOf(a), 0);
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, kWriteFileId));
  const DeviceFileItem& item = general_devices_buffered_rw_data.deviceFileItem;
  EXPECT_EQ(item.address, kDev);
  EXPECT_EQ(item.file_index, 2);
  EXPECT_EQ(item.line_index, 1);
  ASSERT_EQ(item.line_size, rec.size());
  EXPECT_EQ(Bytes(item.line_payload, item.line_payload + item.line_size), rec);
}

}  // namespace
