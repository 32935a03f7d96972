// One beacon reader: the beacon's serial port, its thread and what it received. The
// reader thread writes these fields under lock_, other threads read and clear them
// under it (lock_order.h: reader 0's lock before reader 1's).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "main/robot_command.h"
#include "main/robot_state.h"

namespace qxrobot {

struct PositionValue {
  uint8_t address = 0;
  int64_t timestamp = 0;  // 32-bit stamp, or the 64-bit global stamp when realTime
  bool realTime = false;
  int32_t x = 0, y = 0, z = 0;  // mm
  double angle = 0;             // degrees
  bool highResolution = false;
  bool positionOk = false;
  bool ready = false;
  bool processed = false;
};

struct StationaryBeaconPosition {
  uint8_t address = 0;
  int32_t x = 0, y = 0, z = 0;
  bool highResolution = false;
};

struct StationaryBeaconsPositions {
  uint8_t numBeacons = 0;
  StationaryBeaconPosition beacons[30];
  bool updated = false;
};

struct RawIMUValue {
  int32_t acc_x = 0, acc_y = 0, acc_z = 0;
  int16_t gyro_x = 0, gyro_y = 0, gyro_z = 0;
  int16_t compass_x = 0, compass_y = 0, compass_z = 0;
  int64_t timestamp = 0;
  bool realTime = false;
  bool updated = false;
};

struct FusionIMUValue {
  int32_t x = 0, y = 0, z = 0;
  int16_t qw = 0, qx = 0, qy = 0, qz = 0;
  int16_t vx = 0, vy = 0, vz = 0, ax = 0, ay = 0, az = 0;
  int64_t timestamp = 0;
  bool realTime = false;
  float angleYaw = 0;
  uint8_t ultrasoundImuYawMismatch = 0;
  bool updated = false;
};

struct RawDistance {
  uint8_t address_beacon = 0;
  uint32_t distance = 0;
};

struct RawDistances {
  uint8_t address_nimbet = 0;
  RawDistance distances[4];
  int64_t timestamp = 0;
  bool realTime = false;
  uint16_t timeShift = 0;
  bool updated = false;
};

struct UserData4Nimbet {
  uint8_t buf[256] = {};
  uint8_t size = 0;
  bool sendNeeded = false;
};

struct WaypointDataValue {
  bool updated = false;
  uint8_t index = 0, totalNumber = 0;
  int16_t x = 0, y = 0, z = 0;
  uint8_t moveType = 0;
  bool stopWaypointsProgram = false;
  uint8_t robot_command = 0;
  uint8_t path_index = 0;
  uint8_t button_num = 0;
};

struct NimbetRadioSettings {
  uint8_t address = 0, channel = 0, band = 0;
};

struct QuorvantixNimbet {
  uint32_t baudRate = 9600;
  bool isWorking = false;
  bool checkNeeded = false;
  uint8_t searchPortIndex = 0;
  uint8_t openedPortIndex = 0;
  uint8_t address = 0;
  PositionValue* positionBuffer = nullptr;
  StationaryBeaconsPositions positionsBeacons;
  RawIMUValue rawIMU;
  FusionIMUValue fusionIMU;
  RawDistances rawDistances;
  UserData4Nimbet userData4Nimbet;
  WaypointDataValue waypointData;
  NimbetRadioSettings radioSettings;
  RobotSettings rSettings{};
  bool robotSettings_updated = false;
  uint8_t radio_needed = 3;
  uint8_t robotCommand[64] = {};
  bool robotCommand_updated = false;
  int16_t dbg_ireg[8] = {};
  float dbg_freg4 = 0, dbg_freg5 = 0, dbg_freg6 = 0, dbg_freg7 = 0;
  uint32_t totalBytesReceived = 0;
  bool verbose = false;
  bool pause = false;
  std::atomic<bool> terminationRequired{false};
  uint8_t ownIndex = 0;
  void (*anyInputPacketCallback)() = nullptr;
  uint8_t lastValuesCount_ = 0;
  uint8_t lastValues_next = 0;
  bool haveNewValues_ = false;
  std::thread thread_;
  std::mutex lock_;
};

// The port index each reader has open (slot = reader index); 100 and 101 = none.
extern std::atomic<int> selectedPorts[2];
extern std::atomic<bool> nimbetRadioChanged;

// A reader for index 0 or 1, preset; null (with "Not enough memory") when it cannot be made.
QuorvantixNimbet* nimbetCreate(uint8_t index);
// Allocates the position record and starts the reader thread.
void nimbetStart(QuorvantixNimbet* n);
// The latest position not yet delivered (of address, or any when address < 0); a
// record with ready false when there is none. Each position is delivered once.
PositionValue nimbetGetLatestPosition(QuorvantixNimbet* n, int address = -1);
// Queues a user-data block (at most 255 bytes); a block not yet sent is replaced.
void nimbetQueueUserData(QuorvantixNimbet* n, const uint8_t* buf, uint8_t size);
uint32_t nimbetTotalBytes(QuorvantixNimbet* n);
// Diagnostics: the latest position record, stationary beacons and raw IMU on the console
// (coordinates in metres), and copies of the received records, each taken under lock_.
void nimbetPrintLatestPosition(QuorvantixNimbet* n);
StationaryBeaconsPositions nimbetGetStationaryBeacons(QuorvantixNimbet* n);
void nimbetPrintStationaryBeacons(QuorvantixNimbet* n);
RawDistances nimbetGetRawDistances(QuorvantixNimbet* n);
RawIMUValue nimbetGetRawImu(QuorvantixNimbet* n);
void nimbetPrintRawImu(QuorvantixNimbet* n);
FusionIMUValue nimbetGetFusionImu(QuorvantixNimbet* n);
// Prints "Stop Quorvantix nimbet", ends the reader thread and waits for it.
void nimbetStop(QuorvantixNimbet* n);
// Ends the reader thread and waits for it, without a console line.
void nimbetJoin(QuorvantixNimbet* n);
// Frees the position record and the object (its thread must have ended).
void nimbetDestroy(QuorvantixNimbet* n);

}  // namespace qxrobot
