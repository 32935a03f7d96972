// Tests of the beacon-pair registry over routed-parameters blocks: listed awake
// devices, an empty request layer and no wake-up, so request 23 can be read from each
// device's request flags; the registry is emptied before and after every test.
#pragma once

#include <array>
#include <set>
#include <vector>

#include "../device/router_fixture.h"
#include "router/beacon_pairs.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

using RoutedBlock = std::array<uint8_t, ROUTED_PARAMS_BLOCK_SIZE>;

class PairsFixture : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    clearRegistry();
    router_dev_com_init();
    sleep_net_init();
    for (uint8_t a = 1; a <= 12; ++a) add(a);
  }

  void TearDown() override {
    clearRegistry();
    router_dev_com_init();
    RouterFixture::TearDown();
  }

  static void clearRegistry() {
    BeaconsCombinations& reg = beaconsCombinations;
    for (uint8_t i = 0; i < reg.combNum; ++i) {
      delete reg.combArr[i];
      reg.combArr[i] = nullptr;
    }
  }

  // A block with the pair fields; every other byte 0.
  static RoutedBlock block(uint8_t combByte, uint8_t partner, uint8_t baseCm, int8_t angleShift = 0) {
    RoutedBlock b{};
    b[ROUTED_COMB_TYPE] = combByte;
    b[ROUTED_COMB_PARTNER] = partner;
    b[ROUTED_COMB_BASE_CM] = baseCm;
    b[ROUTED_COMB_ANGLE_SHIFT] = static_cast<uint8_t>(angleShift);
    return b;
  }

  static void hostWrite(uint8_t address, const RoutedBlock& b) {
    beaconsCombinations.processWriteRoutedDeviceParams(address, b.data(), static_cast<uint8_t>(b.size()));
  }
  static void report(uint8_t address, const RoutedBlock& b) {
    beaconsCombinations.processReadRoutedDeviceParams(address, b.data(), static_cast<uint8_t>(b.size()));
  }
  // Bytes 10 to 12 of the block filled for address (the rest left 0xEE to see them kept).
  static std::array<uint8_t, 3> filled(uint8_t address) {
    RoutedBlock b;
    b.fill(0xEE);
    beaconsCombinations.addRoutedDeviceParams(address, b.data(), static_cast<uint8_t>(b.size()));
    return {b[ROUTED_COMB_TYPE], b[ROUTED_COMB_PARTNER], b[ROUTED_COMB_BASE_CM]};
  }

  // The member lists of the registry, slot by slot (empty slots left out).
  static std::vector<std::vector<uint8_t>> pairs() {
    std::vector<std::vector<uint8_t>> out;
    const BeaconsCombinations& reg = beaconsCombinations;
    for (uint8_t i = 0; i < reg.combNum; ++i) {
      const BeaconsCombination* c = reg.combArr[i];
      if (c) out.emplace_back(c->beacons.get(), c->beacons.get() + c->beaconsNum);
    }
    return out;
  }

  // The listed devices with request 23 raised.
  static std::set<uint8_t> told() {
    std::set<uint8_t> out;
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
      const Device* dev = router.getDevice(i);
      if (router_dev_com_get_access_needed(dev, DEV_RQ_WRITE_ROUTED_PARAMS)) out.insert(dev->address);
    }
    return out;
  }

  static void forgetTold() {
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i)
      router_dev_com_clear_access_needed(router.getDevice(i), DEV_RQ_WRITE_ROUTED_PARAMS);
  }

  static BeaconsPair* pairOf(uint8_t address) { return beaconsCombinations.findPair(address); }
};
