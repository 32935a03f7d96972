// The router's settings written by the host and read back: the router record, the
// masks, the second router record and the floors.
#include <cmath>

#include "host_writes_fixture.h"
#include "protocols/mb_read_records.h"

namespace {

constexpr uint16_t ROUTER = 0x5000;
constexpr uint16_t MASKS = 0x5001;
constexpr uint16_t ROUTER2 = 0x5007;
constexpr uint16_t FLOORS = 0x5020;

// A router record with every field the host owns set to a distinct value.
Bytes routerRecord() {
  Bytes d(MB_ROUTER_PARAMS_SIZE, 0);
  d[0] = 71;                    // minimum signal quality
  d[1] = 0x34, d[2] = 0x02;     // trilateration max delta 564
  d[3] = 0x10, d[4] = 0x01;     // conditional max delta 272
  d[7] = 0x90, d[8] = 0x01;     // triangle max difference 400
  d[10] = 3, d[11] = 4;         // m1m2 submaps
  d[12] = 2;                    // measurement mode
  d[13] = 0x2C, d[14] = 0x01;   // distance parameter a 300
  d[18] = 9;                    // position window
  d[19] = 0x40;                 // control word bits 8-15: service areas off
  d[20] = 5;                    // temperature - 23
  d[25] = 0xE6;                 // filter size (low 5 bits: 6)
  d[28] = 0x10;                 // control word bits 0-7: extrapolation
  d[31] = 0x37;                 // update rate index (low 4 bits: 7)
  d[35] = 0x0C;                 // second control word
  d[39] = 0x45, d[40] = 12;     // spot filtering
  d[42] = 0xFD;                 // timing correction -3 ms
  d[43] = 20, d[44] = 21, d[45] = 22;
  return d;
}

TEST_F(HostWriteTest, TheRouterRecordReadsBackAsWrittenAndIsSaved) {
  forgetSettingsFile();
  const Bytes d = routerRecord();
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER, d), 0xFF, ROUTER));
  const Bytes back = readData(0xFF, ROUTER);
  ASSERT_EQ(back.size(), MB_ROUTER_PARAMS_SIZE);
  for (uint8_t ofs : {0, 1, 2, 3, 4, 7, 8, 10, 11, 12, 13, 14, 18, 19, 20, 28, 35, 39, 40, 42, 43, 44, 45})
    EXPECT_EQ(back[ofs], d[ofs]) << "data " << int(ofs);
  EXPECT_EQ(back[25], 6);
  EXPECT_EQ(back[31], 7);
  // Inverse-system fields are neither stored nor shown in the non-inverse system.
  EXPECT_EQ(back[9], 0);
  EXPECT_EQ(router.getControlWord(), 0x4010u);
  EXPECT_TRUE(fileExists(CFLASH_FILE_NAME));
  EXPECT_EQ(checksums_current.router_checksum, getRouterChecksum());
}

TEST_F(HostWriteTest, AnUnchangedRouterRecordIsNotSavedAgain) {
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER, routerRecord()), 0xFF, ROUTER));
  forgetSettingsFile();
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER, routerRecord()), 0xFF, ROUTER));
  EXPECT_FALSE(fileExists(CFLASH_FILE_NAME));
}

TEST_F(HostWriteTest, ARouterRecordOfTheWrongLengthIsRefusedAndChangesNothing) {
  const trouter_saveable before = saveable_data_cflash.router_saveable;
  const uint32_t word = router.getControlWord();
  Bytes d = routerRecord();
  d.pop_back();
  EXPECT_EQ(write(0xFF, ROUTER, d), hexOf("FF 90 03 6D F1"));
  EXPECT_EQ(std::memcmp(&before, &saveable_data_cflash.router_saveable, sizeof before), 0);
  EXPECT_EQ(router.getControlWord(), word);
}

TEST_F(HostWriteTest, TheInverseSystemBoundsAnswersPerCycleAndThePositionWindow) {
  setInverse(true);
  struct Case {
    uint8_t answers, window, storedAnswers, storedWindow;
  };
  for (const Case& c : {Case{0, 20, 10, 16}, Case{7, 16, 7, 16}, Case{200, 3, 200, 3}}) {
    Bytes d = routerRecord();
    d[34] = c.answers;
    d[18] = c.window;
    d[9] = 66;
    ASSERT_TRUE(acknowledged(write(0xFF, ROUTER, d), 0xFF, ROUTER));
    const trouter_saveable& r = saveable_data_cflash.router_saveable;
    EXPECT_EQ(r.numNimbetsAnswersPerCycle, c.storedAnswers);
    EXPECT_EQ(r.nimbetsPosWindowSize, c.storedWindow);
    EXPECT_EQ(r.rssi_trust, 66);
    EXPECT_EQ(readData(0xFF, ROUTER)[34], c.storedAnswers);
  }
}

TEST_F(HostWriteTest, TheHostSetsTheLowControlBitsAndTheRouterKeepsItsHighByte) {
  router.setControlWord(0x5A000000u | RCW_MIRROR);
  Bytes d = routerRecord();
  d[5] = 0x08;  // bit 19: adding devices off
  d[19] = 0;
  d[28] = RCW_EXTRAPOLATION;
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER, d), 0xFF, ROUTER));
  EXPECT_EQ(router.getControlWord(), 0x5A000000u | RCW_ADDING_DEVICES_OFF | RCW_EXTRAPOLATION);
  EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord, router.getControlWord());
  EXPECT_FALSE(router.isMirrorMode());
}

TEST_F(HostWriteTest, SwitchingMultiFrequencyOnAnswersFirstAndThenEndsWithStatusFour) {
  Bytes d = routerRecord();
  d[28] = RCW_MULTI_FREQUENCY;
  EXPECT_EQ(writeUntilExit(0xFF, ROUTER, d), 4);
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_TRUE(acknowledged(usbAnswers()[0].answer, 0xFF, ROUTER));
  // Still on: the program goes on; switched off: it goes on too.
  EXPECT_EQ(writeUntilExit(0xFF, ROUTER, d), -1);
  d[28] = 0;
  EXPECT_EQ(writeUntilExit(0xFF, ROUTER, d), -1);
  EXPECT_EQ(usbAnswers().size(), 3u);
}

TEST_F(HostWriteTest, TheSecondRouterRecordReadsBackAndTwoHundredFiftyFiveKeepsTheMeasureMode) {
  Bytes d(MB_ROUTER2_SIZE, 0);
  d[0] = 0x9C, d[1] = 0xFF;  // shift x -100
  d[2] = 0x2C, d[3] = 0x01;  // shift y 300
  const float scale = 1.25f;
  std::memcpy(&d[4], &scale, 4);
  d[8] = 3;
  d[9] = 0x84;
  d[47] = 6;
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER2, d), 0xFF, ROUTER2));
  Bytes back = readData(0xFF, ROUTER2);
  ASSERT_EQ(back.size(), MB_ROUTER2_SIZE);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 10), Bytes(d.begin(), d.begin() + 10));
  EXPECT_EQ(router.map.selectedSubmap_id, 6);
  d[9] = 255;
  ASSERT_TRUE(acknowledged(write(0xFF, ROUTER2, d), 0xFF, ROUTER2));
  EXPECT_EQ(saveable_data_cflash.router_saveable2.freq_group_measure_mode, 0x84);
}

Bytes floorsRecord() {
  Bytes d(MB_FLOORS_SIZE, 0);
  d[0] = 16;
  d[1] = 0x03;
  for (uint8_t i = 0; i < CFLASH_FLOORS_NUM; ++i) {
    uint8_t* item = &d[8 + 10 * i];
    const int32_t base = -1000 + 3000 * i, height = 2500 + i;
    std::memcpy(item, &base, 4);
    std::memcpy(item + 4, &height, 4);
    item[8] = static_cast<uint8_t>(i + 1);
  }
  return d;
}

TEST_F(HostWriteTest, TheFloorsReadBackAsWritten) {
  forgetSettingsFile();
  const Bytes d = floorsRecord();
  ASSERT_TRUE(acknowledged(write(0xFF, FLOORS, d), 0xFF, FLOORS));
  EXPECT_EQ(readData(0xFF, FLOORS), d);
  EXPECT_TRUE(fileExists(CFLASH_FILE_NAME));
  EXPECT_EQ(saveable_data_cflash.floors_saveable.floors[15].baseLevel_mm, -1000 + 3000 * 15);
}

// As written the missing floors came from stale buffer bytes and were saved.
TEST_F(HostWriteTest, AShortFloorsRecordIsRefusedAndNothingIsSaved) {
  const tfloors_saveable before = saveable_data_cflash.floors_saveable;
  forgetSettingsFile();
  for (size_t n : {size_t{0}, size_t{8}, size_t{167}}) {
    Bytes d = floorsRecord();
    d.resize(n);
    EXPECT_EQ(errorOf(write(0xFF, FLOORS, d)), MBE_REFUSED) << n;
  }
  EXPECT_EQ(std::memcmp(&before, &saveable_data_cflash.floors_saveable, sizeof before), 0);
  EXPECT_FALSE(fileExists(CFLASH_FILE_NAME));
}

// Data 32-63 list the submaps that exist, 64-127 their two disable bits each.
TEST_F(HostWriteTest, TheMasksTakeTheSubmapsOnlyFromTheLongForm) {
  Bytes d(MB_MASKS_LONG, 0);
  d[0] = 0x06;   // addresses 1 and 2 disabled
  d[32] = 0x01;  // submap 0 kept
  d[64] = 0x02;  // submap 0: disable bit 1
  struct Case {
    size_t n;
    uint8_t error;
    bool submaps;
  };
  for (const Case& c : {Case{64, 0, false}, Case{65, MBE_REFUSED, false}, Case{127, MBE_REFUSED, false},
                        Case{128, 0, true}}) {
    Bytes keepSubmapZero(MAP_SUBMAPS_MASK_SIZE, 0);
    keepSubmapZero[0] = 0x01;
    router.map.setSubmapsMask(keepSubmapZero.data());
    std::memset(router.devDisabledMask, 0, sizeof router.devDisabledMask);
    const Bytes a = write(0xFF, MASKS, Bytes(d.begin(), d.begin() + static_cast<long>(c.n)));
    EXPECT_EQ(errorOf(a), c.error) << c.n;
    const Bytes back = readData(0xFF, MASKS, MB_MODE_BUFFERED, 1);
    ASSERT_EQ(back.size(), MB_MASKS_LONG);
    EXPECT_EQ(back[0], c.error ? 0 : 0x06) << c.n;
    EXPECT_EQ(back[32], 0x01) << c.n;
    EXPECT_EQ(back[64], c.submaps ? 0x02 : 0) << c.n;
  }
}

// The router's settings belong to the modem: a write naming a device changes them just
// the same and raises nothing for the device.
TEST_F(HostWriteTest, SettingsWritesNamingADeviceActOnTheModem) {
  ASSERT_NE(addKnown(0x21), nullptr);
  const auto fifo = fifoContents();
  ASSERT_TRUE(acknowledged(write(0x21, FLOORS, floorsRecord()), 0x21, FLOORS));
  EXPECT_EQ(readData(0xFF, FLOORS), floorsRecord());
  Bytes d = routerRecord();
  ASSERT_TRUE(acknowledged(write(0x21, ROUTER, d), 0x21, ROUTER));
  EXPECT_EQ(saveable_data_cflash.router_saveable.minUsSignalQuality, d[0]);
  EXPECT_EQ(fifoContents(), fifo);
}

}  // namespace
