// What the robot program needs from the Android accessory link, not built yet.
// Placeholders: no phone is ever connected (no button is pressed); the link's lock is the first of the
// program's lock order (lock_order.h).
#pragma once

#include <cstdint>
#include <mutex>

namespace qxrobot {

inline std::mutex android_lock_;

inline void androidConnect() {}
inline void androidPassed1Sec() {}
inline void androidUpdateTelemetry() {}
inline void androidUpdateLidars() {}
inline void androidDisconnect() {}
// The phone's direction-button flags; none while no phone is connected.
inline uint8_t androidButtonFlags() { return 0; }

}  // namespace qxrobot
