/*
 * Checks how numbered file items are read and written, and how the movement settings survive a
 * restart. robot_files_init loads the stored record or falls back to the defaults and saves them;
 * fill_file_item then serves files 7 and 8, and process_file_item stores what is written to them.
 * File 8 goes to memory and disk and marks its pages for the motors board, while file 7 stays in
 * memory. The tests compare the raw bytes of replies, copies and the saved file, and read the page
 * mark under motorsLock.
 */
#include "main/robot_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "main/motors_data.h"
#include "robot_fixture.h"
#include "support/hex_bytes.h"
#include "utils/gen_utils.h"

using namespace qxrobot;
using qxtest::hexBytes;

namespace {

// A relative name: the fixture has entered its scratch directory, so no real settings are touched.
const char* const kSettingsFile = "robot_movement_settings_v3";

Bytes recordBytes(const MovementSettingsFileLine1& r) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// The stored form is a fixed 4-byte signature and then the record, so 32 bytes of settings make a
// 36-byte file.
Bytes settingsFile(const Bytes& record) {
  Bytes b = hexBytes("09 4B A7 69");
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

// A written line: file, line index, an 8-byte header (its CRC ignored), the data.
Bytes lineItem(uint8_t file, uint16_t line, const Bytes& data) {
  // Eleven bytes come before the data, so a 32-byte record makes a 43-byte item. The size is a
  // single byte here, which limits data to 255 bytes.
  Bytes b{file, static_cast<uint8_t>(line), static_cast<uint8_t>(line >> 8), 1, 0, static_cast<uint8_t>(data.size()),
          0, 0xAA, 0xBB, 0, 0};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The buffer starts as 0xEE, so a byte that is counted in the result but was never written cannot
// pass for a zero.
Bytes fill(uint8_t file) {
  uint8_t out[FILE_ITEM_MAX];
  std::memset(out, 0xEE, sizeof out);
  size_t n = fill_file_item(file, 0, out);
  return Bytes(out, out + n);
}

// Takes motorsLock itself, so the caller must not hold it.
bool movementPagesWanted() {
  std::lock_guard<std::mutex> guard(motorsLock);
  return writeMovementFileNeeded;
}

class RobotFilesTest : public RobotTest {
 protected:
  // Clears the mark, so that a later true comes from the test's own write. robot_files_init is
  // left to each test, because some must place a file first.
  void SetUp() override {
    RobotTest::SetUp();
    std::lock_guard<std::mutex> guard(motorsLock);
    writeMovementFileNeeded = false;
  }
};

TEST_F(RobotFilesTest, FirstStartSavesTheDefaults) {
  robot_files_init();
  const Bytes defaults = hexBytes("64 02 32 01 0A 14 96 00 50 14 04 1E 0A 02 46 02 14 02 46 0F 5A 00 01 14 07 0A 34 00 "
                                  "2D 0A 14 04");
  EXPECT_EQ(readBytes(kSettingsFile), settingsFile(defaults));
  EXPECT_EQ(recordBytes(movementSettingsDefaults()), defaults);
}

TEST_F(RobotFilesTest, ReadsGiveHeaderAndRecord) {
  robot_files_init();
  // The size is stored low byte first: 1C 00 is 28 and 20 00 is 32. An unknown file gives only a
  // header of 8 zero bytes.
  Bytes seven = hexBytes("01 00 1C 00 A8 EA 00 00");
  seven.resize(8 + 28, 0);
  EXPECT_EQ(fill(7), seven);
  Bytes eight = hexBytes("01 00 20 00 A5 99 00 00");
  const Bytes defaults = recordBytes(movementSettingsDefaults());
  eight.insert(eight.end(), defaults.begin(), defaults.end());
  EXPECT_EQ(fill(8), eight);
  for (uint8_t other : {0, 1, 6, 9, 255}) EXPECT_EQ(fill(other), Bytes(8, 0)) << int(other);
}

TEST_F(RobotFilesTest, WriteOfFileEightStoresSavesAndMarksThePages) {
  robot_files_init();
  Bytes data(32);
  // The values run 1, 4, 7 up to 94 without a repeat, so a shifted or swapped byte shows.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(3 * i + 1);
  const Bytes item = lineItem(8, 0, data);
  // An accepted write answers with the CRC of its data; a refused one answers 0.
  EXPECT_EQ(process_file_item(item.data(), item.size()), calc_crc16(data.data(), 32));
  EXPECT_EQ(readBytes(kSettingsFile), settingsFile(data));
  EXPECT_TRUE(movementPagesWanted());
  uint8_t copy[MOVEMENT_SETTINGS_SIZE];
  movementSettingsCopy(copy);
  EXPECT_EQ(Bytes(copy, copy + sizeof copy), data);
}

TEST_F(RobotFilesTest, WriteOfFileSevenStaysInMemory) {
  robot_files_init();
  const Bytes before = readBytes(kSettingsFile);
  Bytes data(28, 0x11);
  const Bytes item = lineItem(7, 0, data);
  EXPECT_EQ(process_file_item(item.data(), item.size()), calc_crc16(data.data(), 28));
  LidarsFileLine1 l = lidarsLimitsCopy();
  const uint16_t first = l.lidars_limits[0];
  EXPECT_EQ(first, 0x1111);
  EXPECT_EQ(readBytes(kSettingsFile), before);
  EXPECT_FALSE(movementPagesWanted());
}

TEST_F(RobotFilesTest, RefusedWritesChangeNothing) {
  robot_files_init();
  const Bytes before = readBytes(kSettingsFile);
  const Bytes data(32, 0x55);
  // In order: a line other than 0, an unknown file, data one byte short, and an item that ends
  // before its header.
  const Bytes cases[] = {lineItem(8, 1, data), lineItem(9, 0, data), lineItem(8, 0, Bytes(31, 0x55)), Bytes{8, 0}};
  for (const Bytes& item : cases) EXPECT_EQ(process_file_item(item.data(), item.size()), 0);
  EXPECT_EQ(readBytes(kSettingsFile), before);
  uint8_t copy[MOVEMENT_SETTINGS_SIZE];
  movementSettingsCopy(copy);
  EXPECT_EQ(Bytes(copy, copy + sizeof copy), recordBytes(movementSettingsDefaults()));
  EXPECT_FALSE(movementPagesWanted());
}

TEST_F(RobotFilesTest, StartUpLoadsAStoredRecord) {
  const Bytes data(32, 0x42);
  // The file has to exist before robot_files_init, which would otherwise save the defaults.
  writeBytes(kSettingsFile, settingsFile(data));
  capture();
  robot_files_init();
  EXPECT_NE(console().find("Movement settings loaded \r"), std::string::npos);
  uint8_t copy[MOVEMENT_SETTINGS_SIZE];
  movementSettingsCopy(copy);
  EXPECT_EQ(Bytes(copy, copy + sizeof copy), data);
}

TEST_F(RobotFilesTest, BadFilesGiveTheDefaults) {
  struct Case {
    Bytes file;
    bool sizeMessage;
  };
  Bytes wrongSignature = settingsFile(Bytes(32, 0x42));
  wrongSignature[0] ^= 1;
  // The first file is 35 bytes and gets the size message. The second has the right 36 bytes but a
  // changed signature, so it is rejected without that message. Both are overwritten with the
  // defaults.
  const Case cases[] = {{Bytes(settingsFile(Bytes(31, 0x42))), true}, {wrongSignature, false}};
  for (const Case& c : cases) {
    writeBytes(kSettingsFile, c.file);
    capture();
    robot_files_init();
    const std::string out = console();
    EXPECT_EQ(out.find("Incorrect size of movement settings file \r") != std::string::npos, c.sizeMessage);
    EXPECT_EQ(readBytes(kSettingsFile), settingsFile(recordBytes(movementSettingsDefaults())));
  }
}

}  // namespace
