// What the two map saves share: the device record of a live device and the write of a
// whole image with its trace.
#pragma once

#include "Device/device.h"
#include "soft_functions/map_file_codec.h"

MapFileDevice mapFileDeviceRecord(Device& d);
// Encodes c and writes "map.bin" power-safe; the trace lines when debugLoadSaveMap.
bool mapFileWriteImage(const MapFileContent& c);
