// Routed-parameters blocks against the beacon-pair registry: the input is a sequence
// of steps [kind][address][size][size block bytes], kind 0 a host write, 1 a device
// report, 2 a block filled for the device. Addresses are taken modulo 16 unless the
// kind's bit 7 is set (then 0 and 255 occur too); devices 1 to 15 are listed, so the
// members told of a change go through the request layer. Checked after every step:
// no beacon is in two combinations and every combination is a pair of two real
// addresses; a block too short to read changes nothing; a fill writes only bytes 10 to
// 12 within the block's size and names the device's partner.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint8_t kListed = 15;
constexpr size_t kGuard = 8;

void require(bool ok) {
  if (!ok) std::abort();
}

void listDevicesOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  for (uint8_t a = 1; a <= kListed; ++a) router.addDevice(a, amActiveVisible, nullptr);
}

void clearRegistry() {
  for (uint8_t i = 0; i < beaconsCombinations.combNum; ++i) {
    delete beaconsCombinations.combArr[i];
    beaconsCombinations.combArr[i] = nullptr;
  }
}

// The registry as member lists, slot by slot (0xFFFF for an empty slot).
std::vector<uint16_t> snapshot() {
  std::vector<uint16_t> out;
  for (uint8_t i = 0; i < beaconsCombinations.combNum; ++i) {
    const BeaconsCombination* c = beaconsCombinations.combArr[i];
    if (!c) {
      out.push_back(0xFFFF);
      continue;
    }
    out.push_back(c->beaconsNum);
    for (uint8_t k = 0; k < c->beaconsNum; ++k) out.push_back(c->beacons[k]);
  }
  return out;
}

void checkRegistry() {
  uint8_t holders[256] = {};
  for (uint8_t i = 0; i < beaconsCombinations.combNum; ++i) {
    const BeaconsCombination* c = beaconsCombinations.combArr[i];
    if (!c) continue;
    require(c->combTypeId == COMB_TYPE_PAIR && c->beaconsNum == 2);
    const uint8_t a = c->beacons[0], b = c->beacons[1];
    require(a != 0 && a != 255 && b != 0 && b != 255);
    require(++holders[a] == 1);
    if (b != a) require(++holders[b] == 1);
  }
}

void checkFill(uint8_t address, const uint8_t* bytes, uint8_t size) {
  std::vector<uint8_t> buf(size + kGuard);
  std::memcpy(buf.data(), bytes, size);
  for (size_t i = size; i < buf.size(); ++i) buf[i] = 0xA5;
  const std::vector<uint8_t> before = buf;
  beaconsCombinations.addRoutedDeviceParams(address, buf.data(), size);
  for (size_t i = 0; i < buf.size(); ++i) {
    const bool pairByte = i >= ROUTED_COMB_TYPE && i <= ROUTED_COMB_BASE_CM && size >= ROUTED_COMB_MIN_FILL;
    if (!pairByte) require(buf[i] == before[i]);
  }
  const BeaconsPair* pair = beaconsCombinations.findPair(address);
  if (pair && size >= ROUTED_COMB_MIN_FILL) {
    require((buf[ROUTED_COMB_TYPE] & 0x07) == COMB_TYPE_PAIR);
    require(buf[ROUTED_COMB_PARTNER] == pair->partnerOf(address));
    require(buf[ROUTED_COMB_BASE_CM] == pair->baseCm);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  listDevicesOnce();
  clearRegistry();
  router_dev_com_init();
  sleep_net_init();
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t kind = data[at];
    const uint8_t address = kind & 0x80 ? data[at + 1] : data[at + 1] % 16;
    uint8_t len = data[at + 2];
    at += 3;
    if (len > size - at) len = static_cast<uint8_t>(size - at);
    const uint8_t* block = data + at;
    at += len;
    const std::vector<uint16_t> before = snapshot();
    switch ((kind & 0x7F) % 3) {
      case 0:
        beaconsCombinations.processWriteRoutedDeviceParams(address, block, len);
        break;
      case 1:
        beaconsCombinations.processReadRoutedDeviceParams(address, block, len);
        break;
      default:
        checkFill(address, block, len);
        require(snapshot() == before);
        break;
    }
    if (len < ROUTED_COMB_MIN_READ) require(snapshot() == before);
    checkRegistry();
  }
  return 0;
}
