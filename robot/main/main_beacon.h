// The choice of the main beacon among the two readers, made once a second.
#pragma once

#include <atomic>
#include <cstdint>

#include "nimbet/nimbet.h"

namespace qxrobot {

extern QuorvantixNimbet* nimbet_1;  // reader 0
extern QuorvantixNimbet* nimbet_2;  // reader 1
extern std::atomic<QuorvantixNimbet*> nimbet_main;

// 0 or 1 for the main reader, -1 for none.
int chooseMainBeacon(uint8_t address0, bool working0, uint8_t address1, bool working1);
// Reads both readers (each under its lock), sets nimbet_main and prints a new choice.
void updateMainNimbet();

}  // namespace qxrobot
