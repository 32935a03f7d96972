// What the beacon reader object needs from the beacon stream reader thread, not built
// yet. Placeholder: the thread opens no port and idles until it is asked to end.
#pragma once

#include <chrono>
#include <thread>

#include "nimbet/nimbet.h"

namespace qxrobot {

inline void nimbet_reader_thread(QuorvantixNimbet* n) {
  while (!n->terminationRequired.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace qxrobot
