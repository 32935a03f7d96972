// Host read tests: one read sent over USB, its answer data taken from the board, with
// the router fields the reads consume restored afterwards.
#pragma once

#include <cstring>
#include <optional>

#include "host_fixture.h"
#include "protocols/mb_frame.h"
#include "router/devices_buffered_data.h"

class HostReadTest : public HostProtoTest {
 protected:
  // These tests look at the requests a read raises and queues: the radio is held in an
  // exchange so the driver leaves them in the queue instead of sending them at once.
  std::optional<RadioBusy> radioBusy_;

  void SetUp() override {
    HostProtoTest::SetUp();
    radioBusy_.emplace();
    savedBuffered_ = general_devices_buffered_rw_data;
    std::memcpy(savedRing_, router.router_last_us_ranges_pc, sizeof savedRing_);
    std::memcpy(savedDisabled_, router.devDisabledMask, sizeof savedDisabled_);
  }
  void TearDown() override {
    general_devices_buffered_rw_data = savedBuffered_;
    std::memcpy(router.router_last_us_ranges_pc, savedRing_, sizeof savedRing_);
    std::memcpy(router.devDisabledMask, savedDisabled_, sizeof savedDisabled_);
    router.lastUsRangesUpdated = false;
    router.usAmplifierSelfCalibrationExecuted = false;
    router.map.mapRangeScale = MR_64M;
    addressMaskFill(router.devTelemetryUpdMask, false);
    addressMaskFill(router.submapUpdMask, false);
    radioBusy_.reset();
    HostProtoTest::TearDown();
  }

  // The answer frame of one read (CRC checked and cut off); empty when none went out.
  Bytes read(uint8_t address, uint16_t code, uint8_t mode = MB_MODE_BUFFERED, uint8_t option = 0) {
    const size_t before = usbAnswers().size();
    send(MBRQ_USB, withCrc({address, 3, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), mode,
                            option}));
    const auto answers = usbAnswers();
    if (answers.size() == before) return {};
    Bytes a = answers.back().answer;
    EXPECT_EQ(calc_crc16(a.data(), static_cast<uint16_t>(a.size())), 0) << "answer CRC";
    a.resize(a.size() - 2);
    return a;
  }
  // The data bytes of a read answer; fails the test on any other answer.
  Bytes readData(uint8_t address, uint16_t code, uint8_t mode = MB_MODE_BUFFERED, uint8_t option = 0) {
    const Bytes a = read(address, code, mode, option);
    EXPECT_GE(a.size(), 3u);
    if (a.size() < 3) return {};
    EXPECT_EQ(a[1] & 0x7F, 3) << "not a read answer";
    EXPECT_EQ(a[2], a.size() - 3) << "size byte";
    return Bytes(a.begin() + 3, a.end());
  }

  void setRing(uint8_t index, uint8_t rx, uint8_t tx, uint32_t mm) {
    router.router_last_us_ranges_pc[index] = tdevices_us_range_simple{rx, tx, mm};
  }

 private:
  tgeneral_devices_buffered_rw_data savedBuffered_;
  tdevices_us_range_simple savedRing_[LAST_US_RANGES_RING];
  uint32_t savedDisabled_[ADDRESS_MASK_WORDS];
};
