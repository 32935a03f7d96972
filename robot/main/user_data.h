// The user-data block the robot sends back to its main beacon: 0x3101 and 0x3103 in
// turn, each followed by a 0x3106 telemetry-4 item when the motors board queued one.
#pragma once

#include <cstdint>

namespace qxrobot {

constexpr int USER_DATA_MAX = 255;
constexpr uint16_t USER_DATA_ID_STATUS = 0x3101;
constexpr uint16_t USER_DATA_ID_MOVEMENT = 0x3103;
constexpr uint16_t USER_DATA_ID_TELEMETRY4 = 0x3106;

// Writes id little-endian; returns 2.
int writePayloadId(uint16_t id, uint8_t* buf);
// Builds the next block into buf (room for USER_DATA_MAX bytes); returns its size.
int prepareUserDataForNimbet(uint8_t* buf);
// The next block is a 0x3101 one again.
void userDataInit();

}  // namespace qxrobot
