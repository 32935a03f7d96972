// Shared set-up of the stream tests: the simulated motherboard attached in-process
// (its command-14 captures are the frames on the UART), a fake clock that sets the
// work time, the stream-log records collected, and devices listed in the router.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "unit/mboard/mboard_fixture.h"

using Bytes = std::vector<uint8_t>;

struct LoggedRecord {
  uint8_t type;
  uint32_t stamp;
  Bytes data;
};

inline std::vector<LoggedRecord>& loggedRecords() {
  static std::vector<LoggedRecord> records;
  return records;
}

inline bool collectRecord(const StreamLogItem* item) {
  loggedRecords().push_back({item->dataType, item->timestamp, Bytes(item->dataPtr, item->dataPtr + item->dataSize)});
  return true;
}

class StreamTest : public MboardTest {
 protected:
  static constexpr uint8_t kBeaconType = 22;
  static constexpr uint8_t kNimbetType = 23;
  static constexpr double kStart = 1000.0;

  StreamTest() : settings_(saveable_data_cflash), options_(systemOptions) {}

  void SetUp() override {
    MboardTest::SetUp();
    clock.set(kStart);
    localtime_init();
    systemOptions = 0;
    tmode_saveable& m = saveable_data_cflash.mode_saveable;
    m.protocol_flags = 0;  // serial mode 0, streaming mode 0, quality frames off
    m.interfacesControlFlags = 0;
    m.mode_b9 = 0;
    m.telemetryInterval = 0;
    m.nmeaFramesMask = 0;  // serial mode 1 sends no sentences unless a test asks
    saveable_data_cflash.router_saveable.minUsSignalQuality = 0;
    saveable_data_cflash.router_saveable.measurement_mode = 0;
    router.controlWord = 0;
    router.curUsTransmitTimingMode = calcPosAfterDistancesAppeared;
    clearRing();
    stream_serial_init();
    stream_serial_set_log_sink(collectRecord);
    loggedRecords().clear();
    motherBoardStatus.flags = 0;
    sim.clearCaptures();
  }

  void TearDown() override {
    stream_serial_set_log_sink(nullptr);
    removeDevices();
    router.controlWord = 0;
    clearRing();
    saveable_data_cflash = settings_;
    systemOptions = options_;
    MboardTest::TearDown();
  }

  static void removeDevices() {
    while (router.devicesList.getCount() > 1) {
      Device* dev = router.devicesList.getByIndex(1);
      router.devicesList.remove(dev->address);
      delete dev;
    }
  }

  static void clearRing() {
    for (auto& e : router.router_last_us_ranges_stream) e = tdevices_us_range_simple();
    router.router_last_us_ranges_iterator_stream = 0;
  }

  // The work time reads ms from now on.
  void atWorkTime(uint32_t ms) { clock.set(kStart + (ms + 0.5) / 1000.0); }
  void uartBusy(bool busy) { motherBoardStatus.flags = busy ? static_cast<uint32_t>(MBS_UART_BUSY) : 0u; }

  // A stationary beacon whose position is calculated in the current submap.
  Device* beacon(uint8_t addr, int32_t x, int32_t y, int32_t z) {
    Device* d = listed(new Device(router.getDevicesCount()), addr, kBeaconType, x, y, z);
    d->map_data.map_flags |= 0x01;
    return d;
  }

  MobileDevice* mobile(uint8_t addr, int32_t x = 1234, int32_t y = -567, int32_t z = 89, uint8_t trust = 80) {
    MobileDevice* m = listed(new MobileDevice(router.getDevicesCount()), addr, kNimbetType, x, y, z);
    m->map_data.posGlobal.trustPercents = trust;
    return m;
  }

  // The record placed at (x, y, z) mm and listed in the router.
  template <typename T>
  static T* listed(T* d, uint8_t addr, uint8_t type, int32_t x, int32_t y, int32_t z) {
    d->address = addr;
    d->version.device_type = type;
    d->map_data.posGlobal.posMm.set(x, y, z);
    d->map_data.posGlobal.mapPosState = ultrasound;
    EXPECT_NE(router.devicesList.add(d), 255);
    return d;
  }

  // The fixture mobile 5 at (1234, -567, 89) mm positioned at 1000 ms, streamed at 1020.
  MobileDevice* streamedMobile() {
    MobileDevice* m = mobile(5);
    setUltrasoundTxTimestamp(1000);
    set_stream_serial_nimbet(m);
    atWorkTime(1020);
    return m;
  }

  // The frames handed to the UART since the last call, checked as command-14 payloads.
  std::vector<Bytes> framesSent() {
    std::vector<Bytes> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_STREAM_FRAME)) {
      EXPECT_FALSE(r.payload.empty());
      if (r.payload.empty()) continue;
      EXPECT_EQ(r.payload[0] + 1u, r.payload.size());
      out.emplace_back(r.payload.begin() + 1, r.payload.end());
    }
    sim.clearCaptures();
    return out;
  }

  static uint16_t codeOf(const Bytes& frame) { return frame.size() > 3 ? frame[2] | frame[3] << 8 : 0xFFFF; }
  std::vector<uint16_t> codesSent() {
    std::vector<uint16_t> out;
    for (const Bytes& f : framesSent()) out.push_back(codeOf(f));
    return out;
  }


 private:
  tsaveable_data_cflash settings_;
  int32_t options_;
};
