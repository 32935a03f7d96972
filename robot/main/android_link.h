// What the robot program needs from the Android accessory link, not built yet.
// Placeholders: no phone is ever connected; the link's lock is the first of the
// program's lock order (lock_order.h).
#pragma once

#include <mutex>

namespace qxrobot {

inline std::mutex android_lock_;

inline void androidConnect() {}
inline void androidPassed1Sec() {}
inline void androidUpdateTelemetry() {}
inline void androidUpdateLidars() {}
inline void androidDisconnect() {}

}  // namespace qxrobot
