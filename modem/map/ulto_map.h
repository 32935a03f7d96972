// The ulto map: the maps of all modems of one installation in one store, each with its
// radio channel and checksum. Kept in "ulto_map.bin", set up from "ulto_map.ini" and
// exchanged with other modems as item buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Math/vector3.h"

constexpr uint32_t ULTO_MAP_SIGNATURE = 0x5D9107A6;
constexpr size_t ULTO_MAP_HEADER_SIZE = 137;
constexpr uint16_t ULTO_ITEM_BEACON = 3;
constexpr uint16_t ULTO_ITEM_SUBMAP = 4;
constexpr uint16_t ULTO_BEACON_ITEM_SIZE = 27;  // without its CRC
constexpr uint8_t ULTO_SUBMAP_MEMBERS = 4;
constexpr uint16_t ULTO_SERVICE_ZONE_POINTS = 255;
constexpr uint8_t ULTO_ITEM_MAX_POINTS = 64;
constexpr uint16_t ULTO_MAX_SUBMAPS = 1000;
constexpr uint16_t ULTO_MAX_MAPS = 255;
constexpr uint8_t ULTO_NO_MAP = 255;

struct SM_SubmapBeacon {
  uint8_t address = 0;
  int32_t height_mm = 0;  // the member's plane-local z
};

struct SM_ServiceZonePoint {
  int32_t x_mm = 0;
  int32_t y_mm = 0;
  int32_t z_mm = 0;
  uint8_t partIndex = 0;
};

class Device;
class Submap;

struct UltoMapBeacon {
  uint8_t address = 0;
  uint8_t map_id = ULTO_NO_MAP;
  int32_t x_mm = 0, y_mm = 0, z_mm = 0;
  int32_t nimbet_height = 0;
  bool nimbet_mode = false;
  uint8_t us_tx_freq_high = 121;
  uint8_t us_tx_periods = 20;
  uint8_t tx_tdma_sequence_size = 1;
  uint8_t tx_tdma_sequence_pos = 1;
  uint8_t tx_jitter_and_pattern = 0;
  bool manually_located = false;
  uint8_t map_item[128] = {};
  uint32_t map_item_size = 0;
  uint16_t checksum = 0;

  void prepare_map_item();
  void getFromDevice(const Device& dev);
};

struct UltoMapSubmap {
  uint8_t id = 0;
  uint8_t map_id = 0;
  uint8_t radio_channr = 0;
  SM_SubmapBeacon beacons[ULTO_SUBMAP_MEMBERS];
  uint8_t beacons_num = 0;
  uint8_t starting_beacons[4] = {0, 0, 0, 0};
  bool beacons_on_top = true;
  bool submap_mirrored = false;
  int16_t serviceZoneThicknessCm = 1000;
  uint16_t rotation_x100deg = 0;
  float plane_ex = 0.0f, plane_ey = 0.0f, plane_ez = 0.0f;
  int16_t qw = 10000, qx = 0, qy = 0, qz = 0;  // no plane given: the identity
  SM_ServiceZonePoint service_zone[ULTO_SERVICE_ZONE_POINTS];
  uint8_t service_zone_num_points = 0;
  uint8_t helperBeaconAddress = 0;
  uint8_t maxHelperDistanceDeviation_cm = 100;
  uint8_t maxDistance_m = 30;
  int32_t defaultNimbetsHeight_mm = 0;
  bool measure_temperature = false;
  bool use_submap_temperature = false;
  uint8_t measure_temperature_interval_min = 5;
  uint8_t use_temperature_submap = 0;
  uint8_t map_item[2048] = {};
  uint32_t map_item_size = 0;
  uint16_t checksum = 0;

  void prepare_map_item_2dsz();
  void getFromSubmap(Submap& sm);
  uint8_t getControllWord() const;
  uint8_t getControlWord2() const;
  float getAngleXY() const { return rotation_x100deg / 100.0f; }
  Vector3int getBasePoint() const;
  bool hasMember(uint8_t address) const;
};

struct UltoMapMap {
  uint8_t map_id = 0;
  uint8_t radio_channr = 0;
  uint16_t checksum = 0;
};

// A list that owns its records, kept sorted by key (insertion order among equal keys).
template <typename T>
class UltoMapList {
 public:
  explicit UltoMapList(uint16_t limit) : limit_(limit) {}
  virtual ~UltoMapList() { clear(); }
  UltoMapList(const UltoMapList&) = delete;
  UltoMapList& operator=(const UltoMapList&) = delete;

  uint16_t count() const { return static_cast<uint16_t>(items_.size()); }
  T* get(uint16_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  void clear();
  void remove(T* record);  // deletes it
  void swap(UltoMapList& other) { items_.swap(other.items_); }

 protected:
  // False (record not stored, still the caller's) when the list is full.
  bool addSorted(T* record, uint8_t key(const T&));
  std::vector<T*> items_;
  uint16_t limit_;
};

class UltoMapBeacons : public UltoMapList<UltoMapBeacon> {
 public:
  UltoMapBeacons() : UltoMapList(256) {}
  // A record with an address already present takes its place; the old one is deleted.
  bool add(UltoMapBeacon* b);
  UltoMapBeacon* find(uint8_t address) const;
};

class UltoMapSubmaps : public UltoMapList<UltoMapSubmap> {
 public:
  UltoMapSubmaps() : UltoMapList(ULTO_MAX_SUBMAPS) {}
  bool add(UltoMapSubmap* s);
  UltoMapSubmap* find(uint8_t id) const;
};

class UltoMapMaps : public UltoMapList<UltoMapMap> {
 public:
  UltoMapMaps() : UltoMapList(ULTO_MAX_MAPS) {}
  bool add(UltoMapMap* m);
  UltoMapMap* find(uint8_t mapId) const;
  UltoMapMap* getMap(uint16_t index) const { return get(index); }
};

// The record of that key in list, or a new one with it added; null when the list
// refuses it (full).
template <typename List, typename T>
T* ulto_find_or_add(List& list, uint8_t key, uint8_t T::*keyField) {
  if (T* found = list.find(key)) return found;
  T* r = new T;
  r->*keyField = key;
  if (list.add(r)) return r;
  delete r;
  return nullptr;
}

// What a save that writes only a change did.
enum class UltoSaveResult { Written, Unchanged, Failed };

class UltoMap {
 public:
  UltoMap();
  ~UltoMap();
  UltoMap(const UltoMap&) = delete;
  UltoMap& operator=(const UltoMap&) = delete;

  bool load_ultomap_file();
  bool save_ultomap_file();
  bool save_ultomap_file_ifdiff() { return saveIfDiff() == UltoSaveResult::Written; }
  UltoSaveResult saveIfDiff();
  void passed_100ms();

  void processUltoMapFile(const uint8_t* buf, uint32_t size);
  bool processUltoMapFile_1map(const uint8_t* buf, uint32_t size);
  void removeMapItems(uint8_t mapId);
  void clearLists();
  // Takes the three lists of another store (the other gets these).
  void swapLists(UltoMap& other);

  void createUltoMapBuffer();
  void clearUltoMapBuffer();
  uint32_t createModemMapBuffer(uint8_t** buf, uint8_t mapId);
  void copy_map_to_ultomap();
  void switch_to_map_radio_channel();

  uint16_t getSubmapsCount(uint8_t mapId) const;
  uint16_t getBeaconsCount(uint8_t mapId) const;
  UltoMapSubmap* getSubmapOfMap(uint8_t mapId, uint16_t index) const;
  UltoMapBeacon* getBeaconOfMap(uint8_t mapId, uint16_t index) const;

  void setFrozen(bool v);
  bool isFrozen() const { return fIsFrozen; }

  bool fIsFrozen = false;
  UltoMapBeacons beaconsList;
  UltoMapSubmaps submapsList;
  UltoMapMaps mapsList;
  double saveTime = 0.0;  // monotonic seconds of the pending save, 0 = none
  UltoMapBeacon modemBeacon;
  UltoMapSubmap modemSubmap;
  uint8_t* ultoMapBuffer = nullptr;
  uint32_t ultoMapBufferSize = 0;

 private:
  void processMain(const uint8_t* buf, uint32_t size);
  void processSubmapItem(const uint8_t* item, uint16_t size);
  std::vector<uint8_t> fileImage();
  void scheduleSave(double delaySec);
};

extern UltoMap ultoMap;

// Reads "ulto_map.ini" into ultoMap, replacing its lists, and rebuilds the buffer. A
// missing file leaves the store as it was.
void ultomap_init();
// The ini grammar over a text already read; fills store (its lists were empty).
void ultomap_parse_ini(const char* text, size_t size, UltoMap& store);
// Brings this modem's map of the store in line with the live map.
void ultoMapSync();

// "/home/pi/orbinode/ulto_map.bin" through the platform path seam.
const char* ulto_map_file_path();

// A submap of the ulto map as the map file needs it.
struct UltoMapSubmapView {
  uint8_t id = 0;
  uint8_t controlWord = 0;
  uint8_t controlWord2 = 0;
  float angleXY = 0.0f;  // degrees
  Vector3int basePoint;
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
  int32_t beaconHeightMm[4] = {0, 0, 0, 0};
};

struct UltoMapBeaconView {
  uint8_t address = 0;
  Vector3int pos;
  int32_t nimbetHeightMm = 0;
  bool manuallyLocated = false;
};

// The records of one map, by index in the store's order.
uint16_t ulto_map_submaps_count(uint8_t mapId);
bool ulto_map_submap(uint8_t mapId, uint16_t index, UltoMapSubmapView* out);
uint16_t ulto_map_beacons_count(uint8_t mapId);
bool ulto_map_beacon(uint8_t mapId, uint16_t index, UltoMapBeaconView* out);
