// Device kinds by the hardware type byte of the version record. Type 255 (unknown) and
// every id not listed belong to no kind.
#pragma once

#include <cstdint>

bool deviceIsRobot(uint8_t id);
bool deviceIsBeacon(uint8_t id);  // stationary beacon
bool deviceIsNimbet(uint8_t id);  // mobile beacon
bool deviceIsDSP(uint8_t id, uint8_t usecase);
bool deviceIsBeaconDualRadio(uint8_t id, uint8_t usecase);
bool deviceIsImuSensor(uint8_t id);
bool deviceIsRxOnly(uint8_t id, uint8_t fw_options);
bool deviceIsUltrasonicDevice(uint8_t id);
bool deviceIsRealMobile(uint8_t id);
bool deviceIsMobile(uint8_t id);
bool deviceIsModem(uint8_t id);

// The stationary variant of a mobile-beacon type (23 -> 22, 31 -> 30, 43 -> 42, 45 -> 44).
uint8_t removeNimbetTypeId(uint8_t id);
bool deviceIsSameProduct(uint8_t id1, uint8_t usecase1, uint8_t options1, uint8_t id2, uint8_t usecase2,
                         uint8_t options2);
bool deviceLowPowerSleepFlag(uint16_t vcc);
bool deviceLowPowerDeepSleepFlag(uint16_t vcc);
bool getDeviceFlagState(uint32_t flags, uint32_t mask);
