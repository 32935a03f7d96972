// A submap: up to four stationary beacons positioned relative to each other in a plane
// of their own, placed in the global frame by a base point and a tilt quaternion.
// The map creates every submap with new and its list deletes it.
#pragma once

#include <cstdint>

#include "Device/device.h"
#include "Device/device_by_address.h"
#include "map/submap_types.h"
#include "Math/polygon.h"

class Device;
class Map;

// controlWord bits.
constexpr uint8_t SM_CW_FROZEN = 0x01;
constexpr uint8_t SM_CW_BEACONS_DOWN = 0x02;
constexpr uint8_t SM_CW_MODE_3D = 0x04;
constexpr uint8_t SM_CW_BIDIRECTIONAL = 0x08;
constexpr uint8_t SM_CW_Z_ONLY = 0x10;
constexpr uint8_t SM_CW_MIRRORED = 0x20;
constexpr uint8_t SM_CW_DEFAULT = 172;

// controlWord2 bits.
constexpr uint8_t SM_CW2_DISABLED = 0x01;
constexpr uint8_t SM_CW2_SLEEPING = 0x02;
constexpr uint8_t SM_CW2_MANUAL_BUILD = 0x04;
constexpr uint8_t SM_CW2_FROZEN_MODIFIED = 0x08;
constexpr uint8_t SM_CW2_TEMPERATURE_MEASURE = 0x10;
constexpr uint8_t SM_CW2_USE_SUBMAP_TEMPERATURE = 0x20;

constexpr float SM_NO_ANGLE = 100500.0f;

// Set by manageBeaconsByList when it moved the base point; the host's submap
// parameters handler clears it before and reads it after.
extern bool lockMapRebuild;

// The fixed beacon of the build in progress and its local x, y before the build.
extern uint8_t fixedSubmapBeaconAddress;
extern int32_t fixedBeaconPosX;
extern int32_t fixedBeaconPosY;
// The members' centroid, when it serves as the mirror point.
extern Vector3int p_mirror_tmp;

class Submap {
 public:
  explicit Submap(uint8_t id_);
  ~Submap();
  Submap(const Submap&) = delete;
  Submap& operator=(const Submap&) = delete;

  // ---- members ----
  bool addDevice(uint8_t addr, bool forceCreate);
  bool removeDevice(uint8_t addr, bool forceCreate);
  void removeAllDevices(bool forceCreate);
  bool replaceDevice(uint8_t fromAddr, uint8_t toAddr);
  // Host list of four addresses (0 = empty slot); true when the members changed.
  bool manageBeaconsByList(const uint8_t* buf, bool forceCreate);

  uint8_t getDevicesCount() const { return devicesList.currentCount; }
  uint8_t getDeviceAddress(uint8_t index) const;
  Device* getDevice(uint8_t index) const;
  Device* findDeviceByIndex(uint8_t index) const { return getDevice(index); }
  SubmapDevice* getSubmapDevice(uint8_t index) const { return devicesList.getByIndex(index); }
  uint8_t findDeviceIndex(uint8_t addr) const;
  Device* findDevice(uint8_t addr) const;
  SubmapDevice* findSubmapDevice(uint8_t addr) const;
  // Member addresses into buf (at most 4); returns how many.
  uint8_t fillBeaconsList(uint8_t* buf) const;
  void clearMixedIndexes();

  // ---- links ----
  uint8_t getIntersectedSubmaps(uint8_t* buf) const;
  void setIntersectedSubmaps(const uint8_t* buf, uint8_t n);
  void addIntersectedSubmap(uint8_t id_);
  void removeIntersectedSubmap(uint8_t id_);
  bool isIntersectedSubmap(const Submap* sm) const;
  void getNearbySubmaps(uint8_t* buf) const;
  void setNearbySubmaps(const uint8_t* buf);
  void fillNearbySubmaps(uint8_t* buf) const { getNearbySubmaps(buf); }
  bool addNearbySubmap(uint8_t id_, bool addBack);
  void removeNearbySubmap(uint8_t id_);
  void manageNearbySubmapsByList(const uint8_t* buf);
  bool submapIsInCycle(Submap* sm, uint8_t deep);
  bool thisSubmapIsInCycle();

  // ---- state ----
  bool isFrozen() const { return controlWord & SM_CW_FROZEN; }
  void setFrozen(bool frozen);
  void setStable(bool st);
  uint8_t getControllWord() const;
  void setControllWord(uint8_t controlWord_, uint8_t options);
  bool submapIsActive() const { return (controlWord2 & (SM_CW2_DISABLED | SM_CW2_SLEEPING)) == 0; }
  bool submapIsDisabled() const { return controlWord2 & SM_CW2_DISABLED; }
  bool submapIsSleeping() const { return controlWord2 & SM_CW2_SLEEPING; }
  void setDisableFlags(uint8_t m);
  uint8_t getDisableFlags() const { return controlWord2 & (SM_CW2_DISABLED | SM_CW2_SLEEPING); }
  bool isManualBuildMode() const;
  void setManualBuildMode(bool v) { setControlWord2Bit(SM_CW2_MANUAL_BUILD, v); }
  bool isFrozenModified() const;
  void setFrozenModified(bool v) { setControlWord2Bit(SM_CW2_FROZEN_MODIFIED, v); }
  bool isTemperatureMeasureEnabled();
  bool isUseSubmapTemperature() const { return controlWord2 & SM_CW2_USE_SUBMAP_TEMPERATURE; }
  bool isBeaconsUp() const { return (controlWord & SM_CW_BEACONS_DOWN) == 0; }
  bool isMode3D() const { return controlWord & SM_CW_MODE_3D; }
  bool isServiceZoneBidirectional() const { return controlWord & SM_CW_BIDIRECTIONAL; }
  bool zOnlySubmap() const;
  bool isDeviceMode3d(Device* device) const;
  BeaconsNumMode getBeaconsNumMode() const { return beaconsNumMode; }
  BeaconsNumMode checkBeaconsNumMode();
  void setMaxDistance(uint8_t m);
  void setUpdatedFlag();

  // ---- ranges between members ----
  void setRangesAsNotUpdated(uint8_t addr);
  bool anyNotUpdatedRanges() const;
  void checkAllDistancesAreUpdated();
  void forceDistancesCycleUpdated();
  void calcRangesByPositions(Device* device, bool dual);

  // ---- service area ----
  bool setServiceZoneTopHeightCm(int16_t h);
  int16_t getServiceZoneTopHeightCm() const { return serviceAreaPolygon.getTopHeight(); }
  bool setServiceZoneBottomHeightCm(int16_t h);
  int16_t getServiceZoneBottomHeightCm() const { return serviceAreaPolygon.getBottomHeight(); }
  bool isInServiceArea(Vector3int* point, SubmapPointMode mode);
  bool isInServiceAreaExt(Vector3int* point, bool noseCheck);

  // ---- queries ----
  uint16_t getSubmapChecksum() const;
  void getSubmapBeacons(uint8_t* result, uint8_t* count) const;
  uint8_t getNumberOfBeaconsToScan() const { return 4; }
  uint8_t notSleepingDevicesCount() const;
  uint8_t manuallyLocatedDevicesCount() const;
  uint32_t findMaxRangeBetweenBeacons() const;
  // Member index of the calibrating pair's first (0) or second (1) beacon.
  uint8_t getCalibratingBeaconIndex(uint8_t cind) const;

  // ---- frame: conversions and member positions ----
  void plane2Global(const Vector3int* pointPlane, Vector3int* pointGlobal) const;
  void global2Plane(const Vector3int* pointGlobal, Vector3int* pointPlane) const;
  SubmapDevice* updateDeviceLocalPos(uint8_t addr);
  void recalcGlobalPosition1(SubmapDevice* sdev);
  void recalcGlobalPositions(uint8_t options);
  void setDeviceLocation(Device* device, const tmap_position* mapPosCase, bool updGlobal);

  // ---- frame: base point ----
  Vector3int* getBasePoint() { return &basePoint; }
  bool setBasePoint(int32_t x, int32_t y, int32_t z, uint8_t options);
  bool setBasePointXY(int32_t x, int32_t y, uint8_t options) { return setBasePoint(x, y, basePoint.z, options); }
  void setBasePointWithoutMove(Vector3int p);
  void setBasePointWithoutMove_2d(Vector3int p);
  void basePoint_write(int32_t x, int32_t y, int32_t z);
  void shiftToDevice(SubmapDevice* sdev);
  bool shiftToPoint(const Vector3int* posCur, const Vector3int* posNeeded, uint8_t rgpOptions);
  void checkBasePoint();

  // ---- frame: angle and tilt ----
  float getAngleXY() const { return angleXY; }
  bool setAngleXY(float angle, uint8_t options);
  void setAngleXYWithoutMove(float angle);
  float getAngleXYByMap() const;
  void updateAngleXY();
  void updateAngleXYFor2beaconsSubmap();
  // Normalises the quaternion; false (nothing changed) for a zero or non-finite one.
  bool setPlaneQuat(float w, float x, float y, float z, uint8_t options);
  // False (nothing changed) when p1 and p2 coincide or the angle is not finite.
  bool rotatePlane(const Vector3f* p1, const Vector3f* p2, float angle, uint8_t options);
  bool samePlane(const SubmapPlane* other) const;

  // ---- frame: mirroring ----
  // exec: the members' positions move across the mirror line (none when they coincide).
  void setMirrored(bool m, bool exec);
  void mirrorZeroY();
  bool mirrorServiceZone();
  void getMirrorPoints(Vector3int** p1, Vector3int** p2);

  // ---- frame: origin on the base beacon, start beacon ----
  void adjustSubmapPositionToBeacons();
  void updateFirstListIfNeeded();
  void updateStartAddr(bool manualChangeStart);
  void moveDeviceToIndex(SubmapDevice* sdev, uint8_t ind);
  bool isInFirstList(uint8_t adr) const;
  void removeFromFirstList(uint8_t adr);

  // ---- frame: fixed beacon ----
  void findFixedBeacon();
  Device* findFixedBeaconInChain();
  uint8_t fixedBeaconChainsCount();
  void setFixedBeacon(SubmapDevice* sdev);
  void shiftToFixedBeacon();

  // ---- frame: joining ----
  void reconnectIntersectedSubmapsNotCycled(float prevAngleXY);
  void shiftToRequiredPos2(Submap* submapSrc, float prevAngleXY);
  void shiftToRequiredPos(uint8_t rgpOptions);

  // ==== positioning inside the submap (submap_positioning.cpp) ====
  void attachMobileDevice(Device* pdevice);
  uint8_t countPositionedBeaconsWithRangeTo(Device* transmitter);
  bool unolaterateToDevice(Device* device);
  bool unolaterateToDeviceCase(uint8_t case_ind, Device* device, uint8_t ind1_m);
  bool bilaterateToDevice(Device* device);
  // 0 on success, else one of the BILAT_* failure codes.
  uint8_t bilaterateToDeviceCase(uint8_t caseIndex, Device* device, uint8_t ind1_m, uint8_t ind2_m,
                                 uint8_t quad_absense_mask);
  bool trilaterateToDevice(Device* device);
  bool trilaterateToDeviceCase(uint8_t case_ind, Device* device, uint8_t localIndex1, uint8_t localIndex2,
                               uint8_t localIndex3, uint8_t localIndex4, uint8_t quad_absense_mask);
  bool trilaterateToDeviceCase2D(uint8_t case_ind, Device* device, SubmapDevice* sdev1, SubmapDevice* sdev2,
                                 SubmapDevice* sdev3);
  bool trilaterateToDeviceCase3D(uint8_t case_ind, Device* device, SubmapDevice* sdev1, SubmapDevice* sdev2,
                                 SubmapDevice* sdev3);
  void setDistancesTrustCoef1(uint8_t case_ind, uint8_t addr1);
  void setDistancesTrustCoef2(uint8_t case_ind, uint8_t addr1, uint8_t addr2);
  void setDistancesTrustCoef3(uint8_t case_ind, uint8_t addr1, uint8_t addr2, uint8_t addr3);
  void setNotTrustedDevicesFlags(uint8_t casesNum);
  uint8_t getRangedPositionedShuffledIndex(Device* device, uint8_t start_index);
  uint8_t getShuffledIndex(uint8_t orderPos) const;
  // Horizontal range in mm (0 = unusable); options bit 0 hides unselected ranges.
  uint32_t get2dRange(Device* device1, Device* device2, uint8_t options);
  float get2dRangeMeters(Device* device1, Device* device2);
  // The mean of both directions when both exist, else whichever exists (0 = none).
  uint32_t get2dRange_2way(Device* device1, Device* device2);
  int32_t getDeviceHeight(Device* device);
  int32_t getDefaultNimbetHeightAbs(Device* mobile);
  void getSubmapLocalPos(Device* device, Vector3int* pos);
  void updateTemperDistanceScaleCoef(const uint32_t* darr, uint8_t n);
  float getAverageDistanceToBeacons(Vector3int* pointGlobal);
  float getAverageMeasuredDistanceToBeacons(Device* device);

  // ==== update and map building (submap_update.cpp, submap_build.cpp) ====
  bool update(Device* pdevice_tx, MapBuildMode mode);
  bool updateState(Device* pdevice_tx, uint8_t minRangesNum);
  void markAllTrustable();
  uint8_t preprocessRangesMatrix1();
  void preprocessRangesMatrix2();
  void forceBeaconsFirst();
  void checkAngle(tdevices_trilaterated old);
  bool checkPrevMapCaseFail();
  uint8_t getZeroCloseBeacon() const;
  void shuffleBeacons();
  bool shuffledOk() const;
  bool unolaterateFirst();
  bool bilaterateFirst(uint8_t wanted_adr);
  bool build3BeaconsMap(uint8_t wanted_adr);
  bool trilaterate(uint8_t wanted_adr);
  bool bilaterateFromDevice(Device* device);
  bool bilaterateFromDeviceMain(Device* device1, Device* device2);
  bool build3BeaconsMapFromDevice(Device* device);
  bool trilaterateFromDevice(Device* device, uint32_t* rsum_min);
  bool trilaterateFromDeviceMain(Device* pdevice, uint8_t ind1_m, uint8_t ind2_m, uint8_t ind3_m, uint32_t r12,
                                 uint32_t r23, uint32_t r13, uint32_t* rsum_min);
  bool setTrilaterationRes(Device* device, uint8_t ind, float ang, uint32_t r_mm);
  bool successSet();
  uint8_t getRangedShuffledIndex(Device* device, uint8_t startIndex);
  // Horizontal range between two members (mm), either direction; 0 = none.
  uint32_t getDevicesRange(uint8_t ind1, uint8_t ind2);
  bool isActiveBeacon(Device* device) const;
  void copyMapPosToCases(Device* device, MapPosState state);
  void setFrozenBeaconsPos();
  void translateToAbs(Device* deviceTx);
  void selectAndConvertCase(Device* deviceTx);
  void selectAndConvertCaseStub(Device* deviceTx);
  tmap_position* getMapPosCase(Device* device) const;
  Vector3int* getMapPosCaseLocation(SubmapDevice* sdev) const;

  // ---- fields (read and written directly by the map, its files and the host) ----
  uint8_t id;
  uint8_t intersectedSubmaps[4] = {255, 255, 255, 255};
  uint8_t numIntersectedSubmaps = 0;
  uint8_t nearbySubmaps[8];
  SubmapDevicesList devicesList;
  uint32_t devicesListERAMAddress = 0;
  uint8_t deviceIterator = 0;
  uint8_t maxDistanceM = 158;
  double mapUnstableTimeoutSec = 0.0;
  uint8_t beaconsShuffledIndexes[4] = {0, 0, 0, 0};
  tmap_case prevMapCase;
  uint8_t prevDeviceCount = 0;
  uint8_t trilaterationStartAdr = 0;
  Polygon serviceAreaPolygon;
  uint32_t serviceAreaPolygonERAMAddress = 0;
  bool partiallyFrozen = false;
  SubmapPlane plane;
  int32_t defaultNimbetsHeightMm = 0;
  bool mirrored = true;
  BeaconsNumMode beaconsNumMode = BNM_UNKNOWN;
  bool stable = false;
  uint8_t controlWord = SM_CW_DEFAULT;
  uint8_t controlWord2 = 0;
  bool searchAlreadyProcessed = false;
  bool sendBroadcastSettingsNeeded_ia = false;
  uint8_t helperBeaconAddress = 0;
  uint8_t maxHelperDistanceDeviation_cm = 40;
  uint8_t measureTemperatureIntervalMin = 5;
  uint8_t useTemperatureSubmap = 0;
  double lastSubmapTemperMeasureTimeSec = 1.0;
  float temperDistanceScaleCoef = 1.0f;
  bool temperDistanceScaleCoefUpdated = false;
  uint8_t calibratingBeaconsIndex = 0;
  Vector3int basePoint;
  float angleXY = 0.0f;
  tdevices_trilaterated firstTrilatRes{0, 1, 2, 3};

 private:
  void setControlWord2Bit(uint8_t mask, bool v);
  uint8_t* firstListEntry(uint8_t i);
  void linkWithSubmapsOf(uint8_t addr);
  void unlinkFromSubmapsOf(uint8_t addr);
  SubmapDevice* firstListMember(uint8_t adr) const;
  bool mirrorLine(Vector3int* base, float* ang, Vector3int** p1, Vector3int** p2);
  Vector3int turningCentre() const;
  void moveServiceArea(int32_t dxMm, int32_t dyMm);
  // ---- positioning and build helpers ----
  uint32_t memberPairRange2d(Device* from, Device* to);
  int32_t mobileCaseHeight(Device* device);
  bool trilaterateAnyOrder3D(uint8_t case_ind, Device* device, SubmapDevice* s1, SubmapDevice* s2,
                             SubmapDevice* s3);
  void applyAdoptedCases(Device* deviceTx);
  void markPlaced(uint8_t addr);
  uint8_t minRangesFor(MapBuildMode mode) const;
  uint8_t chooseStartBeacon();
  bool runBuildPass(Device* tx, uint8_t wanted, bool frozen);
  void adoptBuild(Device* tx, float prevAngle, bool frozen, bool trilaterationBuild);
  bool pairFailsTriangle(uint8_t ia, uint8_t ib, uint32_t r_ab, uint32_t maxDiff);

  // Rewrites every outline point through f(PolygonPoint&).
  template <typename F>
  void transformOutline(F f) {
    for (uint8_t i = 0; i < serviceAreaPolygon.getNumPoints(); i++) {
      PolygonPoint p = serviceAreaPolygon.getPoints()[i];
      f(p);
      serviceAreaPolygon.setPoint(i, p.xCm, p.yCm);
    }
  }
};

// Member pair (indexes) whose distance drives the temperature calibration.
struct CalibrationPair {
  uint8_t first;
  uint8_t second;
};
extern const CalibrationPair kCalibrationPairs3[3];
extern const CalibrationPair kCalibrationPairs4[6];
