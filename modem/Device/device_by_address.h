// Helpers that address a device by its radio address through the router: its ranges
// and its list of up to four submap ids (255 = empty slot).
#pragma once

#include <cstdint>

class Device;

uint32_t deviceGet3dRange(uint8_t deviceObjAddr, uint8_t deviceToAddr, uint8_t options);
bool deviceRemoveRangeCheck(uint8_t deviceObjAddr, uint8_t deviceToAddr);
bool deviceRangeUnuseful(uint8_t address, uint8_t txAddress);

void getDeviceSubmaps(uint8_t address, uint8_t* submapsBuf);
void refreshDeviceSubmaps(Device* dev);
bool deviceIsInAnySubmap(uint8_t address);
bool deviceIsInSubmap(uint8_t address, uint8_t submapId);
bool deviceIsInAnyTrackableSubmap(uint8_t address);
bool addSubmapForDevice(uint8_t address, uint8_t submapId);
void removeSubmapFromDevice(uint8_t address, uint8_t submapId);
