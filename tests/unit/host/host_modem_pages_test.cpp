// The modem's own pages: the mode settings (0x1201) written and read back through the
// settings store, and the versions with identity (0xFE01).
#include <sys/stat.h>

#include <cstring>

#include "host_fixture.h"
#include "router/devices_buffered_data.h"

namespace {

// A complete frame with its CRC spelled out, so the tests that send it do not lean on withCrc. The
// code 0x1201 goes low byte first, the size byte is 8, and the 5 lands in the sixth data byte,
// which is stored as nmeaFramesMask.
const char* kWrite = "FF 10 01 12 00 00 08 00 00 00 00 00 05 00 00 A3 57";

bool settingsFileExists() {
  struct stat st;
  return stat("settings.bin", &st) == 0;
}

// The image starts zeroed, so a missing or short file fails an expectation yet still returns
// defined bytes. EXPECT is used because the ASSERT macros cannot stand in a function that returns
// a value.
tsaveable_data_cflash fileImage() {
  tsaveable_data_cflash img{};
  std::FILE* f = std::fopen("settings.bin", "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fread(&img, 1, sizeof img, f), sizeof img);
    std::fclose(f);
  }
  return img;
}

TEST_F(HostProtoTest, AModeSettingsWriteIsSavedOnceAndAcknowledged) {
  // If the mask were already 5, the write would change nothing and no file would appear.
  ASSERT_NE(saveable_data_cflash.mode_saveable.nmeaFramesMask, 5);
  // With the earlier file gone, a file found after the write must come from that write.
  ASSERT_EQ(std::remove("settings.bin"), 0);
  send(MBRQ_USB, kWrite);
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(usbAnswers()[0].answer, hexOf("FF 10 01 12 00 00 74 2E"));
  ASSERT_TRUE(settingsFileExists());
  EXPECT_EQ(fileImage().mode_saveable.nmeaFramesMask, 5);
  EXPECT_EQ(checksums_current.modes_checksum, getModesChecksum());
  // The same write again changes nothing, so nothing is saved.
  ASSERT_EQ(std::remove("settings.bin"), 0);
  send(MBRQ_USB, kWrite);
  ASSERT_EQ(usbAnswers().size(), 2u);
  EXPECT_EQ(usbAnswers()[1].answer, hexOf("FF 10 01 12 00 00 74 2E"));
  EXPECT_FALSE(settingsFileExists());
}

TEST_F(HostProtoTest, TheShortWriteLeavesTheLongFieldsAndTheLongWriteSetsThem) {
  saveable_data_cflash.mode_saveable.telemetryInterval = 9;
  // With size 8 the data stops before telemetryInterval, the ninth byte, so the 9 put in above has
  // to survive.
  send(MBRQ_USB, withCrc({0xFF, 16, 0x01, 0x12, 0, 0, 8, 0, 3, 0x21, 0, 0x40, 5, 0xFF, 0xE7}));
  const tmode_saveable& m = saveable_data_cflash.mode_saveable;
  EXPECT_EQ(m.uart_speed_index, 3);
  EXPECT_EQ(m.interfacesControlFlags, 0x21);
  EXPECT_EQ(m.protocol_flags, 0x40);
  EXPECT_EQ(m.nmeaFramesMask, 5);
  // 0xFF is stored as 0x1F, keeping its five low bits. The next byte, 0xE7, comes out as 0x07 and
  // loses its top three.
  EXPECT_EQ(m.userPayloadPacketsNum, 0x1F);
  EXPECT_EQ(m.userPayloadPacketsToDeviceNum, 0x07);
  EXPECT_EQ(m.telemetryInterval, 9);
  // The speed change went to the motherboard at once.
  const auto speed = sim.requestsOf(MBC_UART_SPEED);
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_EQ(speed[0].payload[0], 3);

  send(MBRQ_USB, withCrc({0xFF, 16, 0x01, 0x12, 0, 0, 16, 0, 3, 0x21, 0, 0x40, 5, 0xFF, 0xE7, 30, 0x44, 0x99, 7,
                          0x81, 0x99, 12, 0x99}));
  EXPECT_EQ(m.telemetryInterval, 30);
  EXPECT_EQ(m.mode_b9, 0x44);
  EXPECT_EQ(m.nmeaNimbet, 7);
  EXPECT_EQ(m.mode_b12, 0x81);
  EXPECT_EQ(m.mode_b14, 12);
  EXPECT_EQ(fileImage().mode_saveable.mode_b14, 12);
  EXPECT_EQ(sim.requestsOf(MBC_UART_SPEED).size(), 1u);  // unchanged speed: not sent again
}

TEST_F(HostProtoTest, TheModeSettingsReadShowsTheStoredFields) {
  send(MBRQ_USB, withCrc({0xFF, 16, 0x01, 0x12, 0, 0, 16, 0, 2, 0x21, 0, 0x40, 5, 3, 4, 30, 0x44, 0, 7, 0x81, 0, 12, 0}));
  // Byte 10 of the long answer comes from here, not from the write, which sent 0 in that place.
  saveable_data_cflash.systemProfile = 6;
  send(MBRQ_USB, withCrc({0xFF, 3, 0x01, 0x12, 0, 0}));
  // The last byte before the CRC picks the form: 0 gives 8 data bytes, 1 gives 16.
  send(MBRQ_USB, withCrc({0xFF, 3, 0x01, 0x12, 0, 1}));
  const auto a = usbAnswers();
  ASSERT_EQ(a.size(), 3u);
  // a[0] is the acknowledgement of the write. The first data byte reads 60 although the write
  // carried 0 there.
  EXPECT_EQ(a[1].answer, withCrc({0xFF, 3, 8, 60, 2, 0x21, 0, 0x40, 5, 3, 4}));
  EXPECT_EQ(a[2].answer, withCrc({0xFF, 3, 16, 60, 2, 0x21, 0, 0x40, 5, 3, 4, 30, 0x44, 6, 7, 0x81, 0, 12, 0}));
}

TEST_F(HostProtoTest, AFailedSaveIsRefusedAndTheLiveSettingsStayAsTheFile) {
  const tmode_saveable before = saveable_data_cflash.mode_saveable;
  durable_file_set_ops({nullptr, [](int) { return -1; }, nullptr});
  const std::string out = send(MBRQ_USB, kWrite);
  // The hooks are reset before the first ASSERT, since a failed one would return and leave the
  // failing hook in place for later tests.
  durable_file_set_ops({});
  ASSERT_EQ(usbAnswers().size(), 1u);
  // 0x90 is the write function 0x10 with the top bit set, which marks a refusal; the error code 3
  // follows.
  EXPECT_EQ(usbAnswers()[0].answer, withCrc({0xFF, 0x90, 3}));
  EXPECT_EQ(std::memcmp(&before, &saveable_data_cflash.mode_saveable, sizeof before), 0);
  EXPECT_NE(fileImage().mode_saveable.nmeaFramesMask, 5);
}

TEST_F(HostProtoTest, TheDeviceControlReadIsZerosOfTheDevicesPageSize) {
  Device* beacon = addKnown(0x21, 22);
  ASSERT_NE(beacon, nullptr);
  RadioBusy busy;  // the raised read stays queued with its re-read bit
  send(MBRQ_USB, withCrc({0x21, 3, 0x01, 0x12, 0, 0}));
  send(MBRQ_USB, withCrc({0x21, 3, 0x01, 0x12, 0, 1}));
  const auto a = usbAnswers();
  ASSERT_EQ(a.size(), 2u);
  Bytes zeros16 = {0x21, 3, 16};
  // Three header bytes and 16 data bytes make 19. The device page has 16 bytes even when the last
  // request byte is 0, where the modem's own page gives 8.
  zeros16.resize(19, 0);
  EXPECT_EQ(a[0].answer, withCrc(zeros16));
  EXPECT_EQ(general_devices_buffered_rw_data.rw_ctrl_dsize_f, BUF_DSIZE_REREAD_FLAG);
  EXPECT_EQ(general_devices_buffered_rw_data.ctrl_arr_address, 0x21);
  EXPECT_GT(router.unfreezeEndTimeSec, clock_.now());
}

TEST_F(HostProtoTest, VersionsAndIdOfTheModemTakeTheMotherboardsOnceRead) {
  send(MBRQ_USB, withCrc({0xFF, 3, 0x01, 0xFE, 0, 0}));
  mboardVersionsReady = true;
  mboardVersions.version_minor = 11;
  mboardVersions.version_major = 2;
  mboardVersions.version_minor2 = 4;
  for (uint8_t i = 0; i < 12; i++) mboardVersions.cpu_id[i] = static_cast<uint8_t>(0xA0 + i);
  send(MBRQ_USB, withCrc({0xFF, 3, 0x01, 0xFE, 0, 0}));
  mboardVersionsReady = false;
  const auto a = usbAnswers();
  ASSERT_EQ(a.size(), 2u);
  Bytes first = {0xFF, 3, 32, 66, 7, 0, 0, 134, 46, 1, 0};
  // Data bytes 8 to 19 are the CPU id, zero until the motherboard's versions are in. The modem's
  // own version follows at 20 to 22 with the major number first, while the leading bytes put the
  // minor number first.
  first.resize(3 + 20, 0);
  first.insert(first.end(), {7, 66, 0});
  first.resize(3 + 32, 0);
  EXPECT_EQ(a[0].answer, withCrc(first));
  Bytes second = first;
  second[3] = 11;
  second[4] = 2;
  second[5] = 4;
  for (uint8_t i = 0; i < 12; i++) second[3 + 8 + i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(a[1].answer, withCrc(second));
}

TEST_F(HostProtoTest, VersionsAndIdOfADeviceCarryItsCpuIdAndTheUnreadMark) {
  Device* dev = addKnown(0x21);
  ASSERT_NE(dev, nullptr);
  send(MBRQ_USB, withCrc({0x21, 3, 0x01, 0xFE, 0, 0}));
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  send(MBRQ_USB, withCrc({0x21, 3, 0x01, 0xFE, 0, 0}));
  const auto a = usbAnswers();
  ASSERT_EQ(a.size(), 2u);
  Bytes expect = {0x21, 3, 32, 5, 3, 1, 0, 134, 22, 2, 0};
  for (uint8_t i = 0; i < 12; i++) expect.push_back(static_cast<uint8_t>(0x21 + i + 1));
  expect.resize(3 + 24, 0);
  // Data byte 24 is the unread mark: 1 until DEV_FLAG_VERSIONS_READ is set, then 0.
  expect.push_back(1);
  expect.resize(3 + 32, 0);
  EXPECT_EQ(a[0].answer, withCrc(expect));
  expect[3 + 24] = 0;
  EXPECT_EQ(a[1].answer, withCrc(expect));
  EXPECT_TRUE(requestFifoEmpty());
}

}  // namespace
