// The router: the single object that owns the radio network's device table and the
// positioning map, decides cycle by cycle who transmits ultrasound and who listens, and
// runs the per-pass services of the device table (liveness check, delayed saves).
#pragma once

#include <cstdint>

#include "Device/device.h"
#include "Device/devices_list.h"
#include "map/map.h"
#include "protocols/stream_imu_record.h"
#include "router/address_mask.h"
#include "router/request_monitor.h"  // the request layer

class MobileDevice;

struct AxisConnection {
  uint8_t axis_zero_adr = 0;
  uint8_t axis_x_adr = 0;
  uint8_t axis_y_positive_adr = 0;
};

struct tdevices_us_range_simple {
  uint8_t rx_adr = 0;
  uint8_t tx_adr = 0;
  uint32_t range_mm = 0;
};

enum CalcPositionTimingMode : uint32_t { calcPosAfterDistancesAppeared = 0, calcPosAfterNextTimeReset = 1 };

struct TimeResetSubmapsList {
  uint8_t submaps[20] = {};
  uint8_t num = 0;
};

enum MeasurementRequestState : uint32_t { mrqNone = 0, mrqRequestReceived = 1, mrqRequestInProcess = 2 };

enum MeasurementDistancesMode : uint32_t { mdmNormal = 0, mdmManual = 1 };

struct MeasurementDistancesContext {
  MeasurementDistancesMode mode = mdmNormal;
  uint8_t manual_address = 0;
  uint32_t manual_maxDistance_mm = 0;
  bool manual_isExecuted = false;
};

enum DeviceRemoveMode : uint32_t { removeFromNet = 0, removeFromUse = 1 };

// Control word bits written by the host.
constexpr uint32_t RCW_MULTI_FREQUENCY = 1u << 0;
constexpr uint32_t RCW_MOVE_FILTER_OFF = 1u << 1;
constexpr uint32_t RCW_OUTPUT_MODE_2 = 1u << 2;
constexpr uint32_t RCW_HIGH_RESOLUTION = 1u << 3;
constexpr uint32_t RCW_EXTRAPOLATION = 1u << 4;
constexpr uint32_t RCW_MIRROR = 1u << 5;
constexpr uint32_t RCW_OUTPUT_MODE_1 = 1u << 7;
constexpr uint32_t RCW_UPDATE_RATE_BOOST = 1u << 10;
constexpr uint32_t RCW_SERVICE_AREAS_OFF = 1u << 14;
constexpr uint32_t RCW_MAP_FROZEN = 1u << 15;
constexpr uint32_t RCW_ADDING_DEVICES_OFF = 1u << 19;

constexpr uint8_t IMU_DATA_CACHE_SLOTS = 6;
constexpr uint8_t LAST_US_RANGES_RING = 16;

class Router {
 public:
  Router();
  // Deletes the devices it created (both lists, each object once).
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // ---- device table (index 0 is the modem itself) ----
  Device* getDevice(uint8_t index) const { return devicesList.getByIndex(index); }
  Device* findDevice(uint8_t address) const { return devicesList.getByAdr(address); }
  uint8_t findDeviceId(uint8_t address) const;  // 255 when unknown or for address 255
  uint8_t getDevicesCount() const { return devicesList.getCount(); }
  uint8_t getNimbetsCount() const;
  uint8_t getActiveNimbetsCount() const;
  uint8_t getStationaryBeaconsCount() const;
  Device* anyDeviceActiveLost() const;

  // Creates a record for an unknown address (null when the address is not acceptable or
  // the list is full); a listed address is returned unchanged, a conflicting CPU id only
  // starts the duplicate-address state.
  Device* addDevice(uint8_t address, DeviceActivityMode mode, const uint8_t* idBytes);
  Device* findOrAddDevice(uint8_t address);
  // Puts the mobile record into old's list slot (false when old is not listed), empties
  // old's ranges, takes old's address out of the map, leaves the mobile without position
  // and hands it old's mobile data. The caller deletes old.
  bool replaceDeviceToMobile(Device* old, MobileDevice* mobile);
  // Puts the restored record into old's list slot (false when old is not listed).
  bool replaceDeviceToRestored(Device* old, Device* restored);
  // Removal from the net takes the device out of the list (a stationary one is kept in
  // devicesRemovedList); removal from use only marks it lost.
  void removeDevice(uint8_t address, DeviceRemoveMode mode);
  void removeDeviceDelayed(uint8_t address, uint8_t delaySec);
  void removeNotAcceptableDevices();
  // Removes every device but the modem from the net, then disables every address.
  void removeAllDevices();
  void replaceSubmapDevice(uint8_t fromAddress, uint8_t toAddress);
  void removeSubmapFromRemovedDevices(uint8_t submapId, uint8_t exceptAddress);
  // The one way a Device the router created is freed: it also leaves devicesRemovedList
  // and every router field that points at it.
  void deleteDevice(Device* dev);

  // ---- flags over all devices ----
  void setAllDevicesTelemetryNeeded();
  void clearAllDevicesTempFlag();
  void markNimbetsSubmapChanged(bool v);
  void clearMobileFiltersAll();
  void setDistanceFilterSize(uint8_t n);

  // ---- control word and modes ----
  uint32_t getControlWord() const { return controlWord; }
  void setControlWord(uint32_t word) { controlWord = word; }
  void setControlWordFlag(uint32_t mask, bool v);
  void setTestMode(uint8_t mode) { testModes = mode; }
  bool isMobileMoveFilterDisabled() const { return controlWord & RCW_MOVE_FILTER_OFF; }
  bool isExtrapolationEnabled() const { return controlWord & RCW_EXTRAPOLATION; }
  bool isMirrorMode() const { return controlWord & RCW_MIRROR; }
  bool isHighResolutionMode() const { return controlWord & RCW_HIGH_RESOLUTION; }
  bool isServiceAreasEnabled() const { return !(controlWord & RCW_SERVICE_AREAS_OFF); }
  bool isMapFrozenState() const { return controlWord & RCW_MAP_FROZEN; }
  bool isAddDevicesEnabled() const { return !(controlWord & RCW_ADDING_DEVICES_OFF); }
  bool is_MFNIA_EnabledFunc() const;
  // Map frozen by the host and every submap frozen.
  bool isWholeMapFrozen() const;
  // Router settings of the settings store (second control word).
  bool consolixWaitingApply() const;
  bool autoUploadNimbetsMapEnabled() const;
  uint8_t handoverMode() const;
  // Bit 4 of the test modes while bit 7 is set, else 255 (none).
  uint8_t getBatteryTestMode() const;
  bool anyBatteryTestMode() const { return testModes & 0x80; }
  bool isAcceptableAddress(uint8_t address) const;
  bool getWorkFlag(uint32_t mask) const { return workFlags & mask; }
  void setWorkFlag(uint32_t mask, bool v);
  void setConsolixSelectedAddress(uint8_t address) { consolixSelectedAddress = address; }
  // Stores the word; freezing the map enables every submap for tracking and schedules
  // the map broadcast and save, unfreezing reloads the frozen ranges.
  void setControlWordWithActions(uint32_t word);
  uint8_t getCoordinatesOutputMode() const;
  bool isFrozenAddDevicesDisabled() const;
  bool is_MFNIA_Active() const;
  bool isUpdateRateBoost() const;
  bool isFreeSlotDisabled() const;
  bool isFrozenCycleMode() const;
  bool isPowerSaveMode() const;
  bool isCycleFinished() const;
  bool isSkippedMeasurementCycle() const;
  bool resiliency_mode_active() const;
  bool totalEmissionModeActive() const;

  // ---- temporary unfreeze ----
  void unfreezeForTimeMs(uint32_t ms);
  void unfreezeAfterDeviceRequest(uint32_t ms);
  bool isTmpUnfrozen() const;
  bool isDistanceMeasurementLock();

  // ---- delayed saves and map checksum ----
  void mapSaveDelayMs(uint32_t ms);
  void mapSaveDelay1Sec() { mapSaveDelayMs(1000); }
  void mapSaveDelayStop() { saveMapDelayedTimeSec = 0.0; }
  void rangesSaveDelayStop() { saveRangesDelayedTimeSec = 0.0; }
  void rangesSaveDelay1Sec();
  void recalcMapChecksum();
  // Inverse system: when the timings and map data go out to the devices. Nothing while
  // the map is not wholly frozen and old firmware forbids sending an unfrozen map.
  void setSendTimeResetTimingsTime(uint32_t delayMs);
  void cancelMapUpload();
  void setMapUploading(uint8_t address);
  void clearAxisConnection() { beacons2Axes = AxisConnection(); }
  // Moves the whole map so that the zero beacon is the origin, the X beacon lies on +x
  // and the Y-positive beacon on +y.
  void shiftToAxis(const AxisConnection& axes);
  void mirrorAll();

  // ---- per-pass service (Router::service; router_service is the free function) ----
  void service();

  // ---- masks ----
  bool deviceMobileUseful(uint8_t address) const { return addressMaskGet(devMobileUsefulMask, address); }
  void setDeviceMobileUseful(uint8_t address, bool v) { addressMaskSet(devMobileUsefulMask, address, v); }
  void setAllDevicesMobileUseful(bool v) { addressMaskFill(devMobileUsefulMask, v); }
  // false clears the mask; true marks every listed device but the mobile beacons.
  void set_all_beacons_mobile_useful(bool v);
  void setTelemetryUpdated(uint8_t address, bool v) { addressMaskSet(devTelemetryUpdMask, address, v); }
  void setSubmapUpdated(uint8_t submapId, bool v) { addressMaskSet(submapUpdMask, submapId, v); }

  Map* getMap() { return &map; }

  // ---- cycle data kept for other modules ----
  uint8_t getCurUsTransmitter() const { return curUsTransmitterAddress; }
  CalcPositionTimingMode getCurUsTransmitTimingMode() const { return curUsTransmitTimingMode; }
  void saveTimeResetSubmaps() { prevTimeResetSubmaps = curTimeResetSubmaps; }
  void freeUnusefuleRanges();
  void setLastUsRange(uint8_t rx, uint8_t tx, uint32_t range_mm, bool txIsMobile);
  // A zeroed record to fill: a free slot, or the next slot overwritten when all are used.
  StreamIMUData* addImuDataCache();
  // Takes the first record from the slot after the last overwritten one (address 0 when
  // the cache is empty).
  StreamIMUData getImuDataCache();
  bool notEmptyImuDataCache() const;
  uint16_t DEPRECATED_getUpdateRate_deciHz() const;
  void afterWakeupCycle() {}

  // ---- ultrasound roles and beacon choice ----
  uint8_t selectNextUSTransmitter();
  void setNextUsTransmitterMarker(uint8_t address);
  void setCurUsTransmitter(uint8_t address);
  void reassignMultiFreqNIAPlanning();
  void addTimeResetSubmaps(uint8_t address, TimeResetSubmapsList* list);
  bool mapUpdate(uint8_t txAddress, const uint8_t* submapIds, uint8_t count, MapBuildMode mode);
  void mapUpdateAfterCycle(uint8_t txAddress, bool isCycleNow);
  void checkMapUpdateAfterCycle();
  void selectNextBeacons_nia(MobileDevice* mobile);
  // Marks the submap's awake beacons useful for the mobile; n beacons are chosen
  // already. Returns the new count (unchanged when the submap would bring it to 9).
  uint8_t setNextSubmapBeacons_nia(MobileDevice* mobile, uint8_t submapId, uint8_t n);
  uint8_t searchTrackingSubmaps(MobileDevice* mobile);
  uint8_t hardHandoverSimpleScan(MobileDevice* mobile, uint8_t n);
  uint8_t hardHandoverMaxSignal(MobileDevice* mobile, uint8_t n);
  void setNimbetSubmapNone(MobileDevice* mobile);
  void checkNimbetsApproaching();
  float getNimbetsApproachDistance(const Device* a, const Device* b, uint8_t mode) const;
  void updatePrevCycleNimbet(bool afterTimeReset);

  // ---- multi-device firmware update (router_fw_update.cpp) ----
  // Every device from index 1 on: status 1 (taking part) when active-visible and of the
  // product, else 0.
  void initFwUpdateActiveBeacons(uint8_t type, uint8_t usecase, uint8_t options);
  // A status round: taking-part devices go to status 1 (round 0: mask cleared, status 3);
  // each visible one of the product still lacking a block is asked for its mask (46).
  void initReadFwUpdateStatus(uint8_t type, uint8_t usecase, uint8_t options, uint8_t blocks, uint8_t iteration);
  // The blocks every visible taking-part device of the product holds; those holding all
  // blocks get status 2.
  uint32_t fwUpdateFinishedBlocks(uint8_t type, uint8_t usecase, uint8_t options, uint8_t blocks);
  // True once no active-visible device still has its status request raised.
  bool checkReadFwUpdateStatus() const;
  // A device's blocks mask as it reported it (function 119).
  void processFwUpdateStatus(uint8_t address, uint32_t mask);
  // The round is over: status requests still raised (devices gone lost) are dropped.
  void endReadFwUpdateStatus();

  // ---- fields ----
  DevicesList devicesList;
  double unfreezeEndTimeSec = 0.0;
  bool distanceMeasurementLock = false;
  Map map;  // submap 0 is added by initMap() once the router exists
  uint8_t nextUSTransmitterAddress = 255;
  AxisConnection beacons2Axes;
  double saveMapDelayedTimeSec = 0.0;
  double saveRangesDelayedTimeSec = 0.0;
  bool notFrozenSendMapDisabled = false;
  double delayedConfirmTimeSec = 0.0;
  Device* delayedConfirmDevice = nullptr;
  uint32_t devDisabledMask[ADDRESS_MASK_WORDS] = {};
  uint32_t devMobileUsefulMask[ADDRESS_MASK_WORDS] = {};
  uint32_t devTelemetryUpdMask[ADDRESS_MASK_WORDS] = {};
  uint32_t submapUpdMask[ADDRESS_MASK_WORDS] = {};
  uint8_t consolixSelectedAddress = 0;
  uint8_t rssiCheckAddress = 0;
  uint32_t controlWord = 0;
  uint32_t workFlags = 0;
  tdevices_us_range_simple router_last_us_ranges_pc[LAST_US_RANGES_RING] = {};
  tdevices_us_range_simple router_last_us_ranges_stream[LAST_US_RANGES_RING] = {};
  uint8_t router_last_us_ranges_iterator_pc = 0;
  uint8_t router_last_us_ranges_iterator_stream = 0;
  uint8_t curUsTransmitterAddress = 255;
  CalcPositionTimingMode curUsTransmitTimingMode = calcPosAfterDistancesAppeared;
  RequestMonitor requestMonitor;  // the request layer
  bool usAmplifierSelfCalibrationExecuted = false;
  uint8_t testModes = 0;
  TimeResetSubmapsList curTimeResetSubmaps;
  TimeResetSubmapsList prevTimeResetSubmaps;
  bool lastUsRangesUpdated = false;
  StreamIMUData* imuDataCache[IMU_DATA_CACHE_SLOTS] = {};
  uint8_t imuDataCachePos = 0;
  double sendTimeResetTimingsTimeSec = 0.0;
  double skipIncorrectMapMessageTimeSec = 0.0;
  double mapUploadLastTimeSec = 0.0;
  uint32_t owlsChecksum = 0;
  uint8_t prevTransmitterAddr = 255;
  uint8_t nimbetMapUploading = 0;
  uint8_t nimbetUltoMapUploading = 0;
  bool submapWasUpdated = false;
  uint8_t submapUpdateRequested = 255;
  MeasurementRequestState measurementRequestState = mrqNone;
  bool unfrozenTrack = true;
  bool totalEmissionLocked = false;
  DevicesList devicesRemovedList;
  uint8_t prevMapUploadAddress = 0;
  bool multiDevMapUpload = false;
  double tinyWakeLastTimeSec = 0.0;
  MeasurementDistancesContext measurementDistancesContext;
  uint8_t lastDuplicatedAddress = 0;
  uint8_t listDuplicatedCPUID[3] = {};

 private:
  void clearDeviceMasks();
  void removeFromNetNow(Device* dev);
  uint8_t addNearbySubmapBeacons(MobileDevice* mobile, uint8_t n);
  // Hook for the map: adds submap 0 once every router field is set, because the submap
  // constructor calls back into the router.
  void initMap();
};

extern Router router;

// ---- router base: free functions over the global router ----
void router_set_dev_active(Device* dev);
void router_dev_enter_sleep(Device* dev);
void router_refresh_device(uint8_t address, DeviceActivityMode mode, const uint8_t* idBytes);
bool get_device_enabled_flag(uint8_t address);
void set_device_enabled_flag(uint8_t address);
void set_device_disabled_flag(uint8_t address);
// Word wordIndex (0..7) of the disabled-devices mask as 4 bytes little-endian; other
// indexes do nothing.
void get_device_enabled_mask(uint8_t wordIndex, uint8_t* buf);
void set_device_enabled_mask(uint8_t wordIndex, const uint8_t* buf);
// Starts the one-second device check clock again from now.
void restartDevicesCheckTime();
// Runs the one-second device check when more than 1 s has passed since the last one.
void devicesCheckIfNeeded();
// The per-pass service: device check, due saves, the request monitor.
void router_service();
// Clears the router base's module state (check clock, cached answers, alive check).
void router_base_init();

// ---- ultrasound roles ----
bool us_transmitter_device(uint8_t address);
bool us_transmitter_device_exist();  // cached for 1 s
bool not_sleeping_device_exist();    // some device from index 1 on is awake; cached for 1 s
// Role of a receiver in the range read of txAddress: 0 does not listen, 1 useful for the
// mobile, 2 alive check (3 both), 4 oscilloscope receiver, 8 map building.
uint8_t device_should_receive_ultrasound(Device* dev, bool txIsMobile, uint8_t txAddress);
void SetNextUltrasoundReceiverAliveCheck();
bool isCurrentDeviceAliveCheck(uint8_t address);
uint8_t getCurrentDeviceAliveCheck();
// How far a mobile may have moved since its last fix: (maxSpeed + 2000) mm/s times the
// seconds passed, in mm, clamped to 0xFFFFFFFF.
uint32_t handoverRadiusMm(const MobileDevice* mobile);
// Clears the roles module's state (alive-check beacon, cached transmitter answer).
void router_roles_init();
