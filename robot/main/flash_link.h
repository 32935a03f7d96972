// What the robot program needs from the USB flash drive updates, not built yet.
// Placeholders: no drive is mounted, so there is nothing to copy or update.
#pragma once

namespace qxrobot {

inline void copy_updates() {}
// One step of an odometry firmware transfer, each main-loop pass.
inline void continue_fw_updates() {}

}  // namespace qxrobot
