/*
 * Prints map records to stdout as text, only reading the content it is given. mapFileTrace sends
 * each submap record through traceSubmap, then prints the device records under one heading. The
 * mode changes only a submap's lines: their spacing, and whether the device heading carries a
 * count.
 */
#include "soft_functions/map_file_trace.h"

#include <cstdio>

namespace {

uint8_t memberCount(const MapFileSubmap& s) {
  uint8_t n = 0;
  // Used slots need not come first: addresses 5, 0, 7, 0 give 2.
  for (const MapFileMember& m : s.members) n += m.address != 0 ? 1 : 0;
  return n;
}

void traceSubmap(const MapFileSubmap& s, MapFileTraceMode mode) {
  const bool saving = mode == MapFileTraceMode::saving;
  // The id is printed twice, the second time as a float, as the lines always were.
  std::printf(saving ? "   Submap %d: %f,%f,%f   %f \r\n" : "   Submap %d: %f,%f,%f    %f \r\n", s.id,
              static_cast<double>(s.id), static_cast<double>(s.basePoint.x), static_cast<double>(s.basePoint.y),
              static_cast<double>(s.basePoint.z));
  if (saving)
    std::printf("   Devices: %d \r\n", memberCount(s));
  else
    std::fputs("   Devices: \r", stdout);
  for (const MapFileMember& m : s.members) {
    // The height is in whole centimetres but prints with six decimals, 150 as 150.000000.
    if (m.address != 0) std::printf("     device %d   h= %f\r\n", m.address, static_cast<double>(m.heightCm));
  }
}

}  // namespace

void mapFilePrintCounts(size_t devices, size_t submaps) {
  std::printf("   Devices: %d\r\n", static_cast<int>(devices));
  std::printf("   Submaps: %d\r\n", static_cast<int>(submaps));
}

void mapFileTrace(const MapFileContent& c, MapFileTraceMode mode) {
  for (const MapFileSubmap& s : c.submaps) traceSubmap(s, mode);
  std::fputs("   Devices: \r", stdout);
  for (const MapFileDevice& d : c.devices)
    std::printf("     %d: %d.%d %d type %d\r\n", d.adr, d.version[0], d.version[1], d.version[2], d.version[3]);
}
