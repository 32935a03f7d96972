// Host reads: every code's answer size or error for the modem and for a device, the
// device list page, the last ranges ring, the masks, the raw settings image and the
// pages answered from a device's buffered data.
#include <cstdio>

#include "dev_functions/oscill.h"
#include "host_reads_fixture.h"

namespace {

constexpr uint8_t kDev = 0x21;
constexpr int kNoAnswer = -1;
// A size fits in one byte, so results from 0x100 up cannot be mistaken for one: error 3 becomes
// 0x103.
constexpr int kError = 0x100;  // + the error code

// One read code and option with the outcome expected from each address, written in the form
// outcome() returns.
struct SizeCase {
  uint16_t code;
  uint8_t option;
  int modem;   // data size, kNoAnswer or kError + code
  int device;
};

// What the answer was: its data size, kNoAnswer or kError + code.
int outcome(const Bytes& a) {
  // Tested first, since the lines below index bytes that an empty answer does not have.
  if (a.empty()) return kNoAnswer;
  // A Modbus exception sets the top bit of the function code and carries the error in the next
  // byte. In a normal answer that same byte is the data size, so FF 83 03 gives 0x103 and FF 03 08
  // gives 8.
  if (a[1] & 0x80) return kError + a[2];
  return a[2];
}

class ReadSizeTest : public HostReadTest, public testing::WithParamInterface<SizeCase> {};

// Both addresses are asked in the buffered mode, so the answer is judged by itself. The size is
// the one the answer states in its count byte; contents are left to the tests further down.
TEST_P(ReadSizeTest, ModemAndDeviceAnswerWithTheirSizeOrError) {
  const SizeCase& c = GetParam();
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_EQ(outcome(read(MB_ADDRESS_MODEM, c.code, MB_MODE_BUFFERED, c.option)), c.modem) << std::hex << c.code;
  EXPECT_EQ(outcome(read(kDev, c.code, MB_MODE_BUFFERED, c.option)), c.device) << std::hex << c.code;
}

// Error 2 is the answer to a code that is not served at all, such as 0x7777. Error 3 is given
// where the code cannot be answered for that address or state, as 0x0003 at the modem. Some rows
// differ only by address: 0x1201 with option 0 gives 8 bytes from the modem but 16 from a device,
// and 0x2301 gets silence from the modem. A new code needs both columns worked out.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReadSizeTest,
    testing::Values(SizeCase{0x0102, 0, 48, 48}, SizeCase{0x0301, 0, 32, 32}, SizeCase{0x0301, 1, 46, 46},
                    SizeCase{0x0806, 0, 32, 32}, SizeCase{0x1000, 0, 32, 32}, SizeCase{0x1201, 0, 8, 16},
                    SizeCase{0x1201, 1, 16, 16}, SizeCase{0x1202, 0, kError + 3, 16}, SizeCase{0x1203, 0, 34, 34},
                    SizeCase{0x1320, 0, 40, 40}, SizeCase{0x4000, 0, 40, 40}, SizeCase{0x5001, 0, 64, 64},
                    SizeCase{0x5001, 2, 128, 128}, SizeCase{0x5030, 0, 100, 100}, SizeCase{0xFA10, 0, 128, 128},
                    SizeCase{0xFE00, 0, 8, 8}, SizeCase{0xFE01, 0, 32, 32}, SizeCase{0x3100, 0, 114, 114},
                    SizeCase{0x310F, 0, 114, 114}, SizeCase{0x2301, 0, kNoAnswer, 130},
                    SizeCase{0x0303, 0, kNoAnswer, kError + 3}, SizeCase{0x030E, 0, kNoAnswer, kError + 3},
                    SizeCase{0x030F, 0, kError + 2, kError + 2}, SizeCase{0x0300, 0, kError + 2, kError + 2},
                    SizeCase{0x7777, 0, kError + 2, kError + 2}, SizeCase{0x0004, 0, 132, kError + 3},
                    SizeCase{0x1210, 0, 42, 42}, SizeCase{0x1212, 0, 42, 42}, SizeCase{0x1321, 0, 40, 40},
                    SizeCase{0x4110, 0, 100, 100}, SizeCase{0x4112, 0, 136, 136}, SizeCase{0x4120, 0, 128, 128},
                    SizeCase{0x5002, 0, 28, 28}, SizeCase{0x5007, 0, 56, 56}, SizeCase{0x5020, 0, 168, 168}, SizeCase{0x4001, 0, 40, 40},
                    SizeCase{0x6000, 0, 80, 80}, SizeCase{0x6000, 1, 100, 100}, SizeCase{0x60FE, 0, kError + 3, kError + 3},
                    SizeCase{0x5003, 0, 32, 32}, SizeCase{0x0002, 0, 32, 32}, SizeCase{0x0001, 0, 36, 36},
                    SizeCase{0x0003, 0, kError + 3, 32}, SizeCase{0x5006, 0, 128, 128},
                    SizeCase{0x4200, 0, kError + 3, 64}, SizeCase{0x5000, 0, 48, 48}, SizeCase{0xF001, 0, 128, 128},
                    SizeCase{0xFA08, 0, 128, 128}));

// ---- device list page ----

TEST_F(HostReadTest, PageOneListsEntries17To32AndAbsentItemsPastTheEnd) {
  // Twenty devices fill the sixteen places of page 0 and leave four for page 1.
  for (uint8_t a = 1; a <= 20; a++) ASSERT_NE(addKnown(a), nullptr);
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x3101);
  ASSERT_EQ(d.size(), 114u);
  // The first byte counts all listed devices, not those on this page, and leaves the modem out.
  EXPECT_EQ(d[0], 20);
  for (uint8_t k = 0; k < 16; k++) {
    // Items are seven bytes each after the count: item 0 is bytes 1 to 7, item 3 is bytes 22 to
    // 28.
    const Bytes item(d.begin() + 1 + 7 * k, d.begin() + 8 + 7 * k);
    if (k < 4) {
      // Page 1 starts at list entry 1 + 16 = 17; entry 0 is not shown on a page.
      const Device* dev = router.getDevice(static_cast<uint8_t>(17 + k));
      EXPECT_EQ(item[0], dev->address) << int(k);
      // The last byte holds the usecase from bit 3 up, here 2, and the versions-read mark in bit
      // 0, here clear.
      EXPECT_EQ(item, (Bytes{dev->address, 3, 5, 22, 1, 0, 2 << 3})) << int(k);
    } else {
      // An absent place has 255 both as address and as type, with zeros between and after.
      EXPECT_EQ(item, (Bytes{255, 0, 0, 255, 0, 0, 0})) << int(k);
    }
  }
}

TEST_F(HostReadTest, PageItemCarriesTypeMarksUsecaseAndVersionsReadBit) {
  Device* plain = addKnown(5);
  // The type has bit 0x40 set on purpose. It must be masked off, since in the answer that bit
  // means the duplicate time-out.
  Device* marked = addKnown(6, 0x55);
  Device* removing = addKnown(7);
  Device* hidden = addKnown(8);
  ASSERT_TRUE(plain && marked && removing && hidden);
  marked->version.usecase = 4;
  marked->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  marked->duplicatedAddressTimeout = 3;
  marked->activity_mode = amSleeping;
  removing->removeDelaySec = 2;
  // Holds back the device at address 8 from the page. It is put back right after the read, before
  // the checks, so a failing assertion cannot leave it set for later tests.
  motherboard_modbus_extra_data[0] = 8;
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x3100);
  motherboard_modbus_extra_data[0] = 0;
  ASSERT_EQ(d.size(), 114u);
  // The device being removed and the hidden one still count, and their places are kept as absent
  // items, so later devices do not move up.
  EXPECT_EQ(d[0], 4);
  EXPECT_EQ(Bytes(d.begin() + 1, d.begin() + 8), (Bytes{5, 3, 5, 22, 1, 0, 2 << 3}));
  // Type 0x55 & 0x3F = 0x15, + 0x40 duplicate time-out, + 0x80 asleep; usecase 4, read.
  EXPECT_EQ(Bytes(d.begin() + 8, d.begin() + 15), (Bytes{6, 3, 5, 0x15 + 0x40 + 0x80, 1, 0, (4 << 3) | 1}));
  EXPECT_EQ(Bytes(d.begin() + 15, d.begin() + 22), (Bytes{255, 0, 0, 255, 0, 0, 0}));
  EXPECT_EQ(Bytes(d.begin() + 22, d.begin() + 29), (Bytes{255, 0, 0, 255, 0, 0, 0}));
}

TEST_F(HostReadTest, OnlyTheModemListedGivesCountZero) {
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x3100);
  ASSERT_EQ(d.size(), 114u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(Bytes(d.begin() + 1, d.begin() + 8), (Bytes{255, 0, 0, 255, 0, 0, 0}));
}

// ---- last ranges ----

TEST_F(HostReadTest, LastRangesEmptyWhatTheyReportAndANinthEntrySetsTheMarkAgain) {
  for (uint8_t i = 0; i < 16; i++) setRing(i, 0, 0, 0);
  // Nine entries go into slots 3 to 11, with addresses 10 to 18 and distances 1000 to 1008.
  // Starting at slot 3 makes the read pass over empty slots first.
  for (uint8_t i = 0; i < 9; i++) setRing(static_cast<uint8_t>(i + 3), static_cast<uint8_t>(10 + i), 2, 1000u + i);
  router.lastUsRangesUpdated = true;
  const Bytes first = readData(MB_ADDRESS_MODEM, 0x4000);
  ASSERT_EQ(first.size(), 40u);
  // One answer has room for eight ranges of four bytes: two address bytes, then the distance low
  // byte first.
  for (uint8_t k = 0; k < 8; k++) {
    const uint16_t mm = static_cast<uint16_t>(first[4 * k + 2] | (first[4 * k + 3] << 8));
    EXPECT_EQ(first[4 * k], 10 + k);
    EXPECT_EQ(first[4 * k + 1], 2);
    EXPECT_EQ(mm, 1000 + k);
  }
  EXPECT_EQ(first[32], 0);
  // The ninth entry did not fit, so the mark has to stay set or the host would not learn that
  // another read is needed.
  EXPECT_TRUE(router.lastUsRangesUpdated);
  const Bytes second = readData(MB_ADDRESS_MODEM, 0x4000);
  ASSERT_EQ(second.size(), 40u);
  // The leftover entry is address 18 with 1008 = 0x03F0, so F0 03. The eight already reported were
  // emptied and do not come back.
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{18, 2, 0xF0, 0x03}));
  EXPECT_EQ(Bytes(second.begin() + 4, second.end()), Bytes(36, 0));
  EXPECT_FALSE(router.lastUsRangesUpdated);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0x4000), Bytes(40, 0));
}

struct RangeCase {
  uint32_t mm;
  bool halved;
  uint16_t field;
};

class RangeFieldTest : public HostReadTest, public testing::WithParamInterface<RangeCase> {};

// The scale decides whether the distance is halved to fit its 16-bit field, and byte 32 tells the
// host which form it got. The ring is emptied first, so the entry under test is the first item.
TEST_P(RangeFieldTest, HalvedOnTheLongScaleAndHeldAt65535) {
  const RangeCase& c = GetParam();
  for (uint8_t i = 0; i < 16; i++) setRing(i, 0, 0, 0);
  setRing(0, 4, 5, c.mm);
  router.map.mapRangeScale = c.halved ? MR_128M : MR_64M;
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x4000);
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d[2] | (d[3] << 8), c.field);
  EXPECT_EQ(d[32], c.halved ? 1 : 0);
}

// Halving comes before the limit: 100000 gives 50000, where limiting first would give 32767.
// 140000 halves to 70000 and is still held at 65535. 65536 is the first unhalved value over the
// limit, and the odd 3001 is cut down to 1500.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeFieldTest,
                         testing::Values(RangeCase{65535, false, 65535}, RangeCase{65536, false, 65535},
                                         RangeCase{100000, false, 65535}, RangeCase{100000, true, 50000},
                                         RangeCase{140000, true, 65535}, RangeCase{0xFFFFFFFFu, true, 65535},
                                         RangeCase{3001, true, 1500}));

// ---- masks ----

TEST_F(HostReadTest, MasksCarryTheDisabledDevicesAndTheSubmaps) {
  addressMaskFill(router.devDisabledMask, false);
  addressMaskSet(router.devDisabledMask, 9, true);
  addressMaskSet(router.devDisabledMask, 200, true);
  // Option 1 asks for the long form: 32 bytes of device mask followed by the submap mask.
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x5001, MB_MODE_BUFFERED, 1);
  ASSERT_EQ(d.size(), 128u);
  // Address a sits in byte a / 8, bit a % 8: 9 is byte 1, bit 1, and 200 is byte 25, bit 0.
  EXPECT_EQ(d[1], 0x02);
  EXPECT_EQ(d[25], 0x01);
  uint8_t submaps[MAP_SUBMAPS_MASK_SIZE];
  router.map.getSubmapsMask(submaps);
  // This comparison also requires the submap mask to fill the remaining 96 bytes exactly.
  EXPECT_EQ(Bytes(d.begin() + 32, d.end()), Bytes(submaps, submaps + sizeof submaps));
  EXPECT_EQ(d[32] & 1, 1) << "submap 0";
}

TEST_F(HostReadTest, UpdatesMaskCarriesTelemetryAndSubmapMarks) {
  addressMaskFill(router.devTelemetryUpdMask, false);
  addressMaskFill(router.submapUpdMask, false);
  addressMaskSet(router.devTelemetryUpdMask, 33, true);
  addressMaskSet(router.submapUpdMask, 2, true);
  const Bytes d = readData(MB_ADDRESS_MODEM, 0x5030);
  ASSERT_EQ(d.size(), 100u);
  // Device 33 is byte 4, bit 1. Submap marks start after the 32 device bytes, so submap 2 is byte
  // 32, bit 2. Comparing the whole record shows that nothing else is marked.
  Bytes expect(100, 0);
  expect[4] = 0x02;
  expect[32] = 0x04;
  EXPECT_EQ(d, expect);
}

// ---- raw settings image ----

Bytes fileBytes() {
  Bytes b;
  std::FILE* f = std::fopen("settings.bin", "rb");
  // A file that cannot be opened gives an empty result, which the size check of the caller turns
  // into a failure.
  if (!f) return b;
  // An int, not a byte, so that a stored 0xFF can be told from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

// For this code the mode and option bytes are the file offset, low byte first: 0x00, 0x01 is
// offset 0x100. The device address makes no difference; both reads return the same slice of the
// modem's file.
TEST_F(HostReadTest, FlashDumpReadsTheModemFileWhateverTheAddressAndFFPastTheEnd) {
  // Saving first makes sure that the file exists and holds the settings the read is compared with.
  ASSERT_TRUE(cflash_save_saveable());
  const Bytes file = fileBytes();
  ASSERT_GT(file.size(), 0x100u + 128u);
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0xFA10, 0x00, 0x01), Bytes(file.begin() + 0x100, file.begin() + 0x180));
  EXPECT_EQ(readData(kDev, 0xFA10, 0x00, 0x01), Bytes(file.begin() + 0x100, file.begin() + 0x180));
  // Ten bytes before the end, so the answer has ten real bytes and then 118 of 0xFF. The offset is
  // 16 bits, so this works only while the file stays below 64 KB.
  const uint16_t tailOfs = static_cast<uint16_t>(file.size() - 10);
  Bytes tail(file.end() - 10, file.end());
  tail.resize(128, 0xFF);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0xFA10, tailOfs & 0xFF, tailOfs >> 8), tail);
  EXPECT_EQ(readData(MB_ADDRESS_MODEM, 0xFA10, 0xFF, 0xFF), Bytes(128, 0xFF));
}

TEST_F(HostReadTest, FlashDumpWithoutAFileIsRefused) {
  // The removal must succeed, which proves that the file was there and that its absence now causes
  // the refusal.
  ASSERT_EQ(std::remove("settings.bin"), 0);
  EXPECT_EQ(read(MB_ADDRESS_MODEM, 0xFA10), (Bytes{0xFF, 0x83, 3}));
}

// ---- device pages from the buffered data ----

TEST_F(HostReadTest, RadioRegistersStoreTheOptionForwardRequest3AndAnswerTheBufferedBytes) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  Bytes regs(48);
  for (uint8_t i = 0; i < 48; i++) regs[i] = static_cast<uint8_t>(0xA0 + i);
  // The answer is taken from this buffer at once; the request to the device goes out separately
  // and can only refresh later reads.
  buffered_set_cc1101_read_regs(regs.data(), 48);
  EXPECT_EQ(readData(kDev, 0x0102, MB_MODE_AT_ONCE, 7), regs);
  EXPECT_EQ(dev->rw_cc1101_option, 7);
  const auto fifo = fifoContents();
  ASSERT_FALSE(fifo.empty());
  // Only the newest entry is checked. The versions-read flag is not set here, so a version read
  // may already be waiting in front.
  EXPECT_EQ(fifo.back(), std::make_pair(kDev, uint8_t{3}));
  EXPECT_GT(router.unfreezeEndTimeSec, 0.0);
}

// Counterpart of ForwardedPageTest: the same codes in the buffered mode are answered without
// queueing a request to the device.
TEST_F(HostReadTest, ABufferedModeReadRaisesNothing) {
  ASSERT_NE(addKnown(kDev), nullptr);
  readData(kDev, 0x0102, MB_MODE_BUFFERED);
  readData(kDev, 0x1320, MB_MODE_BUFFERED);
  EXPECT_TRUE(fifoContents().empty());
}

struct PageCase {
  uint16_t code;
  uint8_t option;
  uint8_t requestId;
};

class ForwardedPageTest : public HostReadTest, public testing::WithParamInterface<PageCase> {};

// Each page code has its own request id, and exactly one request may be queued. The two
// preparations below remove what adding the device does by itself; without them the count and the
// unfreeze check could pass or fail for reasons other than the read.
TEST_P(ForwardedPageTest, AModeZeroReadRaisesItsRequestAndUnfreezes) {
  const PageCase& c = GetParam();
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);  // no version read of its own
  router.unfreezeEndTimeSec = 0.0;                   // the add itself unfreezes
  const Bytes d = readData(kDev, c.code, MB_MODE_AT_ONCE, c.option);
  EXPECT_FALSE(d.empty());
  const auto fifo = fifoContents();
  ASSERT_EQ(fifo.size(), 1u) << std::hex << c.code;
  EXPECT_EQ(fifo[0], std::make_pair(kDev, c.requestId));
  EXPECT_GT(router.unfreezeEndTimeSec, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, ForwardedPageTest,
                         testing::Values(PageCase{0x0102, 0, 3}, PageCase{0x0301, 1, 4}, PageCase{0x1000, 2, 31},
                                         PageCase{0x1201, 0, 9}, PageCase{0x1202, 0, 28}, PageCase{0x1203, 0, 36},
                                         PageCase{0x1320, 0, 35}));

// The address noted with a buffer tells whose data it is. For 0x0301 option 1 sets the size flag
// and option 0 has to clear it again, or a short read would inherit the long one's flag. For
// 0x1000 the option is kept as the page number.
TEST_F(HostReadTest, PageReadsNoteTheAddressAndSizeFlagOfTheirBuffer) {
  ASSERT_NE(addKnown(kDev), nullptr);
  const tgeneral_devices_buffered_rw_data& buf = general_devices_buffered_rw_data;
  readData(kDev, 0x0301, MB_MODE_BUFFERED, 1);
  EXPECT_EQ(buf.us_arr_address, kDev);
  EXPECT_EQ(buf.rw_us_dsize_f, BUF_DSIZE_REREAD_FLAG);
  readData(kDev, 0x0301, MB_MODE_BUFFERED, 0);
  EXPECT_EQ(buf.rw_us_dsize_f, 0);
  readData(kDev, 0x1000, MB_MODE_BUFFERED, 5);
  EXPECT_EQ(buf.rw_robot_control_addr, kDev);
  EXPECT_EQ(buf.r_robot_control_page, 5);
}

TEST_F(HostReadTest, ImuParametersAreTheBuffered26BytesThenZeros) {
  ASSERT_NE(addKnown(kDev), nullptr);
  Bytes params(26);
  for (uint8_t i = 0; i < 26; i++) params[i] = static_cast<uint8_t>(i + 1);
  buffered_set_imu_params(params.data(), 26);
  Bytes expect = params;
  // The page is 40 bytes but only 26 are parameters, so the last 14 must be zero.
  expect.resize(40, 0);
  EXPECT_EQ(readData(kDev, 0x1320), expect);
}

// The page has the same contents in both reads. Only the running calibration makes the second one
// set an ultrasound delay, so a host polling this page at other times does not hold anything up.
TEST_F(HostReadTest, SelfCalibrationStateHoldsUltrasoundOnlyWhileACalibrationRuns) {
  ASSERT_NE(addKnown(kDev), nullptr);
  Bytes state(34);
  for (uint8_t i = 0; i < 34; i++) state[i] = static_cast<uint8_t>(0x40 + i);
  buffered_set_us_ampl_selfcal_state(state.data(), 34);
  EXPECT_EQ(readData(kDev, 0x1203), state);
  EXPECT_EQ(get_router_ultrasound_delay_time_us(), 0u);
  router.usAmplifierSelfCalibrationExecuted = true;
  EXPECT_EQ(readData(kDev, 0x1203), state);
  EXPECT_NE(get_router_ultrasound_delay_time_us(), 0u);
}

}  // namespace

namespace {

TEST_F(HostReadTest, AFileLineReadToADeviceAlwaysGoesOutInModeOne) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  router.unfreezeEndTimeSec = 0.0;
  const Bytes a = read(kDev, 0xF003, 0x34, 0x12);
  ASSERT_EQ(a.size(), 131u);
  EXPECT_EQ(a[1], 0x7F);
  const DeviceFileItem& item = general_devices_buffered_rw_data.deviceFileItem;
  EXPECT_EQ(item.address, kDev);
  EXPECT_EQ(item.file_index, 3);
  EXPECT_EQ(item.line_index, 0x1234);
  EXPECT_EQ(usbAnswers().back().id, 48);
  EXPECT_GT(router.unfreezeEndTimeSec, 0.0);
}

}  // namespace
