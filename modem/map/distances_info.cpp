#include "map/distances_info.h"

#include "protocols/mb_master_answers.h"
#include "router/router.h"

namespace {

// Full trust is reached at this quality; stronger signals add nothing, so the trust
// stays within what a trust percentage byte can carry (bit 7 means "no position").
constexpr float kQualityForFullTrust = 2000.0f;

uint16_t readQuality(const uint8_t* p, uint8_t qsize) {
  if (qsize == 2) return static_cast<uint16_t>(p[0] | (p[1] << 8));
  return static_cast<uint16_t>(p[0] * 16u);
}

}  // namespace

void DistancesToBeaconsInfo::clear() {
  numBeacons = 0;
  txAddress = 0;
}

void DistancesToBeaconsInfo::addData(uint8_t tx, uint8_t rx, uint32_t range_mm, const uint8_t* buf, uint8_t qsize) {
  if (!buf || (qsize != 1 && qsize != 2)) return;
  if (tx != txAddress) clear();
  txAddress = tx;
  if (numBeacons >= DISTANCES_INFO_MAX_RX) return;
  Device* transmitter = router.findDevice(tx);
  DistancesAltInfo& e = beacons[numBeacons++];
  e.rxAddress = rx;
  e.distance[0].range_mm = range_mm;
  e.distance[0].quality = readQuality(buf, qsize);
  const uint8_t alt1 = qsize;
  const uint8_t alt2 = static_cast<uint8_t>(2 * qsize + 2);
  e.distance[1].range_mm = mb_master_getReceivedRange(buf + alt1, transmitter);
  e.distance[1].quality = readQuality(buf + alt1 + 2, qsize);
  e.distance[2].range_mm = mb_master_getReceivedRange(buf + alt2, transmitter);
  e.distance[2].quality = readQuality(buf + alt2 + 2, qsize);
  uint16_t best = 0;
  for (const DistanceInfo& d : e.distance) best = d.quality > best ? d.quality : best;
  const float trust = best / kQualityForFullTrust;
  e.trustCoef = trust > 1.0f ? 1.0f : trust;
}

DistanceTrustInfo DistancesToBeaconsInfo::getTrustInfo(uint8_t rx) const {
  DistanceTrustInfo info;
  info.altExist = true;
  if (rx == 255) return info;
  for (uint8_t i = 0; i < numBeacons && i < DISTANCES_INFO_MAX_RX; i++) {
    const DistancesAltInfo& e = beacons[i];
    if (e.rxAddress != rx || e.distance[0].range_mm == 0) continue;
    info.trustCoef = e.trustCoef;
    info.altExist = e.distance[1].quality != 0 || e.distance[2].quality != 0;
    return info;
  }
  return info;
}
