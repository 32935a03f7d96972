/*
 * Classifies devices by their type byte, for some types together with the usecase or option byte,
 * and compares two devices by the same bytes. The broader kinds are built from the basic ones, so
 * a new type id added to a basic kind reaches them too. Some answers depend on isInverseSystem(),
 * which is asked on each call, so a stored result can become outdated when the system mode
 * changes.
 */
#include "Device/device_kinds.h"

#include "main/adjust_sys.h"

namespace {

constexpr uint8_t kOptionRxOnlyBit = 0x40;

// Types 32 and 41 count as stationary beacons outside the inverse system and as mobile
// beacons in it.
bool isSwitchingType(uint8_t id) { return id == 32 || id == 41; }

}  // namespace

bool deviceIsRobot(uint8_t id) { return id == 10 || id == 12 || id == 39; }

bool deviceIsBeacon(uint8_t id) {
  switch (id) {
    case 22:
    case 30:
    case 42:
    case 44:
      return true;
    default:
      return isSwitchingType(id) && !isInverseSystem();
  }
}

// The fixed ids differ from those of deviceIsBeacon and the switching types test the opposite
// condition, so no type is both kinds in the same system mode.
bool deviceIsNimbet(uint8_t id) {
  switch (id) {
    case 23:
    case 31:
    case 36:
    case 37:
    case 43:
    case 45:
    case 47:
      return true;
    default:
      return isSwitchingType(id) && isInverseSystem();
  }
}

bool deviceIsDSP(uint8_t id, uint8_t usecase) {
  switch (id) {
    case 32:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 47:
      return true;
    // The one type here that needs its usecase; the switching types 32 and 41 count as DSP in both
    // system modes.
    case 36:
      return usecase == 1;
    default:
      return false;
  }
}

bool deviceIsBeaconDualRadio(uint8_t id, uint8_t usecase) { return id == 43 && usecase == 22; }

bool deviceIsImuSensor(uint8_t id) { return id == 47; }

// The switching types qualify whatever the mode and options; 44 and 45 need the option bit and a
// system that is not inverse.
bool deviceIsRxOnly(uint8_t id, uint8_t fw_options) {
  if (isSwitchingType(id)) return true;
  if (id == 44 || id == 45) return !isInverseSystem() && (fw_options & kOptionRxOnlyBit);
  return false;
}

bool deviceIsUltrasonicDevice(uint8_t id) { return deviceIsBeacon(id) || deviceIsNimbet(id); }

bool deviceIsRealMobile(uint8_t id) { return deviceIsRobot(id) || deviceIsNimbet(id); }

bool deviceIsMobile(uint8_t id) { return deviceIsRealMobile(id); }

bool deviceIsModem(uint8_t id) { return id == 24 || id == 48; }

// Mobile types without a pair here, such as 36, 37 and 47, come back unchanged.
uint8_t removeNimbetTypeId(uint8_t id) {
  switch (id) {
    case 23:
      return 22;
    case 31:
      return 30;
    case 43:
      return 42;
    case 45:
      return 44;
    default:
      return id;
  }
}

// A usecase or option byte of 255 matches everything. Of the options just bit 0x40 counts: 0x01
// and 0x03 still match, while 0x01 and 0x41 differ. Types 43 and 42 match because both reduce to
// 42.
bool deviceIsSameProduct(uint8_t id1, uint8_t usecase1, uint8_t options1, uint8_t id2, uint8_t usecase2,
                         uint8_t options2) {
  if (removeNimbetTypeId(id1) != removeNimbetTypeId(id2)) return false;
  if (usecase1 != 255 && usecase2 != 255 && usecase1 != usecase2) return false;
  if (options1 != 255 && options2 != 255 && ((options1 ^ options2) & kOptionRxOnlyBit)) return false;
  return true;
}

// The flag shares the word with the voltage: 3000 mV with bit 14 set is stored as 19384, and the
// shift drops the voltage bits.
bool deviceLowPowerSleepFlag(uint16_t vcc) { return (vcc >> 14) & 1u; }

bool deviceLowPowerDeepSleepFlag(uint16_t vcc) { return (vcc >> 15) & 1u; }

bool getDeviceFlagState(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }
