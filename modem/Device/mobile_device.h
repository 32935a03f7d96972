// The record of a mobile beacon or robot: a Device plus everything the modem keeps to
// track a moving device: per-beacon distance smoothing, the position filter (restart,
// speed estimate, speed limit, sliding-window average), the beacon-pair geometry, the
// zone-alarm timer, the spot-filter buffer used after a hard handover, the submap search
// state and the host's list of submaps in which the device must not be served.
#pragma once

#include <cstdint>
#include <memory>

#include "Device/device.h"
#include "Math/vector3.h"

constexpr uint8_t MOBILE_MAX_DISTANCE_FILTERS = 6;
constexpr uint8_t MOBILE_WINDOW_MAX = 16;            // position window and spot buffer
constexpr int32_t MOBILE_WINDOW_EMPTY_X = 100500000;  // x of an empty window entry
constexpr uint16_t MOBILE_DEFAULT_MAX_SPEED = 5000;   // mm/s
constexpr uint8_t MOBILE_STEPS_SETTLED = 200;
constexpr uint8_t MOBILE_NO_SERVICE_WORDS_MAX = 7;
constexpr uint8_t MOBILE_NO_SERVICE_BUF_SIZE = 1 + 4 * MOBILE_NO_SERVICE_WORDS_MAX;
constexpr uint8_t MOBILE_FLAG_HARD_HANDOVER = 0x01;
constexpr uint8_t MOBILE_FILTER_SPEED_LIMIT = 0x01;  // filterMobilePos flag bit 0

struct tmobile_routed_device_rw_data {
  uint8_t r_telemetry_arr[36];
  uint8_t r_telemetry2_arr[32];
};

struct NimbetBufferedPosition {
  uint32_t timestamp = 0;
  int32_t x_mm = 0;
  int32_t y_mm = 0;
  int32_t z_mm = 0;
  uint8_t quality = MAP_TRUST_NO_POSITION;  // trust byte, bit 7 = no position
};

struct PosFilter {
  double timestamp_sec = 0.0;  // 0 = never started
  Vector3f speed;              // mm per ms
  Vector3int prevPos;          // mm
  std::unique_ptr<Vector3int[]> slidingWindow;
  uint32_t slidingWindowERAMAddress = 0;
  uint8_t slidingWindowSize = 0;
  uint8_t slidingWindowPos = 0;
  float slidingWindowSigma = 0.0f;  // mm
};

struct DeviceDistanceFilter {
  uint8_t address = 0;
  uint16_t filteredDistance = 0;  // mm
  double lastUpdateTimeSec = 0.0;
};

struct DistancesFilter {
  std::unique_ptr<DeviceDistanceFilter[]> beacons;
  uint8_t numBeacons = 0;
  uint8_t numDistances = 0;  // filter length N; 0 = off
};

enum SubmapSearchMode : uint8_t { ssmNone = 0, ssmNearby = 1, ssmAnywhere = 2 };

class MobileDevice : public Device {
 public:
  explicit MobileDevice(uint8_t number = 0);
  // A copy of an existing record (the mobile replacement): ranges and all Device fields.
  explicit MobileDevice(const Device& other);
  MobileDevice(const MobileDevice&) = delete;
  MobileDevice& operator=(const MobileDevice&) = delete;
  ~MobileDevice() override = default;

  uint32_t get3dRange(Device* other, uint8_t options) override;
  void copyOnMobileReplace(Device* newRecord) override;

  // ---- distance filter ----
  void addDistanceToFilter(uint8_t beaconAddress, uint32_t distance_mm);
  void setDistanceFilterSize(uint8_t n);
  bool distanceFilterActive() const;
  uint32_t getFilteredDistance(Device* beacon);
  const DeviceDistanceFilter* findDistanceFilter(uint8_t address) const;

  // ---- position filter ----
  // out = previous position + speed x elapsed; returns the elapsed whole milliseconds.
  uint32_t predictMobilePos(Vector3f* out) const;
  // Returns false when the fix was rejected by the speed limit (device left position-less).
  bool filterMobilePos(uint8_t filterFlags);
  void slidingWindowFilter(uint8_t winSize);
  void clearSlidingWindow();
  void deleteSlidingWindow();
  bool filterByPair(uint8_t filterFlags);
  void setMaximumSpeed(uint16_t speed) { maxSpeed = speed; }
  void resetLastUpdateTime();
  uint16_t getUpdateFrequency_deciHz() const { return updateFrequency_deciHz; }
  float getSelfCourseAngle() const;

  // ---- zones ----
  bool checkZoneAlarm(bool alarmPosNow, uint32_t timeout_ms);
  // Runs the geofencing test for the current position through the zone-alarm timer and
  // stores the zone (255 = none) in geofencingZoneIndex.
  void updateGeofencingZone();

  // ---- spot filter ----
  void updateSpotFilteringState(bool reset);
  bool spotFilteringFiltered() const;
  void setFilteredPos(uint32_t timestamp, int32_t x_mm, int32_t y_mm, int32_t z_mm, uint8_t quality);
  void setWasHardHandoverFlag(bool v);
  bool getWasHardHandover() const { return nimbetFlags & MOBILE_FLAG_HARD_HANDOVER; }

  // ---- submap search ----
  uint8_t firstNearbySubmap();
  uint8_t nextNearbySubmap();
  void switchToSubmapSearch(SubmapSearchMode mode);

  // ---- no-service submaps ----
  // buf: [word count][words little-endian]; bufSize bytes are readable. False (nothing
  // changed) when the count names more words than the buffer holds.
  bool processNoServiceSubmaps(const uint8_t* buf, uint8_t bufSize);
  // Writes [count][words]; returns the bytes written (at most MOBILE_NO_SERVICE_BUF_SIZE).
  uint8_t getNoServiceSubmaps(uint8_t* buf) const;
  bool isServiceSubmap(uint8_t submapId) const;

  tmobile_routed_device_rw_data* getMobileDataBuf();

  // Fields, in the order the rest of the program knows them.
  std::unique_ptr<tmobile_routed_device_rw_data> mobileDataBuf;
  std::unique_ptr<uint32_t[]> noServiceSubmaps;
  double lastUpdateTimeSec = 0.0;
  uint8_t currentSubmapId = 255;
  uint8_t handoverSubmapId = 255;
  uint8_t lastSubmapId = 255;
  uint8_t submapSearchId = 255;
  uint8_t nearbySubmapScanIterator = 0;
  SubmapSearchMode submapSearchMode = ssmNone;
  uint8_t scanSubmapsIndex = 0;
  uint8_t submapSearchFirstDevice = 0;
  double zoneAlarmTimeSec = 0.0;
  double externalUpdateTimeSec = 0.0;
  uint16_t updateFrequency_deciHz = 0;
  uint16_t maxSpeed = MOBILE_DEFAULT_MAX_SPEED;
  uint32_t posTimeStamp = 0;
  uint8_t stepsAfterGoodPosition = MOBILE_STEPS_SETTLED;
  NimbetBufferedPosition prevPosition;
  NimbetBufferedPosition hard_handover_buffer_tmp[MOBILE_WINDOW_MAX];
  NimbetBufferedPosition hard_handover_buffer[MOBILE_WINDOW_MAX];
  uint8_t hard_handover_buf_pos = 255;
  uint8_t nimbetFlags = 0;
  PosFilter posFilter;
  DistancesFilter distFilter;
  bool speedReceived = false;
  int16_t speedX_mms = 0;
  int16_t speedY_mms = 0;
  int16_t speedZ_mms = 0;

 private:
  void initMobileDevice();
  DeviceDistanceFilter* findFilter(uint8_t address);
  DeviceDistanceFilter* newFilterSlot();
  bool pairFilter(bool inverse);
};

// The record as a mobile record, or null when it is a plain Device.
inline MobileDevice* asMobileDevice(Device* dev) { return dynamic_cast<MobileDevice*>(dev); }

// Replaces a listed record by a MobileDevice copy of it (Router::replaceDeviceToMobile)
// and deletes the old object. Returns the new record, or null (old kept) when old is not
// in the device list.
MobileDevice* mobileDeviceReplace(Device* old);
