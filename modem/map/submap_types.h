// Small records of a submap: its members, its plane and the outcome of a build.
#pragma once

#include <cstdint>

#include "Math/quaternion.h"
#include "Math/vector3.h"

using SubmapId = uint8_t;
using DeviceIndex = uint8_t;

enum BeaconsNumMode : uint8_t { BNM_1 = 0, BNM_2 = 1, BNM_3 = 2, BNM_GENERAL = 3, BNM_UNKNOWN = 4 };
enum MapBuildMode : uint8_t { MeasuredDistances = 0, SimulatedDistances = 1 };
enum SubmapPointMode : uint8_t { posPlane = 0, posGlobal = 1 };

// One member beacon and its position in the submap's plane (mm).
struct SubmapDevice {
  uint8_t address = 255;
  Vector3int posMm;
};

// The member beacons. The array always holds exactly currentCount entries: every add
// and remove moves to a new array of the new size (an empty list has no array).
class SubmapDevicesList {
 public:
  SubmapDevicesList() = default;
  virtual ~SubmapDevicesList() { freeDynRam(); }
  SubmapDevicesList(const SubmapDevicesList&) = delete;
  SubmapDevicesList& operator=(const SubmapDevicesList&) = delete;

  // An address already listed keeps its entry; a new one is appended at (0, 0, 0).
  SubmapDevice* add(uint8_t addr);
  // The removed address, or 255 when it was not listed; the others keep their order.
  uint8_t remove(uint8_t addr);
  uint8_t findIndex(uint8_t addr) const;
  bool isInList(uint8_t addr) const { return findIndex(addr) != 255; }
  SubmapDevice* getByIndex(uint8_t index) const { return index < currentCount ? &devices[index] : nullptr; }
  SubmapDevice* getByAdr(uint8_t addr) const { return getByIndex(findIndex(addr)); }
  // The first member with another address, or null.
  SubmapDevice* getAnother(uint8_t addr) const;
  void clear() { freeDynRam(); }
  // Exactly n entries, the first ones kept, new ones empty.
  void allocate(uint8_t n);
  void reallocate() { allocate(currentCount); }
  void freeDynRam();

  SubmapDevice* devices = nullptr;
  uint8_t currentCount = 0;
};

struct SubmapPlane {
  Quaternion q;  // identity: the plane is not tilted
};

struct tdevices_trilaterated {
  uint8_t adr_base = 0;
  uint8_t adr_1 = 0;
  uint8_t adr_2 = 0;
  uint8_t adr_3 = 0;
};

struct tmap_case {
  float dr = 0.0f;
  tdevices_trilaterated first_trilat;
  uint8_t ind_mix[4] = {255, 255, 255, 255};
};

struct SubmapBeaconsList {
  uint8_t num = 0;
  uint8_t items[4] = {0, 0, 0, 0};
};
