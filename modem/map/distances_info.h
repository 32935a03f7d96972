// The distances from the current ultrasound transmitter to its receivers, each with two
// alternative ranges and the signal qualities of all three. Range results fill one
// record per ultrasound frequency; positioning weights every distance by its trust.
#pragma once

#include <cstdint>

constexpr uint8_t DISTANCES_INFO_MAX_RX = 9;
constexpr uint8_t DISTANCES_INFO_RECORDS = 9;  // one per ultrasound frequency id

struct DistanceInfo {
  uint32_t range_mm = 0;
  uint16_t quality = 0;
};

struct DistancesAltInfo {
  DistanceInfo distance[3];  // the measured range and two alternatives
  uint8_t rxAddress = 0;
  float trustCoef = 0.0f;
};

struct DistanceTrustInfo {
  float trustCoef = 0.0f;
  bool altExist = false;
};

// Bytes that one receiver's qualities and alternatives occupy after the measured range:
// [quality][alt range 1, u16][quality 1][alt range 2, u16][quality 2].
constexpr uint8_t distancesAltRecordSize(uint8_t qsize) { return static_cast<uint8_t>(3 * qsize + 4); }

class DistancesToBeaconsInfo {
 public:
  void clear();
  // One receiver of a range result. buf holds distancesAltRecordSize(qsize) bytes;
  // qsize is 1 (a byte quality, x16) or 2 (a 16-bit quality). Other sizes are refused.
  void addData(uint8_t tx, uint8_t rx, uint32_t range_mm, const uint8_t* buf, uint8_t qsize);
  DistanceTrustInfo getTrustInfo(uint8_t rx) const;

  DistancesAltInfo beacons[DISTANCES_INFO_MAX_RX];
  uint8_t numBeacons = 0;
  uint8_t txAddress = 0;
};
