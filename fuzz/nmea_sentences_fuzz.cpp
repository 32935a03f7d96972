// The NMEA sentence builders over arbitrary positions, origins, times, velocities and
// pair headings. Input: base latitude, base longitude, x, y, z (int32 each), velocity
// x, y, z (raw float bits: NaN and infinities occur), the time in ms (uint64), the
// beacon's heading (int16), a flags byte (bit 0 ready, 1 high resolution, 2 address in
// the sentence, 3 paired, 4 heading from the beacon) and the address. Every sentence must
// stay within NMEA_SENTENCE_MAX without touching the bytes after it, be printable ASCII
// from "$GP" to "*hh" CR LF with exactly one '*', and carry the XOR of its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Device/mobile_device.h"
#include "protocols/nmea_sentences.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kPaired = 5;
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

void require(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  const uint8_t* p;
  size_t left;
  template <typename T>
  T take() {
    T v{};
    const size_t n = left < sizeof v ? left : sizeof v;
    std::memcpy(&v, p, n);
    p += n;
    left -= n;
    return v;
  }
};

BeaconsPair* pairOnce() {
  static BeaconsPair* pair = nullptr;
  if (!pair) {
    beaconsCombinations.addCombination(new BeaconsPair(kPaired, kPaired + 1, false, 50, 0, 0));
    pair = beaconsCombinations.findPair(kPaired);
  }
  return pair;
}

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void checkSentence(const uint8_t* buf, uint8_t n) {
  require(n >= 12 && n <= NMEA_SENTENCE_MAX);
  for (size_t i = NMEA_SENTENCE_MAX; i < NMEA_SENTENCE_MAX + kGuard; i++) require(buf[i] == kGuardByte);
  require(std::memcmp(buf, "$GP", 3) == 0);
  require(buf[n - 2] == '\r' && buf[n - 1] == '\n' && buf[n - 5] == '*');
  uint8_t sum = 0;
  for (uint8_t i = 1; i < n - 5; i++) {
    require(buf[i] >= 0x20 && buf[i] < 0x7F && buf[i] != '*' && buf[i] != '$');
    sum ^= buf[i];
  }
  require(hexValue(buf[n - 4]) == sum >> 4 && hexValue(buf[n - 3]) == (sum & 0x0F));
  require(nmeaChecksum(buf, n) == sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  r.latitude_x100ndeg = in.take<int32_t>();
  r.longitude_x100ndeg = in.take<int32_t>();
  static MobileDevice mobile(1);
  mobile.version.device_type = 23;
  const int32_t x = in.take<int32_t>();
  const int32_t y = in.take<int32_t>();
  const int32_t z = in.take<int32_t>();
  mobile.map_data.posGlobal.posMm.set(x, y, z);
  const float vx = in.take<float>();
  const float vy = in.take<float>();
  const float vz = in.take<float>();
  mobile.posFilter.speed = Vector3f(vx, vy, vz);
  nmea_set_sentence_time(nmeaCalendar(in.take<uint64_t>()));
  const int16_t heading = in.take<int16_t>();
  const uint8_t flags = in.take<uint8_t>();
  const uint8_t address = in.take<uint8_t>();
  mobile.map_data.posGlobal.mapPosState = (flags & 0x01) ? ultrasound : notReady;
  router.controlWord = (flags & 0x02) ? RCW_HIGH_RESOLUTION : 0;
  saveable_data_cflash.mode_saveable.mode_b9 = (flags & 0x04) ? 0x80 : 0;
  mobile.address = (flags & 0x08) ? kPaired : address;
  BeaconsPair* pair = pairOnce();
  pair->flags = (flags & 0x10) ? PAIR_FLAG_IMU_FUSION_ANGLE : 0;
  pair->angleFromBeacon = static_cast<uint16_t>(heading);
  pair->orientationXY = vx;

  using Builder = uint8_t (*)(uint8_t*, const Device*);
  for (Builder b : {NMEAprepareFrameGPRMC, NMEAprepareFrameGPGGA, NMEAprepareFrameGPVTG, NMEAprepareFrameGPZDA,
                    NMEAprepareFrameGPHDT}) {
    uint8_t buf[NMEA_SENTENCE_MAX + kGuard];
    std::memset(buf, kGuardByte, sizeof buf);
    checkSentence(buf, b(buf, &mobile));
  }
  return 0;
}
