// Choosing the transmitters of a multi-frequency cycle and writing their list into
// the time-reset request.
#include "router/router_mfnia.h"

#include <algorithm>
#include <cstring>

#include "Device/mobile_device.h"
#include "protocols/mf_range_items.h"
#include "router/router.h"
#include "router/router_nia.h"
#include "router/us_cycle.h"

namespace {

constexpr uint8_t kNoId = 255;
constexpr uint8_t kMaskAt = 2, kAddressesAt = 3;  // in the list, which starts at byte 16
constexpr uint8_t kListFixed = 4;                 // slot, mask and search mask

struct MfNiaState {
  uint8_t cyclesNum = 0;   // mfNIA_time_reset_cycles_num
  uint8_t maxFreqNum = 0;  // mfNIA_max_freq_num
  bool active = false;
  bool totalEmission = false;  // every awake mobile takes part
  uint8_t lastTxAddresses[MF_NIA_TX_SLOTS] = {};
  bool freqInUse[MF_NIA_TX_SLOTS] = {};
  uint8_t freqsInUse = 0;
  uint8_t txFreqMask = 0;
  uint8_t searchMask = 0;
};

MfNiaState mf;

// A filter id a mobile can emit on: one of the table's and not its empty entry.
bool emittingFilterId(uint8_t id) { return id < MF_NIA_TX_SLOTS && us_freq_nominal[id] != 0; }

void clearCycle() {
  std::fill(mf.lastTxAddresses, mf.lastTxAddresses + MF_NIA_TX_SLOTS, 0);
  std::fill(mf.freqInUse, mf.freqInUse + MF_NIA_TX_SLOTS, false);
  mf.freqsInUse = 0;
  mf.txFreqMask = 0;
  mf.searchMask = 0;
}

bool awakeMobile(const Device* dev) { return dev && dev->isNimbet() && dev->activity_mode != amSleeping; }

// The mobile emits in this cycle: named in its list, or any awake one in total emission.
bool takesPart(const Device* dev) {
  if (!awakeMobile(dev) || !emittingFilterId(dev->ultrasoundTxFreqId)) return false;
  return mf.totalEmission || (dev->address != 0 && mf.lastTxAddresses[dev->ultrasoundTxFreqId] == dev->address);
}

// The mobile emits in this cycle: its frequency is in use, the router chooses the
// beacons that hear it; a searching mobile adds its slots. Returns the slots added.
uint8_t takePart(MobileDevice* mobile) {
  const uint8_t id = mobile->ultrasoundTxFreqId;
  const uint8_t bit = static_cast<uint8_t>(1u << packFilterId(id));
  if (!mf.freqInUse[id]) {
    mf.freqInUse[id] = true;
    ++mf.freqsInUse;
  }
  mf.txFreqMask |= bit;
  mobile->setDeviceFlag(DEV_FLAG_NIA_TRANSMITTER, true);
  router.selectNextBeacons_nia(mobile);
  if (!isSearchSubmapMode(mobile)) return 0;
  mf.searchMask |= bit;
  mobile->submapSearchFirstDevice = 0;
  return MF_NIA_SEARCH_SLOTS;
}

}  // namespace

void mfNIASetCyclesAndFreqsNum(uint8_t cycles, uint8_t freqs) {
  mf.cyclesNum = cycles;
  mf.maxFreqNum = freqs;
}
uint8_t mfNIA_time_reset_cycles_num() { return mf.cyclesNum; }
uint8_t mfNIA_max_freq_num() { return mf.maxFreqNum; }

void mfNIABeginCycle(bool active) {
  mf.active = active;
  mf.totalEmission = false;
  clearCycle();
}
bool mfNIACycleActive() { return mf.active; }

uint8_t prepare_MFNIA_NimbetsList(uint8_t timeResetCycle) {
  const uint8_t cycle = mf.cyclesNum <= 1 ? 0 : static_cast<uint8_t>(timeResetCycle % mf.cyclesNum);
  return prepare_MFNIA_NimbetsList_4cycle(cycle);
}

uint8_t prepare_MFNIA_NimbetsList_4cycle(uint8_t cycle) {
  clearCycle();
  mf.totalEmission = router.totalEmissionModeActive();
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* dev = router.getDevice(i);
    if (awakeMobile(dev) && emittingFilterId(dev->ultrasoundTxFreqId) && dev->mfNIA_TimeResetNum == cycle)
      mf.lastTxAddresses[dev->ultrasoundTxFreqId] = dev->address;
  }
  uint32_t slots = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    auto* mobile = dynamic_cast<MobileDevice*>(router.getDevice(i));
    if (mobile && takesPart(mobile)) slots += takePart(mobile);
  }
  return static_cast<uint8_t>(std::min<uint32_t>(slots, 255));
}

uint8_t mfNIAWriteTransmitterList(uint8_t* list) {
  list[kMaskAt] = mf.txFreqMask;
  uint8_t at = kAddressesAt;
  for (uint8_t id = 0; id < MF_NIA_TX_SLOTS; ++id)
    if (mf.freqInUse[id]) list[at++] = mf.lastTxAddresses[id];
  // The search mask closes the list, wherever the number of frequencies puts its end.
  list[at] = mf.searchMask;
  return static_cast<uint8_t>(mf.freqsInUse + kListFixed);
}

uint32_t router_add_transmitter_timings(uint32_t slotUs, uint8_t* list) {
  const uint32_t slotX10us = std::min<uint32_t>(slotUs / 10, 0xFFFF);
  list[0] = static_cast<uint8_t>(slotX10us & 0xFF);
  list[1] = static_cast<uint8_t>(slotX10us >> 8);
  return slotX10us * 10 * std::max<uint32_t>(mf.maxFreqNum, 1);
}

uint32_t mfNIACycleRange() {
  uint32_t r = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    if (takesPart(dev)) r = std::max(r, calcRxRangeFrozen(dev));
  }
  return r;
}

void mfNIABookTransmitters() {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    if (!takesPart(dev)) continue;
    router_count_failed_time_resets(dev);
    dev->setWaitingTRAnswer(true);
  }
}

uint8_t mfNia_getFnum() { return mf.freqsInUse; }

uint8_t mfNIATxAddress(uint8_t filterId) { return filterId < MF_NIA_TX_SLOTS ? mf.lastTxAddresses[filterId] : 0; }
uint8_t getLastTxAddress(uint8_t filterId) { return mfNIATxAddress(filterId); }

bool mfNIAFreqRequested(uint8_t packedId) { return packedId < MF_PACKED_IDS && (mf.txFreqMask & (1u << packedId)); }

uint8_t mfNIAFreqIdByIndex(uint8_t n) {
  uint8_t ids[MF_PACKED_IDS];
  const uint8_t count = mfRangeItemOrder(mf.txFreqMask, ids);
  return n < count ? ids[n] : kNoId;
}

uint8_t mfNIATxFreqMask() { return mf.txFreqMask; }
uint8_t mfNIASearchMask() { return mf.searchMask; }

// The planning's numbers follow the device list, which a restart keeps.
void mfNIA_init() {
  mf.active = false;
  mf.totalEmission = false;
  clearCycle();
}
