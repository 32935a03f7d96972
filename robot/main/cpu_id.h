// The Pi's CPU serial number, read once at start-up from "/proc/cpuinfo".
#pragma once

#include <cstddef>

namespace qxrobot {

constexpr size_t CPU_ID_TEXT = 256;
extern char cpu_id_full[CPU_ID_TEXT];   // the serial number as the file has it, line end kept
extern char cpu_id_short[CPU_ID_TEXT];  // its last six digits

// Takes one line of the file: a "Serial" line whose whole value (line end stripped) is
// at least six hex digits sets both ids; any other line changes nothing. True when taken.
bool cpuInfoTakeLine(const char* line, char* full, char* shortId);
// Resets both ids to "000000" and reads the file; a missing file leaves them so.
void get_cpu_id();

}  // namespace qxrobot
