// Console lines of loading and saving "map.bin": the counts always, the record trace
// while debugLoadSaveMap is set.
#pragma once

#include <cstddef>

#include "soft_functions/map_file_codec.h"

enum class MapFileTraceMode { loading, saving };

// "   Devices: %d" and "   Submaps: %d".
void mapFilePrintCounts(size_t devices, size_t submaps);
// One line per submap with its members, then one line per device record.
void mapFileTrace(const MapFileContent& c, MapFileTraceMode mode);
