// Host request tests: the protocol in-process against the simulated motherboard, with
// the router, the request layer and the settings store in a scratch folder. Answers are
// read from what the board captured (command 20 for USB, command 30 code 57 for RS485).
#pragma once

#include <gtest/gtest.h>
#include <wiringPi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../requests/dev_com_fixture.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"
#include "sim/mboard/sim_motherboard.h"
#include "soft_functions/cflash.h"
#include "soft_functions/durable_file.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

using qxsim::Bytes;

inline Bytes hexOf(const std::string& hex) {
  Bytes b;
  EXPECT_TRUE(qxsim::parseHex(hex, &b)) << hex;
  return b;
}

// The bytes with their CRC-16/MODBUS appended.
inline Bytes withCrc(Bytes b) {
  const uint16_t crc = calc_crc16(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

// While one lives the motherboard reports a radio exchange in progress, so no device
// request goes on air at once.
struct RadioBusy {
  RadioBusy() : saved(motherBoardStatus.cc1101_protocol_state) {
    motherBoardStatus.cc1101_protocol_state = RTR_STATE_EXCHANGE;
  }
  ~RadioBusy() { motherBoardStatus.cc1101_protocol_state = saved; }
  tcc1101_protocol_state saved;
};

class HostProtoTest : public DevComFixture {
 protected:
  void SetUp() override {
    DevComFixture::SetUp();
    dir_.enter();
    durable_file_set_ops({});
    quiet([] { cflash_init(); });
    mb_slave_init();
    qxwpi::attachPeer(sim.pinBank(), &sim);
    qxwpi::setDelayHook([this](unsigned ms) { clock_.advance(ms / 1000.0); });
    ASSERT_EQ(wiringPiSetup(), 0);
    gpio4motherboard_init();
    motherboard_spi_init();
    pi2m_init();
    sim.clearCaptures();
  }
  void TearDown() override {
    mb_slave_init();
    durable_file_set_ops({});
    qxwpi::attachPeer(nullptr, nullptr);
    qxwpi::setDelayHook(nullptr);
    DevComFixture::TearDown();
  }

  template <typename Fn>
  static std::string quiet(Fn fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // Runs one request (hex, CRC included) and returns the console output.
  std::string send(ModbusRequestSrc src, const Bytes& rq) {
    return quiet([&] { process_modbus_request(src, rq.data(), static_cast<uint8_t>(rq.size())); });
  }
  std::string send(ModbusRequestSrc src, const std::string& hex) { return send(src, hexOf(hex)); }

  // Answers that went out over USB: [length][id][mode][answer] of each command 20.
  struct RoadAnswer {
    uint8_t id, mode;
    Bytes answer;
  };
  std::vector<RoadAnswer> usbAnswers() const {
    std::vector<RoadAnswer> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_HOST_ANSWER)) {
      EXPECT_EQ(r.payload.size(), r.payload[0] + 3u);
      out.push_back({r.payload[1], r.payload[2], Bytes(r.payload.begin() + 3, r.payload.end())});
    }
    return out;
  }
  // Over RS485: [size][57][0][id][mode][0][0][answer] of each command 30.
  std::vector<RoadAnswer> rs485Answers() const {
    std::vector<RoadAnswer> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_MM_GENERIC)) {
      EXPECT_EQ(r.payload.size(), r.payload[0] + 3u);
      EXPECT_EQ(r.payload[1], 57);
      EXPECT_EQ(r.payload[2], 0);
      out.push_back({r.payload[3], r.payload[4], Bytes(r.payload.begin() + 7, r.payload.end())});
    }
    return out;
  }
  size_t answersSent() const { return usbAnswers().size() + rs485Answers().size(); }

  // A device with a known CPU id and versions.
  Device* addKnown(uint8_t address, uint8_t type = 22) {
    uint8_t id[DEVICE_ID_SIZE];
    for (uint8_t i = 0; i < DEVICE_ID_SIZE; i++) id[i] = static_cast<uint8_t>(address + i + 1);
    Device* dev = router.addDevice(address, amActiveVisible, id);
    if (!dev) return nullptr;
    dev->version = DeviceVersion{3, 5, 1, type, 0, 2};
    return dev;
  }

  TempDir dir_;
  qxsim::SimMotherboard sim;
};
