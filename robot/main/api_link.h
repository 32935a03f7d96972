// What the robot program needs from the positioning API binding, not built yet.
// Placeholders: no library is present, so loading fails and nothing is unloaded.
#pragma once

#include <cstdint>

namespace qxrobot {

// Loads the library and binds its names; false when it is missing.
inline bool quorvantixAPILoad() { return false; }
// The library's version; false without the library.
inline bool qxAPIVersion(uint32_t* version) {
  (void)version;
  return false;
}
inline void quorvantixAPIFree() {}

}  // namespace qxrobot
