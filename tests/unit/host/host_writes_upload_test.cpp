// Host uploads (0xFA00 blocks, 0xFA01 start address, 0xFB00 start): the checks in the
// reserved field, the end of the modem's own upload with its exit and unpack, and the
// blocks relayed to a device.
#include "../fwupdate/fw_upload_fixture.h"
#include "host_writes_fixture.h"
#include "protocols/radio_guards.h"
#include "router/router_dev_com.h"

namespace {

// These tests play a host that uploads a file in three steps: a start address, blocks that each
// carry their offset, and a guarded start command. For address 0xFF the modem collects the blocks
// itself, and a good start ends the program with status 4, after which the sandbox's boot folder
// and shell log show what was done. For a device address the same writes fill a shared buffer and
// raise access requests. The upload state outlives a single write, so the steps depend on their
// order.
constexpr uint16_t BLOCK = 0xFA00;
constexpr uint16_t ADDRESS = 0xFA01;
constexpr uint16_t START = 0xFB00;
constexpr uint8_t kDev = 0x21;

// Low byte first: 0x80001000 becomes 00 10 00 80.
Bytes word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A block is its four-byte offset followed directly by the data, so 32 data bytes make a write of
// 36.
Bytes blockAt(uint32_t offset, const Bytes& data) {
  Bytes b = word(offset);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Fills up with zeros to n bytes; a string longer than n would be cut.
Bytes padded(const std::string& s, size_t n) {
  Bytes b(s.begin(), s.end());
  b.resize(n, 0);
  return b;
}

Bytes guard(const uint8_t (&g)[4]) { return Bytes(g, g + 4); }


class UploadWriteTest : public HostSandboxWriteTest {
 protected:
  // The upload state lives outside the fixture, so it is reset before and after each test;
  // otherwise a half-finished upload could reach into the next one.
  void SetUp() override {
    HostSandboxWriteTest::SetUp();
    fw_update_self_reset();
  }
  void TearDown() override {
    fw_update_self_reset();
    HostSandboxWriteTest::TearDown();
  }
  // An acknowledgement holds address, function and two code bytes, then the reserved field in
  // bytes 4 and 5, low byte first.
  static uint16_t reservedOf(const Bytes& a) { return static_cast<uint16_t>(a[4] | (a[5] << 8)); }
  std::string shellLog() const { return fileContents(root_ + "/shell.log"); }
  // The archive sent in 32-byte blocks from offset 0.
  void sendArchive(const UploadBytes& gz) {
    ASSERT_TRUE(acknowledged(write(0xFF, ADDRESS, word(0x80000000u)), 0xFF, ADDRESS));
    // The last block may be shorter, and std::min keeps it inside the archive: 70 bytes would go
    // out as 32, 32 and 6. A failed assertion here leaves only this helper, not the calling test.
    for (size_t i = 0; i < gz.size(); i += 32) {
      const Bytes part(gz.begin() + i, gz.begin() + std::min(gz.size(), i + 32));
      ASSERT_TRUE(acknowledged(write(0xFF, BLOCK, blockAt(0x80000000u + i, part)), 0xFF, BLOCK));
    }
  }
};

TEST_F(UploadWriteTest, ANamedUploadAnswersItsChecksAndEndsWithStatusFour) {
  // A start address of 0xA5000000 makes this a named upload: the first 32 bytes are the file's
  // name, and the content begins at offset 0x20. The archive test starts at 0x80000000.
  ASSERT_TRUE(acknowledged(write(0xFF, ADDRESS, word(0xA5000000u)), 0xFF, ADDRESS));
  const Bytes name = write(0xFF, BLOCK, blockAt(0x80000000u, padded("t.txt", 32)));
  ASSERT_TRUE(acknowledged(name, 0xFF, BLOCK));
  EXPECT_EQ(reservedOf(name), 0x2202);
  const Bytes hello = write(0xFF, BLOCK, blockAt(0x80000020u, padded("hello", 5)));
  ASSERT_TRUE(acknowledged(hello, 0xFF, BLOCK));
  EXPECT_EQ(reservedOf(hello), 0x6214);
  EXPECT_EQ(writeUntilExit(0xFF, START, guard(RADIO_GUARD_FLASH_START_MODEM)), 4);
  EXPECT_TRUE(acknowledged(usbAnswers().back().answer, 0xFF, START));
  // The file holds exactly the five bytes sent, without padding, and a named upload runs no shell
  // command.
  EXPECT_EQ(fileContents(root_ + "/boot/t.txt"), "hello");
  EXPECT_EQ(shellLog(), "");
}

TEST_F(UploadWriteTest, AGoodArchiveIsUnpackedByAFixedCommandAndABrokenOneRefused) {
  const UploadBytes gz = gzipOf(std::string(500, 's'));
  // A gzip file ends with an eight-byte trailer of checksum and length. Dropping three bytes
  // damages that trailer while the header and the packed data stay whole.
  UploadBytes broken(gz.begin(), gz.end() - 3);
  sendArchive(broken);
  EXPECT_EQ(writeUntilExit(0xFF, START, guard(RADIO_GUARD_FLASH_START_MODEM)), -1);
  EXPECT_EQ(errorOf(usbAnswers().back().answer), MBE_REFUSED);
  EXPECT_EQ(shellLog(), "");
  // Sending the start address again begins a new upload, so the refused one does not stand in the
  // way of the good archive.
  sendArchive(gz);
  EXPECT_EQ(writeUntilExit(0xFF, START, guard(RADIO_GUARD_FLASH_START_MODEM)), 4);
  EXPECT_EQ(shellLog(), "sudo gunzip -f /boot/orbinode.gz\n");
}

TEST_F(UploadWriteTest, LengthsGuardsAndAddressesAreChecked) {
  EXPECT_EQ(errorOf(write(0xFF, BLOCK, blockAt(0x80000000u, Bytes(33, 1)))), MBE_REFUSED);  // n = 37
  EXPECT_EQ(errorOf(write(0xFF, BLOCK, word(0x80000000u))), MBE_REFUSED);                  // no block
  // The length is fine here, but no start address has been accepted yet, so there is no upload for
  // the block to join.
  EXPECT_EQ(errorOf(write(0xFF, BLOCK, blockAt(0x80000000u, {1}))), MBE_REFUSED);           // no upload
  EXPECT_EQ(errorOf(write(0xFF, ADDRESS, word(0))), MBE_REFUSED);
  EXPECT_EQ(errorOf(write(0xFF, ADDRESS, blockAt(0x80000000u, {0}))), MBE_REFUSED);  // n = 5
  // The start without its guard is refused; the device acknowledgement guard is acknowledged.
  EXPECT_EQ(writeUntilExit(0xFF, START, {1, 2, 3, 4}), -1);
  EXPECT_EQ(errorOf(usbAnswers().back().answer), MBE_REFUSED);
  // This guard is acknowledged without an exit: the status stays -1, and the modem's own upload is
  // not started by it.
  EXPECT_EQ(writeUntilExit(0xFF, START, guard(RADIO_GUARD_FLASH_START)), -1);
  EXPECT_TRUE(acknowledged(usbAnswers().back().answer, 0xFF, START));
  // The modem's own start with nothing uploaded fails.
  EXPECT_EQ(writeUntilExit(0xFF, START, guard(RADIO_GUARD_FLASH_START_MODEM)), -1);
  EXPECT_EQ(errorOf(usbAnswers().back().answer), MBE_REFUSED);
}

TEST_F(UploadWriteTest, ADeviceGetsTheBlockAndTheHostItsLastReservedValue) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // A recognisable value is planted as the device's last reserved field; it must come back in the
  // answer to the block write below.
  dev->device_com.mb_reserved_field_dev = 0xBEEF;
  EXPECT_EQ(errorOf(write(kDev, ADDRESS, word(0))), MBE_REFUSED);  // not a DSP device
  ASSERT_TRUE(acknowledged(write(kDev, ADDRESS, word(0x80001000u)), kDev, ADDRESS));
  EXPECT_EQ(general_devices_buffered_rw_data.w_fwupd_flash_adr, 0x80001000u);
  const Bytes a = write(kDev, BLOCK, blockAt(0x80000040u, {9, 8, 7}));
  ASSERT_TRUE(acknowledged(a, kDev, BLOCK));
  EXPECT_EQ(reservedOf(a), 0xBEEF);
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  EXPECT_EQ(b.w_fwupd_flash_ofs, 0x80000040u);
  EXPECT_EQ(b.w_fwupd_flash_part[0], 9);
  EXPECT_EQ(b.w_fwupd_flash_part[2], 7);
  EXPECT_EQ(b.w_fwupd_flash_part[3], 0);  // the rest of a short block is zero, not stale
  // Both requests stand after the address and block writes, while request 17 waits for the start
  // command.
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 15));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 16));
  // The start for a device needs the acknowledgement guard.
  EXPECT_EQ(errorOf(write(kDev, START, guard(RADIO_GUARD_FLASH_START_MODEM))), MBE_REFUSED);
  // The refused start must not have raised the request, so it is checked before the right guard is
  // sent.
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, 17));
  EXPECT_TRUE(acknowledged(write(kDev, START, guard(RADIO_GUARD_FLASH_START)), kDev, START));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, 17));
}

}  // namespace
