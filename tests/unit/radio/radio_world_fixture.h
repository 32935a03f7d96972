// A simulated motherboard with the radio world behind it, driven in-process by
// hand-built SPI requests on a fake clock: no modem code is involved, so a test sees
// exactly what the board and the devices do with the frames it hands over.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/mb_master_frames.h"
#include "sim/mboard/sim_control.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_radio_world.h"
#include "support/fake_clock.h"
#include "utils/gen_utils.h"

using qxsim::Bytes;

class RadioWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.setWorld(&world);
    setChannel(0);
  }
  void TearDown() override { board.setWorld(nullptr); }

  void setChannel(uint8_t channel) {
    Bytes radio(22, 0);
    radio[3] = channel;
    radio[6] = 0x90;  // 250000 bit/s
    radio[7] = 0xD0;
    radio[8] = 0x03;
    board.setRadioSettings(radio);
  }

  // One request and its answer; returns the answer's payload (empty for an error).
  Bytes spi(uint8_t cmd, const Bytes& payload) {
    Bytes rq{1, cmd, static_cast<uint8_t>(payload.size())};
    rq.insert(rq.end(), payload.begin(), payload.end());
    const uint16_t crc = calc_crc16(rq.data(), static_cast<uint16_t>(rq.size()));
    rq.push_back(static_cast<uint8_t>(crc & 0xFF));
    rq.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(board.spiTransfer(0, rq.data(), static_cast<int>(rq.size())), static_cast<int>(rq.size()));
    Bytes a(300, 0);
    board.spiTransfer(0, a.data(), static_cast<int>(a.size()));
    lastAnswerCmd = a[1];
    if (a[1] != cmd) return {};
    return Bytes(a.begin() + 3, a.begin() + 3 + a[2]);
  }

  // Hands a frame over as the modem does: command 16 for waking packets, else 11.
  void transmit(const MbMasterFrame& f, uint16_t timeoutMs = 63) {
    Bytes p{f.bytes[0], f.length};
    p.insert(p.end(), f.bytes + 1, f.bytes + 1 + f.length);
    p.insert(p.end(), {1, f.addressing, 0});
    if (!f.waking) p.insert(p.end(), {7, static_cast<uint8_t>(timeoutMs & 0xFF), static_cast<uint8_t>(timeoutMs >> 8)});
    spi(f.waking ? 16 : 11, p);
  }

  // Hands a frame over with command 11: broadcast with the new-cycle flag, or to one device.
  void handOver(uint8_t destination, const Bytes& frame) {
    Bytes p{destination, static_cast<uint8_t>(frame.size())};
    p.insert(p.end(), frame.begin(), frame.end());
    p.insert(p.end(), {1, static_cast<uint8_t>(destination == 0 ? 1 : 0), static_cast<uint8_t>(destination == 0),
                       19, 10, 0});
    spi(11, p);
  }
  void read(uint8_t address, uint16_t code, uint8_t p2 = 0) {
    MbMasterFrame f;
    mb_master_build_read(&f, address, code, 0, p2);
    transmit(f);
  }

  uint32_t status() {
    const Bytes s = spi(1, {3, 0, 0, 0, 0, 0, 0});
    return s.size() >= 4 ? static_cast<uint32_t>(s[0] | s[1] << 8 | s[2] << 16 | s[3] << 24) : 0;
  }

  // Every device answer the board holds, each read and acknowledged: [address][RSSI][packet].
  std::vector<Bytes> answers() {
    std::vector<Bytes> out;
    while (status() & 0x0008) {
      out.push_back(spi(7, {}));
      spi(8, {0, 0});
    }
    return out;
  }

  // Polls the board every millisecond for this long, as the modem's loop does, taking
  // every device answer as it comes; time-outs stay queued for timeouts().
  std::vector<Bytes> runFor(double sec) {
    std::vector<Bytes> out;
    for (double end = clock.now() + sec; clock.now() < end;) {
      clock.advance(0.001);
      for (Bytes& a : answers()) out.push_back(std::move(a));
    }
    return out;
  }

  std::vector<uint8_t> timeouts() {
    std::vector<uint8_t> out;
    while (status() & 0x0002) {
      out.push_back(spi(2, {}).at(0));
      spi(3, {0});
    }
    return out;
  }

  std::vector<Bytes> anybodyHome() {
    std::vector<Bytes> out;
    while (status() & 0x0004) {
      out.push_back(spi(4, {}));
      spi(5, {2, 0, 1});
    }
    return out;
  }

  std::string ctl(const std::string& line) {
    bool quit = false;
    return qxsim::simControlExecute(board, line, &quit);
  }

  static Bytes packetOf(const Bytes& item) { return Bytes(item.begin() + 2, item.end()); }

  FakeClock clock;
  qxsim::SimMotherboard board;
  qxsim::SimRadioWorld world;
  uint8_t lastAnswerCmd = 0;
};
