// Beacon pairs: two mobile beacons mounted on one object (for example both ends of a
// vehicle). The registry `beaconsCombinations` lives for the whole process; the mobile
// position filter fills in a pair's position and heading, the outputs read them.
#pragma once

#include <cstdint>
#include <memory>

#include "Device/map_position.h"
#include "Math/vector3.h"

constexpr uint8_t COMB_TYPE_PAIR = 1;
constexpr uint16_t COMB_ANGLE_NONE = 0xFFFF;
// Pair flags (bits 4 to 7 of the routed flags byte).
constexpr uint8_t PAIR_FLAG_IMU_FUSION_ANGLE = 0x10;
constexpr uint8_t PAIR_FLAG_OUTPUT_PAIR_POS = 0x20;
// Request that writes a device's routed parameters (its pair membership).
constexpr uint8_t DEV_RQ_WRITE_ROUTED_PARAMS = 23;

// Pair fields of the 28-byte routed-parameters block (register 0x5002).
constexpr uint8_t ROUTED_PARAMS_BLOCK_SIZE = 28;
constexpr uint8_t ROUTED_COMB_TYPE = 10;     // bits 0-2 type, bit 3 right beacon, bits 4-7 flags
constexpr uint8_t ROUTED_COMB_PARTNER = 11;
constexpr uint8_t ROUTED_COMB_BASE_CM = 12;
constexpr uint8_t ROUTED_COMB_ANGLE_SHIFT = 15;
// A block must reach the heading shift before its pair fields are read.
constexpr uint8_t ROUTED_COMB_MIN_READ = ROUTED_COMB_ANGLE_SHIFT + 1;
constexpr uint8_t ROUTED_COMB_MIN_FILL = ROUTED_COMB_BASE_CM + 1;
constexpr uint8_t ROUTED_COMB_RIGHT_SIDE = 0x08;

struct PairedBeacon {
  PointInt pos;
  MapPosState mapPosState = ultrasound;
};

class BeaconsCombination {
 public:
  BeaconsCombination(uint8_t typeId, uint8_t numBeacons);
  BeaconsCombination(const BeaconsCombination&) = delete;
  BeaconsCombination& operator=(const BeaconsCombination&) = delete;
  virtual bool isImuFusionForAngle() const { return true; }
  virtual ~BeaconsCombination() = default;

  bool hasBeacon(uint8_t address) const;
  uint8_t getBeacon(uint8_t index) const { return index < beaconsNum ? beacons[index] : 255; }
  // orientationXY in decidegrees, negative taken as 0, 12 bits.
  uint16_t getCalculatedAngle() const;
  // The beacon's own heading when it reports one and fusion is on, else the computed one.
  uint16_t getAngleDecidegrees() const;

  uint8_t combTypeId;
  uint8_t beaconsNum;
  std::unique_ptr<uint8_t[]> beacons;
  float orientationXY = 0.0f;            // radians
  uint16_t angleFromBeacon = COMB_ANGLE_NONE;  // decidegrees, signed
  int8_t angle_shift_deg = 0;
};

class BeaconsPair : public BeaconsCombination {
 public:
  // With partnerIsLeft the members are [partner, address], else [address, partner].
  BeaconsPair(uint8_t address, uint8_t partner, bool partnerIsLeft, uint8_t baseCm_, uint8_t flags_,
              int8_t angleShift);
  bool isImuFusionForAngle() const override { return flags & PAIR_FLAG_IMU_FUSION_ANGLE; }

  void initList(uint8_t address, uint8_t partner, bool partnerIsLeft);
  // New members and settings; members that leave the pair are told (request 23).
  void setup(uint8_t address, uint8_t partner, bool partnerIsLeft, uint8_t baseCm_, uint8_t flags_, int8_t angleShift);
  uint8_t leftAddress() const { return beacons[0]; }
  uint8_t rightAddress() const { return beacons[1]; }
  // The side record of a member: left for the first beacon, right for the second.
  PairedBeacon* sideOf(uint8_t address);
  // The member that is not address (the first member again for a pair with itself).
  uint8_t partnerOf(uint8_t address) const;

  uint8_t baseCm;
  PointInt pos;
  PairedBeacon left;
  PairedBeacon right;
  uint8_t flags;
  Vector3f pairVector;
};

class BeaconsCombinations {
 public:
  BeaconsCombinations() = default;
  BeaconsCombinations(const BeaconsCombinations&) = delete;
  BeaconsCombinations& operator=(const BeaconsCombinations&) = delete;
  ~BeaconsCombinations();

  BeaconsCombination* findCombination(uint8_t address) const;
  // The combination when exactly one holds the address, else null.
  BeaconsCombination* findSingleCombination(uint8_t address) const;
  BeaconsPair* findPair(uint8_t address) const;
  // Takes ownership; the first free slot is reused, else the array grows by one.
  void addCombination(BeaconsCombination* combination);
  // Deletes the first combination whose first members equal the given addresses; members
  // not among them are told they left (request 23). n = 0 compares nothing and removes
  // nothing.
  void removeCombinations(const uint8_t* addresses, uint8_t n);
  // Deletes every combination holding the address except keep; its other members are
  // told they left.
  void removeCombinationsHolding(uint8_t address, const BeaconsCombination* keep = nullptr);
  // False unless the combination exists and is a pair; then it is set up anew.
  bool setupPair(BeaconsCombination* combination, uint8_t address, uint8_t partner, bool partnerIsLeft,
                 uint8_t baseCm, uint8_t flags, int8_t angleShift);
  // A routed-parameters block read from the device (size bytes; short blocks are ignored).
  void processReadRoutedDeviceParams(uint8_t address, const uint8_t* block, uint8_t size);
  // The host's routed-parameters write for the device.
  void processWriteRoutedDeviceParams(uint8_t address, const uint8_t* block, uint8_t size);
  // Fills bytes 10 to 12 of a block for the device or the host.
  void addRoutedDeviceParams(uint8_t address, uint8_t* block, uint8_t size) const;
  // Some pair takes its heading from the beacons' IMU fusion.
  bool isImuFusionForAngle() const;

  uint8_t combNum = 0;
  std::unique_ptr<BeaconsCombination*[]> combArr;
};

extern BeaconsCombinations beaconsCombinations;

// Raises the routed-parameters write on a listed device; nothing for 0 or unknown.
void setWriteCombRequest(uint8_t address);

// Position of the first pair combination that lists the address as its first or second
// beacon and has pair flag 0x20 set; false when there is none.
bool beaconPairsOutputPos(uint8_t address, PointInt* pos);
// Position state of that beacon's side record (left for the first beacon, right for the
// second) when the address belongs to a pair; false otherwise.
bool beaconPairsSideState(uint8_t address, MapPosState* state);
