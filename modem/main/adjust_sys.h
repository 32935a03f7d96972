// System options, kept in "./sys_options" as one decimal number: bit 0 set selects
// the inverse system.
#pragma once

#include <cstdint>

extern int32_t systemOptions;

bool readSystemOptions();
bool writeSystemOptions();
bool setupSystemIA();
bool setupSystemNIA();
bool isInverseSystem();
