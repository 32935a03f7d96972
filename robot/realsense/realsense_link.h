// What the main loop needs from the tracking camera thread, not built yet.
// Placeholder: this build has no camera library, so there is never a camera object.
#pragma once

#include "realsense/realsense.h"

namespace qxrobot {

// Creates the camera object and starts its thread; null when there is no camera.
inline RealsenseItem* realsense_init() { return nullptr; }

}  // namespace qxrobot
