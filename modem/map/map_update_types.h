// Records the map keeps beside its submaps for tracked mobile beacons: the two best
// per-submap positions of up to two mobiles for the host, and the handover candidates
// of one update.
#pragma once

#include <cstdint>

#include "Math/vector3.h"

constexpr uint8_t NIMBET_CASE_SLOTS = 2;
constexpr uint8_t NIMBET_CASES_PER_SLOT = 2;
constexpr uint8_t MAP_HANDOVER_CANDIDATES_MAX = 3;
constexpr uint8_t MAP_HOST_COORD_RECORD_SIZE = 22;

struct NimbetSubmapCase {
  Vector3int pos;            // global mm
  float submapDist = 0.0f;   // average measured distance to the submap's beacons
  uint8_t submapId = 255;
  bool caseOk = false;
};

struct NimbetSubmapCases {
  uint8_t deviceAddress = 0;  // 0 = free slot
  NimbetSubmapCase cases[NIMBET_CASES_PER_SLOT];
  uint8_t readoutCnt = 0;
};

// A submap whose service area held the mobile's previous position.
struct HandoverCandidate {
  uint8_t submapId = 255;
  Vector3int pos;
  float distB = 0.0f;  // blend weight
  bool posExist = false;
};

// Quality of a tracked mobile's fix in a submap: its trust (0..100) blended with how
// close the fix lies to the filter's prediction (100 within 50 mm, then falling as
// 1/distance); the more trusted the fix, the less the prediction counts.
float mapTrackingQuality(float usQuality, float deviationMm);
