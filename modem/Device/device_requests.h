// Pending device requests kept in each device: two 32-bit request words (ids 0-63) and
// a 2-bit mode for each id below 50; and the planning of the map-related requests for
// mobile beacons. The request ids and their exchanges belong to the request layer.
#pragma once

#include <cstdint>

class Device;

// Request ids used by the device and map code.
constexpr uint8_t DEV_RQ_READ_VERSIONS = 11;
constexpr uint8_t DEV_RQ_SCHEDULE = 40;
constexpr uint8_t DEV_RQ_BROADCAST_OWL_POS = 41;
constexpr uint8_t DEV_RQ_OWL_POS_FOR_NIMBET = 42;
constexpr uint8_t DEV_RQ_SUBMAP_SETTINGS = 43;
constexpr uint8_t DEV_RQ_ZONE_SETTINGS = 44;
constexpr uint8_t DEV_RQ_NIMBET_POS = 45;
constexpr uint8_t DEV_RQ_ULTO_MAP_PART = 49;
constexpr uint8_t DEV_RQ_MODE_INTERNAL = 3;

bool setDeviceRequestFlag(Device* dev, uint8_t id, uint8_t mode);
bool getDeviceRequestFlag(const Device* dev, uint8_t id);
uint8_t getDeviceRequestMode(const Device* dev, uint8_t id);
void clearDeviceRequestFlag(Device* dev, uint8_t id);
bool isWaitingDeviceRequest(const Device* dev);
void deviceClearRequestFlags(uint8_t address);
void deviceSetWaitingTRAnswer(Device* dev, bool v);
bool activeVisibleDevice(const Device* dev);

void devicePlanScheduleRequestMain(Device* dev);
// 2 when not active-visible; else 1 for a stationary beacon, 0 for a mobile beacon
// (both get the schedule request), 2 for any other device.
uint8_t devicePlanScheduleRequest(Device* dev);
void devicePlanSendBroadcastOwlPosRequest(Device* dev);
void devicePlanSendAddressedNimbetPosRequest(Device* dev, bool unfreeze);
void devicePlanSendOwlPosRequestForNimbet(Device* dev);
void devicePlanSendSubmapSettingsForNimbet(Device* dev);
void devicePlanSendZoneSettingsForNimbet(Device* dev);
void deviceAddSendZoneSettingsForNimbet(Device* dev);
void deviceClearSendOwlPosRequestForNimbet(Device* dev);
void deviceClearSendNimbetPosRequestForNimbet(Device* dev);
void deviceClearSendSubmapSettingsForNimbet(Device* dev);
void deviceClearSendZoneSettingsForNimbet(Device* dev);
