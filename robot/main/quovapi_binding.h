// The robot program's binding of the positioning API library "libquovapi.so": loaded
// at run time by file name, its 56 functions bound by name, each called through a
// wrapper that converts a program record to or from the library's packed buffer. A
// wrapper whose function is unbound returns false without calling anything.
#pragma once

#include <cstdint>

#include "main/api_records.h"

namespace qxrobot {

// The library's file name, found by the dynamic loader's own search.
extern const char* const QUOVAPI_LIBRARY;

// Loads QUOVAPI_LIBRARY lazily and binds every name; false when it cannot be loaded.
bool quorvantixAPILoad();
// The same from a given file (a path loads that very file).
bool quorvantixAPILoadFrom(const char* file);
// Unloads the library when it was loaded; every wrapper then returns false.
void quorvantixAPIFree();
bool quorvantixAPILoaded();

// Wrappers the program calls. Device address 255 is the motors board.
bool qxAPIVersion(uint32_t* version);
// The path is cut to 254 characters.
bool qxOpenPortByName(const char* path);
void qxClosePort();
bool qxGetVersionAndId(uint8_t address, QuorvantixDeviceVersion* version);
bool qxSetMotorsControl(uint8_t address, const QuorvantixMotorsSettings& settings);
bool qxSetMotorsControl2(uint8_t address, const QuorvantixMotorsSettings2& settings);
bool qxSetRobotProgramItem2(uint8_t address, const QuorvantixRobotProgramItem2& item);
bool qxSetRobotCommand(uint8_t address, const QuorvantixRobotCommand& command);
bool qxSetRobotPosition(uint8_t address, const QuorvantixRobotPosition& position);
bool qxGetRobotTelemetry(uint8_t address, QuorvantixRobotTelemetry* telemetry);
// settings->page selects the page; its data are filled on success.
bool qxGetRobotSettings(uint8_t address, QuorvantixRobotSettings* settings);
bool qxSetRobotSettings(uint8_t address, const QuorvantixRobotSettings& settings);
bool qxWriteFwAddress(uint32_t address);
bool qxWriteFwBuffer(const QuorvantixFwItem& item);
bool qxStartFwUpdate();
bool qxRobotQ7GetLidars(QuorvantixRobotQ7Lidars* lidars);

// Wrappers of the names nothing in the program calls.
bool qxOpenPort();
bool qxGetDevicesList(QuorvantixData* list);
bool qxWakeDevice(uint8_t address);
bool qxSendToSleepDevice(uint8_t address);
bool qxGetBeaconTelemetry(uint8_t address, QuorvantixData* telemetry);
bool qxGetLastLocations(QuorvantixData* pack);
bool qxGetLastLocations2(QuorvantixData* pack);
bool qxGetLastDistances(QuorvantixData* pack);
bool qxGetUpdateRateSetting(uint8_t* rateHz);
bool qxSetUpdateRateSetting(uint8_t rateHz);
bool qxAddSubmap(uint8_t id);
bool qxDeleteSubmap(uint8_t id);
bool qxFreezeSubmap(uint8_t id);
bool qxUnfreezeSubmap(uint8_t id);
bool qxGetSubmapSettings(uint8_t id, QuorvantixData* settings);
bool qxSetSubmapSettings(uint8_t id, const QuorvantixData& settings);
bool qxGetUltrasoundSettings(uint8_t address, QuorvantixData* settings);
bool qxSetUltrasoundSettings(uint8_t address, const QuorvantixData& settings);
bool qxEraseMap();
bool qxSetDefaultSettings(uint8_t address);
bool qxFreezeMap();
bool qxUnfreezeMap();
bool qxBeaconsToAxes(uint8_t address0, uint8_t addressX, uint8_t addressY);
// At most 59 bytes per call (offset and size share the buffer); larger sizes fail.
bool qxReadFlashDump(uint32_t offset, uint8_t size, uint8_t* data);
bool qxWriteFlashDump(uint32_t offset, uint8_t size, const uint8_t* data);
bool qxResetDevice(uint8_t address);
bool qxGetAirTemperature(int16_t* temperature);
bool qxSetAirTemperature(int16_t temperature);
bool qxSetBeaconLocation(uint8_t address, int32_t x, int32_t y, int32_t z);
bool qxSetBeaconsDistance(uint8_t address1, uint8_t address2, uint32_t distance);
bool qxSetRobotProgramItem(uint8_t address, const QuorvantixRobotProgramItem& item);
bool qxRobotQ7GetPower(QuorvantixData* power);
bool qxRobotQ7GetEncoders(QuorvantixData* encoders);
bool qxRobotQ7GetLocation(QuorvantixData* location);
bool qxRobotQ7GetRawIMU(QuorvantixData* imu);
bool qxRobotQ7SetMotors(const QuorvantixData& motors);
bool qxDeviceIsModem(uint8_t type);
bool qxDeviceIsBeacon(uint8_t type);
bool qxDeviceIsNimbet(uint8_t type);
bool qxDeviceIsRobot(uint8_t type);

}  // namespace qxrobot
