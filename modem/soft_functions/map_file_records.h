// What the two map saves share: the device record of a live device and the write of a
// whole image with its trace.
#pragma once

#include "Device/device.h"
#include "soft_functions/map_file_codec.h"

MapFileDevice mapFileDeviceRecord(Device& d);
// Encodes c and writes "map.bin" power-safe; the trace lines when debugLoadSaveMap.
bool mapFileWriteImage(const MapFileContent& c);

// The helper beacon, control byte 2 and temperature settings, named alike in the live
// submap and in the ulto map's view of one.
template <typename S>
void mapFileCopyHelperAndTemperature(const S& s, MapFileSubmap& r) {
  r.helperBeaconAddress = s.helperBeaconAddress;
  r.maxHelperDistanceDeviation_cm = s.maxHelperDistanceDeviation_cm;
  r.controlWord2 = s.controlWord2;
  r.measureTemperatureIntervalMin = s.measureTemperatureIntervalMin;
  r.useTemperatureSubmap = s.useTemperatureSubmap;
}
