// Work state shared by every submap build: the scorer of the build in progress and the
// base beacon it placed. Valid only during one submap update.
#pragma once

#include <cstdint>

#include "map/submap_types.h"

class Device;
class Submap;

// Worst-possible score: no residual could be computed.
constexpr float SUBMAP_SCORE_NONE = 100500.0f;
constexpr float SUBMAP_SCORE_START = 100500000.0f;

class SubmapTempCalculator {
 public:
  void startCase(const Submap* submap);
  void resetMaxR() { max_r_tmp = 0.0f; }
  void setMaxRIfMore(float r) {
    if (r > max_r_tmp) max_r_tmp = r;
  }
  void saveFirst4Case(tdevices_trilaterated res) { curMapCases[0].first_trilat = res; }
  // Adds the squared residuals of the ranges from the base to the placed members (m^2).
  void addDR(Submap* submap, Device* base);
  // RMS of the residuals in metres, SUBMAP_SCORE_NONE without any.
  float getDRFinal() const;
  void saveResCase(const Submap* submap);

  tmap_case curMapCases[1];
  SubmapBeaconsList frozenBeacons;  // members shared with frozen submaps
  float map_dr_cur = 0.0f;
  uint16_t map_dr_n_cur = 0;
  float max_r_tmp = 0.0f;  // mm: the largest range met by the last build or positioning
  uint8_t indMixSize = 0;
};

extern SubmapTempCalculator submapCalc;
// The base beacon of the build in progress; null at the start of every pass.
extern Device* centralBeaconBuilt;

// Angle (degrees) opposite r_opposite in the triangle of sides r1, r2, r_opposite.
float calc_triangle_angle(float r1, float r2, float r_opposite);
bool angle_same_line(float ang);
bool angles_stable(float ang12, float ang23, float ang13);
