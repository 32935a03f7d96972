// The USB flash drive at "/media/qx_flash", the robot's field-update medium, once per
// start-up: new voice prompts, an odometry firmware image to transfer, and the check
// whether this program was updated since the last start (its version in
// "./self_version", copies of the program and the API library left on the drive).
// Markers named after the Pi's CPU id keep one drive from updating a robot twice.
// Main thread only.
#pragma once

#include <cstdint>

namespace qxrobot {

#pragma pack(push, 1)
struct VersionStruc {
  uint8_t version_major, version_minor, version_minor2, reserved;
};
#pragma pack(pop)
constexpr VersionStruc ROBOT_OWN_VERSION{7, 40, 7, 0};

void copy_updates();
// True when a firmware image was found (or the drive's odometry marker exists).
bool copy_odo_update();
void check_pi_update(bool odoFilesFound);
void copy_pi_files_back();

}  // namespace qxrobot
