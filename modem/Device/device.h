// The modem's record of one device of the radio network: a stationary beacon, a mobile
// beacon, a robot, another modem or the modem itself. The router creates every record
// with new; lists only hold pointers.
#pragma once

#include <cstdint>

#include "Device/device_kinds.h"
#include "Device/map_position.h"
#include "Device/ranges_container.h"

enum DeviceActivityMode : uint32_t { amActiveVisible = 0, amActiveLost = 1, amSleeping = 2 };

// deviceFlags32 bits that several modules test by value.
constexpr uint32_t DEV_FLAG_ANNOUNCE_BIT1 = 0x2;
constexpr uint32_t DEV_FLAG_MAP_MISMATCH_UPLOAD = 0x4;
constexpr uint32_t DEV_FLAG_POS_FIXED = 0x8;
constexpr uint32_t DEV_FLAG_WAITING_TR_ANSWER = 0x10;
constexpr uint32_t DEV_FLAG_TELEMETRY_NEEDED = 0x20;
constexpr uint32_t DEV_FLAG_CLEAR_MOVE_FILTER = 0x40;
constexpr uint32_t DEV_FLAG_SUBMAP_CHANGED = 0x80;
constexpr uint32_t DEV_FLAG_NOT_TRUSTED = 0x100;
constexpr uint32_t DEV_FLAG_VERSIONS_READ = 0x200;
constexpr uint32_t DEV_FLAG_ZONE_ALARM = 0x400;
constexpr uint32_t DEV_FLAG_RADIO_FAIL = 0x800;
constexpr uint32_t DEV_FLAG_REMOVED_KEPT = 0x1000;
constexpr uint32_t DEV_FLAG_MANUALLY_LOCATED = 0x4000;
constexpr uint32_t DEV_FLAG_FIXED_BEACON_MASK = 0x4008;
constexpr uint32_t DEV_FLAG_HOST_LIST_MARK = 0x10000;
constexpr uint32_t DEV_FLAG_TEMP_MARK = 0x20000;
constexpr uint32_t DEV_FLAG_MAP_UPLOAD_ENDED = 0x40000;
constexpr uint32_t DEV_FLAG_MAP_CHECKSUM_DIFFERS = 0x80000;
constexpr uint32_t DEV_FLAG_SENT_TO_SLEEP = 0x100000;
constexpr uint32_t DEV_FLAG_NIA_TRANSMITTER = 0x200000;
constexpr uint32_t DEV_FLAG_RTP_PARAMS_READ = 0x400000;
constexpr uint32_t DEV_FLAG_HOST_MAP_UPLOAD = 0x8000000;
constexpr uint32_t DEV_FLAG_SETTINGS_UNCONFIRMED = 0x10000000;
constexpr uint32_t DEV_FLAG_NO_SERVICE_SIZE_MASK = 0x07000000;
constexpr uint8_t DEV_FLAG_NO_SERVICE_SIZE_SHIFT = 24;

constexpr uint8_t DEVICE_ID_SIZE = 12;
constexpr uint8_t DEVICE_SUBMAPS_MAX = 4;
constexpr uint8_t DEVICE_TYPE_UNKNOWN = 255;

struct DeviceVersion {
  uint8_t major_version = 0;
  uint8_t minor_version = 0;
  uint8_t minor2_version = 0;
  uint8_t device_type = DEVICE_TYPE_UNKNOWN;
  uint8_t options = 0;
  uint8_t usecase = 0;
};

struct UsThresholdAmp {
  uint16_t usThreshold;
  uint16_t usAmp;
};

union BeaconTelemetryCase {
  UsThresholdAmp usThAmp;  // stationary beacon
  uint32_t nimbetTeleData;  // mobile beacon
};

struct BeaconShortTelemetry {
  uint32_t working_time_s = 0;
  uint8_t working_time_low = 0;
  uint8_t rssi = 0;
  uint8_t lqi = 0;
  uint8_t temperature = 0;
  uint16_t vcc_mv = 0;  // bit 14 low-power sleep, bit 15 deep sleep
  uint16_t v_3v3_mv = 0;
  BeaconTelemetryCase telCase = {{0, 0}};
  uint16_t usZero = 2048;
  uint8_t teleFlags = 0;
  uint8_t timeResetAnswerFlags = 3;
  uint32_t timeRTC_min = 0;
  uint8_t updFlags = 0;
  uint8_t rssi_to_modem = 0;
};

constexpr uint8_t DEVICE_REQUEST_IDS = 64;        // ids with a request bit
constexpr uint8_t DEVICE_REQUEST_MODE_IDS = 50;   // ids with a stored 2-bit mode

struct trouter2device_com {
  uint32_t rac_flags[2] = {0, 0};
  uint8_t exchange_rq_modes[13] = {};
  uint16_t mb_reserved_field_dev = 0;
};

struct tdevice_map_data {
  tdevice_map_data() = default;
  // A copy never shares the working record of a map update in progress.
  tdevice_map_data(const tdevice_map_data& o)
      : posGlobal(o.posGlobal), map_flags(o.map_flags), usb_transmit_needed(o.usb_transmit_needed),
        noPosCounter(o.noPosCounter) {}
  tdevice_map_data& operator=(const tdevice_map_data& o) {
    posGlobal = o.posGlobal;
    mapPosCases = nullptr;
    map_flags = o.map_flags;
    usb_transmit_needed = o.usb_transmit_needed;
    noPosCounter = o.noPosCounter;
    return *this;
  }

  tmap_position posGlobal;
  // Working position record of a map update in progress; never owned, never copied.
  tmap_position* mapPosCases = nullptr;
  uint8_t map_flags = 0;  // bit 0 calculated in the current submap, bit 1 updated
  bool usb_transmit_needed = false;
  uint8_t noPosCounter = 0;
};

// Sum of failed radio requests over all devices.
extern uint32_t totalDevicesRadioFails;

class Device {
 public:
  explicit Device(uint8_t number = 0);
  // Copies every field, the range table included. The working position record of a
  // map update belongs to the original and is not carried over.
  Device(const Device& other) = default;
  Device& operator=(const Device& other) = default;
  virtual ~Device() = default;

  virtual uint32_t get3dRange(Device* other, uint8_t options);
  virtual void setPosCalculated(bool v);
  virtual void copyOnMobileReplace(Device* newRecord);

  void clearCommon(DeviceActivityMode mode, const uint8_t* dev_id_ptr);

  // ---- identity ----
  bool devIdZero() const;
  void readDeviceId(uint8_t* buf) const;
  bool checkUidIdentity(const uint8_t* buf) const;
  bool sameCPUId(const Device* other) const;
  uint32_t getVersionInt() const;

  // ---- kinds ----
  bool isRobot() const { return deviceIsRobot(version.device_type); }
  bool isBeacon() const { return deviceIsBeacon(version.device_type); }
  bool isNimbet() const { return deviceIsNimbet(version.device_type); }
  bool isRealMobile() const { return deviceIsRealMobile(version.device_type); }
  bool isMobile() const { return deviceIsMobile(version.device_type); }
  bool isModem() const { return deviceIsModem(version.device_type); }
  bool isDSP() const { return deviceIsDSP(version.device_type, version.usecase); }
  bool isImuSensor() const { return deviceIsImuSensor(version.device_type); }
  bool isBeaconDualRadio() const { return deviceIsBeaconDualRadio(version.device_type, version.usecase); }
  bool isRxOnly() const { return deviceIsRxOnly(version.device_type, version.options); }
  bool isUltrasonicDevice() const { return deviceIsUltrasonicDevice(version.device_type); }
  // The devices that listen in a measurement cycle: mobile beacons in the inverse
  // system, stationary beacons that can receive otherwise.
  bool isUltrasonicReceiver() const;
  bool canReceive() const;
  bool cantBeBase() const { return isMobile() || !isActiveVisible(); }

  // ---- flags ----
  bool getDeviceFlag(uint32_t mask) const { return (deviceFlags32 & mask) != 0; }
  void setDeviceFlag(uint32_t mask, bool v);
  bool waitingTRAnswer() const { return getDeviceFlag(DEV_FLAG_WAITING_TR_ANSWER); }
  void setWaitingTRAnswer(bool v) { setDeviceFlag(DEV_FLAG_WAITING_TR_ANSWER, v); }
  void clearMoveFilter() { setDeviceFlag(DEV_FLAG_CLEAR_MOVE_FILTER, true); }
  void addRadioFail();
  void clearRadioFail() { setDeviceFlag(DEV_FLAG_RADIO_FAIL, false); }
  bool lowPowerSleepFlag() const { return deviceLowPowerSleepFlag(beaconShortTelemetry.vcc_mv); }
  bool lowPowerDeepSleepFlag() const { return deviceLowPowerDeepSleepFlag(beaconShortTelemetry.vcc_mv); }
  void clearRequestFlags();
  uint8_t getNoServiceSubmapsSize() const;
  void setNoServiceSubmapsSize(uint8_t n);

  // ---- activity ----
  bool isActiveVisible() const { return activity_mode == amActiveVisible; }
  void setActiveVisible();
  void confirmAlive();
  void confirmAliveTRReplied();

  // ---- position ----
  void forcePosIsUpdated();
  bool isPosCalculatedCurrentSubmap() const { return map_data.map_flags & 0x01; }
  bool goodQuality4Streaming(uint8_t threshold) const;
  void setNoPosition();
  MapPosState getMapPosState() const { return map_data.posGlobal.mapPosState; }
  void clearDeviceSubmaps();
  void updatePosInSubmaps(uint8_t excludeSubmapId, bool createMap);
  void updateHeightsInSubmaps(uint8_t excludeSubmapId);
  void addCoordVariant2D(int32_t x_mm, int32_t y_mm, float trustCoef);
  void addCoordVariant3D(int32_t x_mm, int32_t y_mm, int32_t z_mm, float trustCoef);
  PointInt getOutputPos() const;
  tmap_position getDeviceShowPos() const;
  // x, y, z of the output position little-endian: int16 cm (6 bytes) or, in the
  // high-resolution mode, int32 mm (12 bytes). Returns the bytes written.
  uint8_t copyXYZDataToBuffer(uint8_t* buf) const;
  uint32_t getPosDistance(const Device* other) const;

  // ---- ranges ----
  // Range tables are off while a battery-test mode of the router runs.
  bool rangesContainerActive() const;
  uint32_t get3dRangeA(uint8_t address);
  bool addRange(uint8_t address, uint32_t range_mm, bool sim = false);
  bool addRangeIfNotFrozen(uint8_t address, uint32_t range_mm);
  void clearRange(const Device* other);
  void unselectUsRange(const Device* other);
  bool removeRange(uint8_t address) { return rangesContainer.remove(address); }
  void clearAllRanges() { rangesContainer.clear(); }

  // ---- device-side state ----
  uint8_t nimbet2ModemIMUFrameSize() const;
  bool transmitPacketBlocksOk(uint8_t nBlocks) const;
  bool owlIsActiveInCurrentTimeReset(uint8_t shift_tr_num) const;
  bool settingsReading() const;
  bool map2NimbetUploading() const;
  bool startIndividualUploadMapIfNeeded();
  bool startIndividualUploadUltoMapIfNeeded();
  void checkUploadMapFinished();
  void clearNimbetMapUploading();
  uint16_t calcDeviceChecksum() const;
  void sendBeaconLogEventLost() const;
  void sendBeaconLogEventComeBack() const;

  // Fields, in the order the rest of the program knows them.
  uint8_t address = 0;
  uint8_t dev_id_arr[DEVICE_ID_SIZE] = {};
  uint32_t deviceFlags32 = 0;
  DeviceActivityMode activity_mode = amActiveVisible;
  DeviceVersion version;
  uint16_t no_data_sec_cnt = 0;
  uint8_t requestsRepeatsCount = 0;
  double requestsRepeatDelayedTimeSec = 0.0;
  uint8_t removeDelaySec = 0;
  uint16_t radio_requests_num = 0;
  uint16_t radio_requests_fail_num = 0;
  uint8_t us_range_read_address_saved = 0;
  BeaconShortTelemetry beaconShortTelemetry;
  trouter2device_com device_com;
  tdevice_map_data map_data;
  bool submapsScanning = false;
  uint8_t wakesRepeat = 0;
  uint8_t controlSettings[8] = {};
  uint8_t controlSettings12 = 0;
  uint8_t minQuality = 0;
  int32_t defaultHeightMm = 0;
  uint8_t deviceSubmaps[DEVICE_SUBMAPS_MAX] = {255, 255, 255, 255};
  uint8_t submapScanIndex = 0;
  uint8_t angleMismatch = 0;
  uint8_t powerSaveStatus = 0;
  uint8_t imuClickState = 0;
  uint16_t ultrasoundTxFreq = 31000;
  uint8_t ultrasoundTxJitterAndPattern = 0;
  uint8_t ultrasoundTxPeriods = 0;
  uint8_t ultrasoundTDMAMode = 0;
  uint8_t ultrasoundSensorMode = 31;
  uint8_t rtp_params[2] = {3, 5};
  uint32_t owlReplySlot = 1;
  bool waitReadSettings = true;
  uint8_t ultrasoundTxFreqId = 2;
  uint8_t mfNIA_TimeResetNum = 255;
  uint32_t transmitPacketBlocksMask = 0;
  uint8_t transmitPacketsStatus = 0;
  double nextSendTelemetryTime = 0.0;
  bool sendTelemetryNeeded = false;
  uint8_t radioChipType = 2;
  bool radioChipTypeKnown = false;  // its radio registers were read
  uint8_t geofencingZoneIndex = 255;
  uint8_t rw_cc1101_option = 0;
  uint8_t duplicatedAddressTimeout = 0;
  uint8_t nMapUploadRepeat = 0;
  double nextMapUploadTimeSec = 0.0;
  uint32_t ultoMapTxOffset = 0;
  uint8_t ultoMapTxRepeat = 0;
  RangesContainer rangesContainer;
};

// Resets the state shared by all device records (the confirm counter, the radio
// failure total); part of the in-process restart.
void device_module_init();
