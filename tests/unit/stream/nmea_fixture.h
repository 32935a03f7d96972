// The NMEA tests: the stream fixture with serial mode 1, the origin and global time at
// 0, and the reference mobile 5 at (1000, 1000, 89) mm, ready, at rest, without a pair,
// its ultrasound transmission at 1000 ms.
#pragma once

#include <string>

#include "protocols/nmea_output.h"
#include "protocols/nmea_sentences.h"
#include "router/time_sync.h"
#include "unit/stream/stream_fixture.h"

// Serial mode 1 with these sentences for any mobile, this geographic origin, and no
// time from the host yet.
inline void useNmeaOutput(uint8_t mask, int32_t latitude_x100ndeg, int32_t longitude_x100ndeg) {
  constexpr uint8_t kSerialModeNmea = 1;
  time_sync_init();
  tmode_saveable& m = saveable_data_cflash.mode_saveable;
  m.protocol_flags = kSerialModeNmea;
  m.nmeaFramesMask = mask;
  m.nmeaNimbet = 0;
  saveable_data_cflash.router_saveable.latitude_x100ndeg = latitude_x100ndeg;
  saveable_data_cflash.router_saveable.longitude_x100ndeg = longitude_x100ndeg;
}

class NmeaTest : public StreamTest {
 public:
  using StreamTest::uartBusy;
  using StreamTest::kBeaconType;
  using StreamTest::kNimbetType;

  static constexpr uint8_t kAddressInNmea = 0x80;  // mode_b9 bit 7

  void SetUp() override {
    StreamTest::SetUp();
    useNmeaOutput(0, 0, 0);
    mobile_ = mobile(5, 1000, 1000, 89);
    setUltrasoundTxTimestamp(1000);
    set_stream_serial_nimbet(mobile_);
    getCurRealTime();
  }

  using Builder = uint8_t (*)(uint8_t* buf, const Device* d);
  std::string built(Builder b) const {
    uint8_t buf[NMEA_SENTENCE_MAX];
    const uint8_t n = b(buf, mobile_);
    return std::string(reinterpret_cast<const char*>(buf), n);
  }

  // The sentences on the UART since the last call.
  std::vector<std::string> sentencesSent() {
    std::vector<std::string> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_STREAM_FRAME)) {
      if (r.payload.empty()) continue;
      EXPECT_EQ(r.payload[0] + 1u, r.payload.size());
      out.emplace_back(r.payload.begin() + 1, r.payload.end());
    }
    sim.clearCaptures();
    return out;
  }

  static std::string talker(const std::string& s) { return s.substr(0, 6); }

  MobileDevice* mobile_ = nullptr;
};
