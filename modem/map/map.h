// The positioning map: the submaps, owned, and the bookkeeping that spans them (frozen
// count, range scale, selected and z-only submaps, the host's submaps mask), the
// lookups of devices in submaps and the re-joining of linked submaps.
// The per-cycle update, the distance records of the current transmitter and the
// temperature calibration build on this class.
#pragma once

#include <cstdint>

#include "map/distances_info.h"
#include "map/map_update_types.h"
#include "map/submap.h"
#include "map/submaps_list.h"

class Device;
class MobileDevice;

// Set by the per-cycle update before the submaps run: any number of ranges is enough
// for a submap update (dontCheckDistCount), and positioning takes the first case with
// full trust instead of merging by trust (dontCheckTrustCoef).
extern bool dontCheckDistCount;
extern bool dontCheckTrustCoef;

enum MapRangeScale : uint8_t { MR_64M = 0, MR_128M = 1 };

constexpr uint8_t MAP_SUBMAPS_MASK_SIZE = 96;

class Map {
 public:
  // Empty: the router adds submap 0 once it exists (the submap calls back into it).
  Map();
  // Deletes the submaps still listed, so that no submap outlives its map.
  ~Map();
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  // ---- the submaps ----
  uint8_t addSubmap(uint8_t id);  // the id, or 255 (id taken or list full)
  void deleteSubmap(uint8_t id);
  void deleteAllSubmaps();
  void deleteAllSubmapsExcept0();
  uint8_t getSubmapCount() const { return submapsList.getCount(); }
  Submap* getSubmap(uint8_t index) const { return submapsList.getSubmap(index); }
  Submap* findSubmapByID(uint8_t id) const;
  Submap* getSelectedSubmap() const { return findSubmapByID(selectedSubmap_id); }
  uint8_t findSubmap3bplus() const;
  uint8_t getTrackableSubmapCount() const;
  uint8_t findIntersectedSubmap(const Submap* submap) const;
  void enableAllSubmapsForTracking();
  void getSubmapsMask(uint8_t* buf) const;
  void setSubmapsMask(const uint8_t* buf);
  void clearSubmapSearchFlags();

  // ---- devices in submaps ----
  uint8_t findSubmapByDevice(uint8_t addr) const;
  uint8_t findSubmapByDevice_ext(uint8_t addr) const;
  uint8_t findCommonSubmap(uint8_t a, uint8_t b) const;
  bool isInFrozenSubmap(uint8_t addr) const;
  bool isInUnfrozenSubmap(uint8_t addr) const;
  bool isInSubmapExcept(uint8_t addr, const Submap* submap, uint8_t options) const;
  bool stableSubmapsDevice(uint8_t addr) const;
  void updateDeviceSubmapsPos(Device* device);
  void addDevice(uint8_t addr, bool addHelpers);
  void removeDevice(uint8_t addr);
  SubmapBeaconsList getCommonDevicesInAnotherSubmaps(const Submap* submap, uint8_t options) const;
  uint8_t commonDevicesCount(const Submap* s1, const Submap* s2) const;
  void checkDisconnectIntersectedSubmap(Submap* s1, Submap* s2);
  void removeFromIntersectedSubmaps(uint8_t id);

  // ---- frozen state ----
  void incFrozenSubmaps() {
    if (numFrozenSubmaps != 255) numFrozenSubmaps++;
  }
  void decFrozenSubmaps() {
    if (numFrozenSubmaps != 0) numFrozenSubmaps--;
  }
  bool isAllFrozen() const { return getSubmapCount() == 0 || numFrozenSubmaps >= getSubmapCount(); }
  bool isAnyFrozenSubmap() const { return numFrozenSubmaps != 0; }

  // ---- range scale and limits ----
  uint8_t getMaxRangeM() const { return static_cast<uint8_t>(64u * rangeScaleMult); }
  void updateRangeScale();
  uint32_t findMaxRangeBetweenUsedBeacons(Device* tx, const uint8_t* ids, uint8_t n);
  uint32_t findMaxRangeBetweenBeacons_nia(Device* tx, const uint8_t* ids, uint8_t n);
  uint32_t findMaxRangeBetweenBeacons_ia();
  uint8_t findMaxDeviceDistanceService_nia(Device* tx, const uint8_t* ids, uint8_t n);
  uint8_t findMaxDeviceDistanceService_ia();
  uint8_t findMaxDeviceDistanceServiceTotal();
  uint8_t findMaxDeviceDistanceSubmaps(uint8_t addr);
  bool isInAnyServiceArea(Vector3int* point, const uint8_t* submaps, uint8_t n);

  // ---- build thresholds for the host ----
  uint16_t getTrilaterationCaseMaxDelta() const { return static_cast<uint16_t>(trilaterationCaseMaxDelta); }
  uint16_t getTrilaterationCaseCondMaxDelta() const { return static_cast<uint16_t>(trilaterationCaseCondMaxDelta); }
  uint16_t getTrilaterationTriangleMaxDiff() const { return static_cast<uint16_t>(trilaterationTriangleMaxDiff); }
  void setTrilaterationCaseMaxDelta(uint16_t v) {
    if (v != 0) trilaterationCaseMaxDelta = v;
  }
  void setTrilaterationCaseCondMaxDelta(uint16_t v) {
    if (v != 0) trilaterationCaseCondMaxDelta = v;
  }
  void setTrilaterationTriangleMaxDiff(uint16_t v) { trilaterationTriangleMaxDiff = v; }

  // ---- joining ----
  void reconnectIntersectedSubmaps(Submap* baseSubmap, float prevAngleXY);
  void checkBasePoint(Submap* submap);
  void mirrorAll();
  void setSubmapForZ(uint8_t id, bool enable);

  // ---- per-cycle update and mobile tracking (map_update.cpp) ----
  // submaps: n ids, or null for the first n submaps of the list.
  bool update(Device* device, const uint8_t* submaps, uint8_t n, MapBuildMode mode);
  bool update_nia(Device* device, const uint8_t* submaps, uint8_t n, MapBuildMode mode);
  bool update_ia(Device* device, const uint8_t* submaps, uint8_t n, MapBuildMode mode);
  void checkChangedPos_nia(MobileDevice* mobile, const HandoverCandidate* candidates, uint8_t n);
  void filterMobilePos(MobileDevice* mobile, uint8_t filterFlags);
  void afterPosUpdated(MobileDevice* mobile);
  void rebuild();
  uint32_t predictUpdateTime();

  // ---- temperature calibration (map_calibration.cpp) ----
  void updateSubmapTemperatureMeasureState();
  Device* nextSubmapTemperatureDevice();
  void setSubmapTemperatureDistance(Device* devTx, Device* devRx, uint32_t distance_mm);

  // ---- mobile-beacon submap cases (map_nimbet_cases.cpp) ----
  void clearAllNimbetSubmapCases();
  uint8_t clearNimbetSubmapCases(uint8_t addr);
  void addNimbetSubmapCase_nia(uint8_t ind, const Vector3int* pos, float dist, const Submap* submap);
  void setNimbetSubmapCase(uint8_t ind, uint8_t caseInd, uint8_t addr, const Vector3int* pos, uint8_t submapId);
  NimbetSubmapCase* getNimbetSubmapCase(uint8_t addr);

  // ---- fields ----
  SubmapsList submapsList;
  uint8_t numFrozenSubmaps = 0;
  Submap* reconnectBaseSubmap = nullptr;
  SubmapsLinkList submapCycleList;
  uint32_t mapFlags = 0;
  uint8_t submapIdTemperatureMeasure = 255;
  uint8_t submapTemperatureMeasureStage = 0;
  uint32_t submapTemperatureDistances[6] = {0, 0, 0, 0, 0, 0};
  uint8_t submapTemperatureDistanceIndex = 0;
  bool measureSubmapTemperatureNeeded = false;
  uint32_t mapChecksum = 0;
  uint8_t mapStationaryBeacons4TrackingCount = 0;
  uint32_t trilaterationCaseMaxDelta = 40;
  uint32_t trilaterationCaseCondMaxDelta = 100;
  uint32_t trilaterationTriangleMaxDiff = 30;
  uint8_t submapForZ = 255;
  bool anySubmapUpdated = false;
  uint8_t submapIdCantRebuildFixed = 255;
  uint8_t selectedSubmap_id = 255;
  // ---- distances of the current transmitter, one record per ultrasound frequency ----
  DistancesToBeaconsInfo distancesToBeaconsInfos[DISTANCES_INFO_RECORDS];
  DistancesToBeaconsInfo* curDistancesToBeaconsInfo = &distancesToBeaconsInfos[2];
  DistancesToBeaconsInfo distancesToBeaconsInfo_prev;
  // Clears all nine records (not the previous-cycle copy).
  void distancesToBeaconsInfoClear() {
    for (DistancesToBeaconsInfo& d : distancesToBeaconsInfos) d.clear();
  }
  MapRangeScale mapRangeScale = MR_64M;
  uint8_t rangeScaleMult = 1;
  NimbetSubmapCases nimbetSubmapCases[NIMBET_CASE_SLOTS];

 private:
  template <typename F>
  uint32_t maxBeaconSpacing(const uint8_t* ids, uint8_t n, F use);
  template <typename F>
  uint8_t serviceDistanceLimit(const uint8_t* ids, uint8_t n, F use);
};
