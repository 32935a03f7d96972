// The ulto network against the in-process motherboard: the map-store fixture's sandbox
// and router, this modem's CPU id 0x332211, a local period of 100000 µs, and a program
// end that unwinds with its status. Builders of the master's frames and readers of what
// the modem sent by commands 25, 29 and 30.
#pragma once

#include <initializer_list>
#include <utility>

#include "map/submap.h"
#include "protocols/stream_frames.h"
#include "router/ulto_frames.h"
#include "router/ulto_network.h"
#include "router/us_cycle.h"
#include "unit/mboard/mboard_fixture.h"
#include "unit/ultomap/ulto_map_fixture.h"

struct ProgramEnded {
  int status;
};

constexpr uint32_t kOwnCpuId = 0x332211;

// A normal ulto time reset: flags, first reply shift, then up to three carried shifts.
struct TimeResetSpec {
  TimeResetSpec(uint8_t f, uint16_t first = 0, std::vector<uint16_t> s = {}, uint8_t size = ULTO_TR_PAYLOAD_CARRIED,
                uint8_t cnt = 1, uint32_t interval = 1500)
      : flags(f), firstShift(first), shifts(std::move(s)), payloadSize(size), counter(cnt), interval_x100us(interval) {}
  uint8_t flags;
  uint16_t firstShift;
  std::vector<uint16_t> shifts;
  uint8_t payloadSize;
  uint8_t counter;
  uint32_t interval_x100us;
};

inline Bytes timeResetBlock(const TimeResetSpec& t) {
  Bytes b(ULTO_TIME_RESET_SIZE, 0);
  b[0] = t.payloadSize;
  b[1] = t.counter;
  b[2] = 0;
  for (int i = 0; i < 3; i++) b[3 + i] = static_cast<uint8_t>(t.interval_x100us >> (8 * i));
  b[6] = t.flags;
  b[7] = static_cast<uint8_t>(t.firstShift);
  b[8] = static_cast<uint8_t>(t.firstShift >> 8);
  for (size_t i = 0; i < t.shifts.size() && 18 + 2 * i + 1 < b.size(); i++) {
    b[18 + 2 * i] = static_cast<uint8_t>(t.shifts[i]);
    b[19 + 2 * i] = static_cast<uint8_t>(t.shifts[i] >> 8);
  }
  return b;
}

inline Bytes le24(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}; }
inline Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline Bytes& operator+=(Bytes& a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes fileHeader(uint16_t id, uint32_t size, uint32_t pos) {
  Bytes h = {uint8_t(id), uint8_t(id >> 8)};
  h += le32(size);
  h += le32(pos);
  return h;
}

// [code][0][payload size][payload]
inline Bytes multiModemReply(uint8_t code, const Bytes& payload) {
  Bytes r = {code, 0, static_cast<uint8_t>(payload.size())};
  r += payload;
  return r;
}

// Three unused bytes, {CPU id, map id} entries, one trailing byte.
inline Bytes modemsList(std::initializer_list<std::pair<uint32_t, uint8_t>> entries) {
  Bytes p(3, 0);
  for (const auto& e : entries) {
    p += le24(e.first);
    p.push_back(e.second);
  }
  p.push_back(0);
  return multiModemReply(ULTO_CODE_MODEMS_LIST, p);
}

// Three unused bytes, the header, the data.
inline Bytes fileItem(uint16_t id, uint32_t size, uint32_t pos, const Bytes& data) {
  Bytes p(3, 0);
  p += fileHeader(id, size, pos);
  p += data;
  return multiModemReply(ULTO_CODE_FILE_ITEM, p);
}

inline Bytes fileRequest(uint16_t id, uint32_t size, uint32_t pos, const Bytes& tail = {}) {
  Bytes p(3, 0);
  p += fileHeader(id, size, pos);
  p += tail;
  return multiModemReply(ULTO_CODE_FILE_REQUEST, p);
}

class UltoNetTest : public UltoMapTest {
 protected:
  void SetUp() override {
    UltoMapTest::SetUp();
    attachInProcessBoard(sim, clock_);
    ulto_network_init();
    mboardVersions.cpu_id[0] = 0x11;
    mboardVersions.cpu_id[2] = 0x22;
    mboardVersions.cpu_id[4] = 0x33;
    savedPeriodUs_ = get_router_delay_between_time_reset_local_us();
    set_router_delay_between_time_reset_us(100000);
    reset_stream_nimbets_counter();
    platform_set_exit_hook([](int status) { throw ProgramEnded{status}; });
  }

  void TearDown() override {
    platform_set_exit_hook(nullptr);
    ulto_network_init();
    set_router_delay_between_time_reset_us(savedPeriodUs_);
    mboardVersions = MboardVersions{};
    detachInProcessBoard();
    UltoMapTest::TearDown();
  }

  // Console output of one time reset or reply.
  std::string timeReset(const TimeResetSpec& t) {
    const Bytes b = timeResetBlock(t);
    return console([&] { ulto_time_reset_process(b.data()); });
  }
  std::string reply(const Bytes& r) {
    return console([&] { processMultiModemReply(static_cast<uint8_t>(r.size()), r.data()); });
  }
  // The exit status a reply ended the program with, 0 when it returned.
  int exitOf(const Bytes& r, std::string* out = nullptr) {
    int status = 0;
    const std::string text = console([&] {
      try {
        processMultiModemReply(static_cast<uint8_t>(r.size()), r.data());
      } catch (const ProgramEnded& e) {
        status = e.status;
      }
    });
    if (out) *out = text;
    return status;
  }

  // Listed third with the map id it already has (a new one would restart the program).
  // Live map: beacons 5 and 6 in submap 0.
  void twoBeaconLiveMap() {
    device(6, kBeaconVersion, {100, 200, 300});
    device(5, kBeaconVersion, {-100, 0, 50});
    member(submap(0), 6, 40);
    member(submap(0), 5, 0);
  }
  // The live map as items of a map with this id, as the store builds them.
  static Bytes liveMapItems(uint8_t mapId) {
    uint8_t* buf = nullptr;
    const uint32_t n = ultoMap.createModemMapBuffer(&buf, mapId);
    Bytes b(buf, buf + n);
    delete[] buf;
    return b;
  }

  void enterAsThird(uint8_t mapId = 255) {
    set_map_id_in_ulto_map(mapId, false);
    reply(modemsList({{0x0A0B0C, 1}, {0x0D0E0F, 1}, {kOwnCpuId, mapId}}));
  }

  // What went out by cmd, without the length byte (commands 25 and 29).
  std::vector<Bytes> sentSized(uint8_t cmd) const {
    std::vector<Bytes> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(cmd)) out.emplace_back(r.payload.begin() + 1, r.payload.end());
    return out;
  }
  // Generic packets of this data code, without their 3-byte head.
  std::vector<Bytes> sentPackets(uint8_t code) const {
    std::vector<Bytes> out;
    for (const qxsim::SimRequest& r : sim.requestsOf(MBC_MM_GENERIC))
      if (r.payload.size() >= 3 && r.payload[1] == code) out.emplace_back(r.payload.begin() + 3, r.payload.end());
    return out;
  }

  qxsim::SimMotherboard sim;

 private:
  uint32_t savedPeriodUs_ = 0;
};
