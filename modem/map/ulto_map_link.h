// What other modules ask of the ulto (multi-modem) map store before it is built.
#pragma once

#include <cstdint>

#include "Math/vector3.h"

// This modem's map id in the ulto map; 255 = none.
uint8_t get_map_id_in_ulto_map();
// Takes a new map id; with restart the program restarts to load the matching map.
void set_map_id_in_ulto_map(uint8_t id, bool restart);
// Brings the ulto map in line with the live map after it was saved.
void ultoMapSync();

// A submap of the ulto map as the map file needs it, read through the store's getters.
struct UltoMapSubmapView {
  uint8_t id = 0;
  uint8_t controlWord = 0;   // getControllWord
  uint8_t controlWord2 = 0;  // getControlWord2
  float angleXY = 0.0f;      // getAngleXY, degrees
  Vector3int basePoint;      // getBasePoint
  uint8_t startingBeacons[4] = {0, 0, 0, 0};
  uint8_t maxDistance_m = 30;
  uint8_t serviceZoneNumPoints = 0;
  int32_t serviceZoneXmm[8] = {};  // the first 8 points
  int32_t serviceZoneYmm[8] = {};
  int16_t serviceZoneThicknessCm = 1000;
  int16_t q[4] = {10000, 0, 0, 0};  // w, x, y, z, x 10000
  int32_t defaultNimbetsHeight_mm = 0;
  uint8_t helperBeaconAddress = 0;
  uint8_t maxHelperDistanceDeviation_cm = 100;
  uint8_t measureTemperatureIntervalMin = 5;
  uint8_t useTemperatureSubmap = 0;
  uint8_t beaconsNum = 0;
  uint8_t beaconAddress[4] = {0, 0, 0, 0};
  int32_t beaconHeightMm[4] = {0, 0, 0, 0};  // plane-local z
};

struct UltoMapBeaconView {
  uint8_t address = 0;
  Vector3int pos;
  int32_t nimbetHeightMm = 0;
  bool manuallyLocated = false;
};

// The records of one map of the ulto map, by index in the store's order.
uint16_t ulto_map_submaps_count(uint8_t mapId);
bool ulto_map_submap(uint8_t mapId, uint16_t index, UltoMapSubmapView* out);
uint16_t ulto_map_beacons_count(uint8_t mapId);
bool ulto_map_beacon(uint8_t mapId, uint16_t index, UltoMapBeaconView* out);

// The ulto map settings file was just replaced by the host: read the ulto map again
// from it and save the store a second later.
void ulto_map_settings_file_changed();
