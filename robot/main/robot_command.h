// The robot command record's tag: bytes 4 to 6 of every genuine robot command. The
// host's tools, this program and every simulated peer use this one constant.
#pragma once

#include <cstdint>

namespace qxrobot {

constexpr uint8_t ROBOT_COMMAND_TAG[3] = {0x5A, 0xA5, 0x3C};

enum RobotCommandCode : uint8_t { rc_map_message = 22, rc_waypoints_message = 23, rc_calibrate = 24 };

}  // namespace qxrobot
