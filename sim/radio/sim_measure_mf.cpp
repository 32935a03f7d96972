// Simulated beacons in a multi-frequency cycle: every mobile of the list (and in total
// emission every awake mobile) emits on its own frequency and answers the time reset in
// the transmitter slot of its place; every receiver answers with one item per
// frequency, in the order the modem reads them (protocols/mf_range_items.h), five in
// the 58-byte function 83 and the rest in function 84.
#include <algorithm>
#include <bitset>

#include "protocols/mf_range_items.h"
#include "router/us_cycle.h"
#include "sim/radio/sim_measure.h"

namespace qxsim {
namespace {

constexpr uint8_t kRangeResult = 83, kRangeResultMore = 84;
constexpr uint8_t kListFixed = 4;  // slot, mask and search mask
constexpr uint8_t kMaskAt = 2, kAddressesAt = 3;
constexpr uint8_t kItemQuality = 125;
constexpr double kMoreGapSec = 0.0005;  // function 84 right after 83, within the slot

struct Emitter {
  uint8_t address;
  uint8_t packedId;
};

void putItem(Bytes& p, uint16_t raw) {
  p.push_back(static_cast<uint8_t>(raw & 0xFF));
  p.push_back(static_cast<uint8_t>(raw >> 8));
  p.push_back(kItemQuality);
  p.insert(p.end(), MF_RANGE_ITEM_LEN - 3, 0);  // no second or third candidate
}

}  // namespace

bool simDecodeMultiFrequencyList(const uint8_t* list, uint8_t L, SimTimeReset* q) {
  if (!list || L < kListFixed) return false;
  const uint8_t F = static_cast<uint8_t>(L - kListFixed);
  if (std::bitset<8>(list[kMaskAt]).count() != F) return false;
  q->txSlotX10us = static_cast<uint16_t>(list[0] | list[1] << 8);
  q->freqMask = list[kMaskAt];
  q->transmitters.assign(list + kAddressesAt, list + kAddressesAt + F);
  q->searchMask = list[kAddressesAt + F];
  return true;
}

void SimMeasureWorld::setMobileFrequency(uint8_t address, uint16_t hz) {
  if (hz == 0) {
    mobileFreq_.erase(address);
    return;
  }
  mobileFreq_[address] = packFilterId(getUltrasoundFilterId(hz));
}

std::vector<SimPlannedAnswer> SimMeasureWorld::answersToMultiFrequency(
    const SimTimeReset& q, double tTR, const std::function<double(size_t)>& answerAirSec) {
  std::vector<SimPlannedAnswer> out;
  uint8_t ids[MF_PACKED_IDS];
  const uint8_t nIds = mfRangeItemOrder(q.freqMask, ids);
  // Listed transmitters first in list order, then the other mobiles of total emission.
  std::vector<Emitter> emitters;
  for (size_t j = 0; j < q.transmitters.size() && j < nIds; ++j)
    if (q.transmitters[j] != 0) emitters.push_back({q.transmitters[j], ids[j]});
  if (q.totalEmission()) {
    for (const auto& e : mobileFreq_) {
      const bool listed = std::any_of(emitters.begin(), emitters.end(), [&](const Emitter& x) { return x.address == e.first; });
      if (!listed && e.second < MF_PACKED_IDS && (q.freqMask & (1u << e.second))) emitters.push_back({e.first, e.second});
    }
  }
  std::vector<Emitter> awake;
  for (const Emitter& e : emitters)
    if (placed(e.address) && !asleep_.count(e.address)) awake.push_back(e);
  for (size_t i = 0; i < awake.size(); ++i)
    out.push_back(timeResetAnswer(awake[i].address, tTR + txAnswerDelaySec + i * q.txSlotX10us * 10e-6));
  if (q.unfrozen()) return out;

  // Item k: total emission, the nearest mobile on the k-th frequency of the mask; else
  // the k-th transmitter the list names.
  std::vector<std::vector<uint8_t>> itemEmitters;
  if (q.totalEmission()) {
    for (uint8_t k = 0; k < nIds; ++k) {
      std::vector<uint8_t> on;
      for (const Emitter& e : awake)
        if (e.packedId == ids[k]) on.push_back(e.address);
      itemEmitters.push_back(on);
    }
  } else {
    for (const Emitter& e : emitters) itemEmitters.push_back({e.address});
  }
  const double air83 = answerAirSec(MF_RANGE_RESULT_LEN);
  for (size_t k = 0; k < q.receivers.size(); ++k) {
    const uint8_t rx = q.receivers[k];
    const bool emits = std::any_of(awake.begin(), awake.end(), [&](const Emitter& e) { return e.address == rx; });
    if (rx == 0 || emits || !placed(rx) || asleep_.count(rx)) continue;
    const double due = tTR + (q.waitX10us + k * q.slotX10us) * 10e-6 + air83;
    Bytes first{0};
    const Bytes t = telemetryAt(due);
    first.insert(first.end(), t.begin(), t.end());
    Bytes more;
    for (size_t i = 0; i < itemEmitters.size() && i < MF_RANGE_ITEMS_FIRST + MF_RANGE_ITEMS_MORE; ++i) {
      uint16_t raw = 0;
      double nearest = -1.0;
      for (uint8_t tx : itemEmitters[i]) {
        const double d = trueDistanceMm(tx, rx, tTR);
        if (d >= 0.0 && (nearest < 0.0 || d < nearest)) {
          nearest = d;
          raw = measureRaw(tx, rx, q.rangeM, tTR);
        }
      }
      putItem(i < MF_RANGE_ITEMS_FIRST ? first : more, raw);
    }
    first.resize(MF_RANGE_RESULT_LEN - 4, 0);  // sender, function and CRC around it
    out.push_back({due, simAnswerFrame(rx, kRangeResult, first)});
    if (!more.empty()) {
      const double dueMore = due + kMoreGapSec + answerAirSec(more.size() + 4);
      out.push_back({dueMore, simAnswerFrame(rx, kRangeResultMore, more)});
    }
  }
  return out;
}

}  // namespace qxsim
