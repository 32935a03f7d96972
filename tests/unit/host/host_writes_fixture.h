// Host write tests: writes sent over USB and checked by reading back through the read
// handlers, with the map fields the writes touch and the exit and reboot seams restored.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host_reads_fixture.h"
#include "platform/seams/qx_platform.h"
#include "support/sandbox_root.h"

// Thrown by the exit hook so that a test sees the status instead of ending.
struct WriteExited {
  int status;
};

class HostWriteTest : public HostReadTest {
 protected:
  void SetUp() override {
    HostReadTest::SetUp();
    savedSelected_ = router.map.selectedSubmap_id;
    savedMaxDelta_ = router.map.getTrilaterationCaseMaxDelta();
    savedCondDelta_ = router.map.getTrilaterationCaseCondMaxDelta();
    savedTriangle_ = router.map.getTrilaterationTriangleMaxDiff();
    router.map.getSubmapsMask(savedSubmapsMask_);
    platform_set_exit_hook([](int status) { throw WriteExited{status}; });
    platform_set_reboot_hook([this] { reboots_++; });
  }
  void TearDown() override {
    platform_set_exit_hook(nullptr);
    platform_set_reboot_hook(nullptr);
    router.map.selectedSubmap_id = savedSelected_;
    router.map.setTrilaterationCaseMaxDelta(savedMaxDelta_);
    router.map.setTrilaterationCaseCondMaxDelta(savedCondDelta_);
    router.map.setTrilaterationTriangleMaxDiff(savedTriangle_);
    router.map.setSubmapsMask(savedSubmapsMask_);
    HostReadTest::TearDown();
  }

  // One write frame: [address][function][code][mode][option][n][data][CRC].
  static Bytes writeFrame(uint8_t address, uint16_t code, const Bytes& data, uint8_t mode = MB_MODE_BUFFERED,
                          uint8_t option = 0, uint8_t function = 16) {
    Bytes f = {address, function, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), mode, option,
               static_cast<uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    return withCrc(f);
  }

  // Sends a write and returns its answer (CRC checked and kept); empty when none.
  Bytes write(uint8_t address, uint16_t code, const Bytes& data, uint8_t mode = MB_MODE_AT_ONCE, uint8_t option = 0) {
    const size_t before = usbAnswers().size();
    lastOutput_ = send(MBRQ_USB, writeFrame(address, code, data, mode, option));
    const auto answers = usbAnswers();
    if (answers.size() == before) return {};
    const Bytes& a = answers.back().answer;
    EXPECT_EQ(calc_crc16(a.data(), static_cast<uint16_t>(a.size())), 0) << "answer CRC";
    return a;
  }

  // Sends a write that may end the program: the exit status, -1 when it went on.
  int writeUntilExit(uint8_t address, uint16_t code, const Bytes& data) {
    int status = -1;
    const Bytes f = writeFrame(address, code, data);
    lastOutput_ = quiet([&] {
      try {
        process_modbus_request(MBRQ_USB, f.data(), static_cast<uint8_t>(f.size()));
      } catch (const WriteExited& e) {
        status = e.status;
      }
    });
    return status;
  }

  // True when the answer is the plain acknowledgement of that write.
  static bool acknowledged(const Bytes& a, uint8_t address, uint16_t code) {
    return a.size() == MB_WRITE_ANSWER_SIZE && a[0] == address && a[1] == 16 && a[2] == (code & 0xFF) &&
           a[3] == (code >> 8);
  }
  // The error code of an error answer, 0 for any other answer.
  static uint8_t errorOf(const Bytes& a) {
    return a.size() == MB_ERROR_ANSWER_SIZE && (a[1] & MBF_ERROR_FLAG) ? a[2] : 0;
  }

  static bool fileExists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
  }
  // Removes the settings file so that the next save shows.
  static void forgetSettingsFile() { std::remove(CFLASH_FILE_NAME); }

  std::string lastOutput_;
  int reboots_ = 0;

 private:
  uint8_t savedSelected_ = 255;
  uint16_t savedMaxDelta_ = 0, savedCondDelta_ = 0, savedTriangle_ = 0;
  uint8_t savedSubmapsMask_[MAP_SUBMAPS_MASK_SIZE] = {};
};

// Writes whose effects reach the sandbox root (clock, programs, "/boot/").
class HostSandboxWriteTest : public HostWriteTest {
 protected:
  void SetUp() override {
    HostWriteTest::SetUp();
    sandbox_.emplace(dir_.path());
    root_ = sandbox_->path();
  }
  void TearDown() override {
    sandbox_.reset();
    HostWriteTest::TearDown();
  }
  std::optional<SandboxRoot> sandbox_;
  std::string root_;
};
