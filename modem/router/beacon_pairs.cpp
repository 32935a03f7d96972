#include "router/beacon_pairs.h"

#include "Device/device_requests.h"
#include "Math/math_consts.h"
#include "router/router.h"
#include "router/router_dev_com.h"

BeaconsCombinations beaconsCombinations;

namespace {
constexpr float kRadToDecidegrees = 572.95776f;
}

// ---- BeaconsCombination --------------------------------------------------------------

BeaconsCombination::BeaconsCombination(uint8_t typeId, uint8_t numBeacons)
    : combTypeId(typeId), beaconsNum(numBeacons), beacons(new uint8_t[numBeacons ? numBeacons : 1]()) {}

bool BeaconsCombination::hasBeacon(uint8_t address) const {
  for (uint8_t i = 0; i < beaconsNum; ++i)
    if (beacons[i] == address) return true;
  return false;
}

uint16_t BeaconsCombination::getCalculatedAngle() const {
  return static_cast<uint16_t>(mathTruncToUint32(orientationXY * kRadToDecidegrees) & 0x0FFF);
}

uint16_t BeaconsCombination::getAngleDecidegrees() const {
  if (angleFromBeacon == COMB_ANGLE_NONE || !isImuFusionForAngle()) return getCalculatedAngle();
  int32_t a = static_cast<int16_t>(angleFromBeacon);
  if (a < 0) a += 3600;
  return static_cast<uint16_t>(a & 0x0FFF);
}

// ---- BeaconsPair ---------------------------------------------------------------------

BeaconsPair::BeaconsPair(uint8_t address, uint8_t partner, bool partnerIsLeft, uint8_t baseCm_, uint8_t flags_,
                         int8_t angleShift)
    : BeaconsCombination(COMB_TYPE_PAIR, 2), baseCm(baseCm_), flags(flags_) {
  angle_shift_deg = angleShift;
  initList(address, partner, partnerIsLeft);
}

void BeaconsPair::initList(uint8_t address, uint8_t partner, bool partnerIsLeft) {
  beacons[0] = partnerIsLeft ? partner : address;
  beacons[1] = partnerIsLeft ? address : partner;
}

PairedBeacon* BeaconsPair::sideOf(uint8_t address) {
  if (beacons[0] == address) return &left;
  if (beacons[1] == address) return &right;
  return nullptr;
}

uint8_t BeaconsPair::partnerOf(uint8_t address) const { return beacons[0] == address ? beacons[1] : beacons[0]; }

// ---- BeaconsCombinations ---------------------------------------------------------------

BeaconsCombinations::~BeaconsCombinations() {
  for (uint8_t i = 0; i < combNum; ++i) delete combArr[i];
}

BeaconsCombination* BeaconsCombinations::findCombination(uint8_t address) const {
  for (uint8_t i = 0; i < combNum; ++i)
    if (combArr[i] && combArr[i]->hasBeacon(address)) return combArr[i];
  return nullptr;
}

BeaconsCombination* BeaconsCombinations::findSingleCombination(uint8_t address) const {
  BeaconsCombination* found = nullptr;
  for (uint8_t i = 0; i < combNum; ++i) {
    if (!combArr[i] || !combArr[i]->hasBeacon(address)) continue;
    if (found) return nullptr;
    found = combArr[i];
  }
  return found;
}

BeaconsPair* BeaconsCombinations::findPair(uint8_t address) const {
  BeaconsCombination* c = findCombination(address);
  if (!c || c->combTypeId != COMB_TYPE_PAIR || c->beaconsNum < 2) return nullptr;
  return static_cast<BeaconsPair*>(c);
}

void BeaconsCombinations::addCombination(BeaconsCombination* combination) {
  if (!combination) return;
  for (uint8_t i = 0; i < combNum; ++i) {
    if (!combArr[i]) {
      combArr[i] = combination;
      return;
    }
  }
  if (combNum == 255) {  // the 8-bit count is full: refuse rather than wrap
    delete combination;
    return;
  }
  std::unique_ptr<BeaconsCombination*[]> grown(new BeaconsCombination*[combNum + 1u]());
  for (uint8_t i = 0; i < combNum; ++i) grown[i] = combArr[i];
  grown[combNum] = combination;
  combArr = std::move(grown);
  ++combNum;
}

void BeaconsCombinations::removeCombinations(const uint8_t* addresses, uint8_t n) {
  for (uint8_t i = 0; i < combNum; ++i) {
    BeaconsCombination* c = combArr[i];
    if (!c) continue;
    const uint8_t m = c->beaconsNum < n ? c->beaconsNum : n;
    bool match = true;
    for (uint8_t k = 0; k < m && match; ++k) match = c->beacons[k] == addresses[k];
    if (!match) continue;
    for (uint8_t k = 0; k < c->beaconsNum; ++k) {
      bool given = false;
      for (uint8_t j = 0; j < m; ++j) given = given || addresses[j] == c->beacons[k];
      if (!given) setWriteCombRequest(c->beacons[k]);
    }
    delete c;
    combArr[i] = nullptr;
    return;
  }
}

bool BeaconsCombinations::isImuFusionForAngle() const {
  for (uint8_t i = 0; i < combNum; ++i) {
    const BeaconsCombination* c = combArr[i];
    if (c && c->combTypeId == COMB_TYPE_PAIR && (static_cast<const BeaconsPair*>(c)->flags & PAIR_FLAG_IMU_FUSION_ANGLE))
      return true;
  }
  return false;
}

void setWriteCombRequest(uint8_t address) {
  if (address == 0) return;
  Device* dev = router.findDevice(address);
  if (dev) router_dev_com_set_access_needed(dev, DEV_RQ_WRITE_ROUTED_PARAMS, DEV_RQ_MODE_INTERNAL, drsInternal, 0);
}

// ---- what the device records read -------------------------------------------------------

bool beaconPairsOutputPos(uint8_t address, PointInt* pos) {
  for (uint8_t i = 0; i < beaconsCombinations.combNum; ++i) {
    const BeaconsCombination* c = beaconsCombinations.combArr[i];
    if (!c || c->combTypeId != COMB_TYPE_PAIR || c->beaconsNum < 2 || !c->hasBeacon(address)) continue;
    const BeaconsPair* pair = static_cast<const BeaconsPair*>(c);
    if (!(pair->flags & PAIR_FLAG_OUTPUT_PAIR_POS)) continue;
    if (pos) *pos = pair->pos;
    return true;
  }
  return false;
}

bool beaconPairsSideState(uint8_t address, MapPosState* state) {
  BeaconsPair* pair = beaconsCombinations.findPair(address);
  if (!pair || !state) return false;
  const PairedBeacon* side = pair->sideOf(address);
  if (!side) return false;
  *state = side->mapPosState;
  return true;
}
