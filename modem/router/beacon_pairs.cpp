#include "router/beacon_pairs.h"

#include "Device/device_requests.h"
#include "Math/math_consts.h"
#include "router/router.h"
#include "router/router_dev_com.h"

BeaconsCombinations beaconsCombinations;

namespace {
constexpr float kRadToDecidegrees = 572.95776f;
constexpr uint8_t kCombTypeNone = 0;
constexpr uint8_t kCombTypeMask = 0x07;
constexpr uint8_t kFlagsMask = 0xF0;
constexpr uint8_t kSelfPairFlagsMask = 0xF8;  // a pair with itself keeps the side bit
// What an unpaired device's block reads.
constexpr uint8_t kUnpairedPartner = 1;
constexpr uint8_t kUnpairedBaseCm = 10;

// The pair fields of a routed-parameters block as seen from the device at address.
struct RoutedPairFields {
  uint8_t type;
  bool partnerIsLeft;
  uint8_t partner;
  uint8_t baseCm;
  uint8_t flags;
  int8_t angleShift;
};

RoutedPairFields decodePairFields(uint8_t address, const uint8_t* block) {
  const uint8_t combByte = block[ROUTED_COMB_TYPE];
  RoutedPairFields f;
  f.type = combByte & kCombTypeMask;
  f.partnerIsLeft = combByte & ROUTED_COMB_RIGHT_SIDE;
  f.partner = block[ROUTED_COMB_PARTNER];
  f.baseCm = block[ROUTED_COMB_BASE_CM];
  f.flags = combByte & (f.partner == address ? kSelfPairFlagsMask : kFlagsMask);
  f.angleShift = static_cast<int8_t>(block[ROUTED_COMB_ANGLE_SHIFT]);
  return f;
}

// 0 is the broadcast and 255 no address: neither can be a pair member.
bool pairableAddress(uint8_t address) { return address != 0 && address != 255; }

// A pair block that may change the registry.
bool usablePairBlock(uint8_t address, const RoutedPairFields& f) {
  return f.type == COMB_TYPE_PAIR && pairableAddress(address) && pairableAddress(f.partner);
}

// Tells each member of the combination other than address, once, that it left.
void notifyLeaving(const BeaconsCombination& c, uint8_t address) {
  for (uint8_t k = 0; k < c.beaconsNum; ++k) {
    const uint8_t member = c.beacons[k];
    bool seen = member == address;
    for (uint8_t j = 0; j < k && !seen; ++j) seen = c.beacons[j] == member;
    if (!seen) setWriteCombRequest(member);
  }
}
}  // namespace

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

void BeaconsPair::setup(uint8_t address, uint8_t partner, bool partnerIsLeft, uint8_t baseCm_, uint8_t flags_,
                        int8_t angleShift) {
  const uint8_t old[2] = {beacons[0], beacons[1]};
  initList(address, partner, partnerIsLeft);
  for (uint8_t k = 0; k < 2; ++k)
    if (!hasBeacon(old[k]) && (k == 0 || old[1] != old[0])) setWriteCombRequest(old[k]);
  baseCm = baseCm_;
  angle_shift_deg = angleShift;
  flags = flags_;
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
  if (n == 0 || !addresses) return;  // no address compared would match every combination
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

void BeaconsCombinations::removeCombinationsHolding(uint8_t address, const BeaconsCombination* keep) {
  for (uint8_t i = 0; i < combNum; ++i) {
    BeaconsCombination* c = combArr[i];
    if (!c || c == keep || !c->hasBeacon(address)) continue;
    notifyLeaving(*c, address);
    delete c;
    combArr[i] = nullptr;
  }
}

bool BeaconsCombinations::setupPair(BeaconsCombination* combination, uint8_t address, uint8_t partner,
                                    bool partnerIsLeft, uint8_t baseCm, uint8_t flags, int8_t angleShift) {
  if (!combination || combination->combTypeId != COMB_TYPE_PAIR || combination->beaconsNum < 2) return false;
  static_cast<BeaconsPair*>(combination)->setup(address, partner, partnerIsLeft, baseCm, flags, angleShift);
  return true;
}

namespace {

// Puts address and the block's partner into one pair: the candidate is updated when it
// is a pair, else a new pair replaces whatever held either of them. Either way neither
// beacon is left in another combination.
void placePair(BeaconsCombinations& reg, uint8_t address, const RoutedPairFields& f, BeaconsCombination* candidate) {
  if (reg.setupPair(candidate, address, f.partner, f.partnerIsLeft, f.baseCm, f.flags, f.angleShift)) {
    reg.removeCombinationsHolding(address, candidate);
    reg.removeCombinationsHolding(f.partner, candidate);
    return;
  }
  reg.removeCombinationsHolding(address);
  reg.removeCombinationsHolding(f.partner);
  reg.addCombination(new BeaconsPair(address, f.partner, f.partnerIsLeft, f.baseCm, f.flags, f.angleShift));
}

}  // namespace

void BeaconsCombinations::processReadRoutedDeviceParams(uint8_t address, const uint8_t* block, uint8_t size) {
  if (!block || size < ROUTED_COMB_MIN_READ) return;
  const RoutedPairFields f = decodePairFields(address, block);
  if (!usablePairBlock(address, f)) return;
  placePair(*this, address, f, findCombination(address));
}

void BeaconsCombinations::processWriteRoutedDeviceParams(uint8_t address, const uint8_t* block, uint8_t size) {
  if (!block || size < ROUTED_COMB_MIN_READ) return;
  const RoutedPairFields f = decodePairFields(address, block);
  if (f.type == kCombTypeNone) {
    // The partner byte of an unpaired block reads 1: it names no pair to undo.
    removeCombinationsHolding(address);
    return;
  }
  if (!usablePairBlock(address, f)) return;
  setWriteCombRequest(f.partner);
  placePair(*this, address, f, findSingleCombination(address));
}

void BeaconsCombinations::addRoutedDeviceParams(uint8_t address, uint8_t* block, uint8_t size) const {
  if (!block || size < ROUTED_COMB_MIN_FILL) return;
  const BeaconsCombination* c = findCombination(address);
  if (!c) {
    block[ROUTED_COMB_TYPE] = kCombTypeNone;
    block[ROUTED_COMB_PARTNER] = kUnpairedPartner;
    block[ROUTED_COMB_BASE_CM] = kUnpairedBaseCm;
    return;
  }
  if (c->beaconsNum < 2 || c->combTypeId != COMB_TYPE_PAIR) return;
  const BeaconsPair* pair = static_cast<const BeaconsPair*>(c);
  if (pair->leftAddress() == pair->rightAddress()) {
    block[ROUTED_COMB_TYPE] = COMB_TYPE_PAIR | pair->flags;
    block[ROUTED_COMB_PARTNER] = address;
  } else if (pair->rightAddress() == address) {
    block[ROUTED_COMB_TYPE] = COMB_TYPE_PAIR | pair->flags | ROUTED_COMB_RIGHT_SIDE;
    block[ROUTED_COMB_PARTNER] = pair->leftAddress();
  } else {
    block[ROUTED_COMB_TYPE] = COMB_TYPE_PAIR | (pair->flags & ~ROUTED_COMB_RIGHT_SIDE);
    block[ROUTED_COMB_PARTNER] = pair->rightAddress();
  }
  block[ROUTED_COMB_BASE_CM] = pair->baseCm;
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
  if (!dev) return;
  // A wake-up sending period answers new requests busy, but a beacon that is not told
  // would report its old pair back later: the flag then waits for the delayed step.
  if (router_dev_com_set_access_needed(dev, DEV_RQ_WRITE_ROUTED_PARAMS, DEV_RQ_MODE_INTERNAL, drsInternal, 0) ==
      racBusy)
    setDeviceRequestFlag(dev, DEV_RQ_WRITE_ROUTED_PARAMS, DEV_RQ_MODE_INTERNAL);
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
