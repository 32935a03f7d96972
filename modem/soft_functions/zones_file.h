// "zones.bin": the zone list between runs. A pure codec (bytes <-> zone records, every
// field packed byte by byte) and the saver and loader around it.
//
// Layout, little-endian: header {u32 signature, u8 zone count, 3 reserved}, then per
// zone a 36-byte record {u32 signature, id, options, i16 z1_cm, i16 z2_cm, 2 reserved,
// i32 margin mm, u16 alarm delay, 2 reserved, point count, 3 reserved, 12 bytes of
// extended settings} followed by its points {i16 xCm, i16 yCm}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "map/limiting_zones.h"

constexpr const char* ZONES_FILE_NAME = "zones.bin";
constexpr uint32_t ZONES_FILE_SIGNATURE = 0x48271608;  // header and every zone record
constexpr size_t ZONES_FILE_HEADER_SIZE = 8;
constexpr size_t ZONES_FILE_RECORD_SIZE = 36;
constexpr size_t ZONES_FILE_POINT_SIZE = 4;
// The largest file the format can describe: 255 zones of 255 points.
constexpr size_t ZONES_FILE_MAX_SIZE =
    ZONES_FILE_HEADER_SIZE + 255 * (ZONES_FILE_RECORD_SIZE + 255 * ZONES_FILE_POINT_SIZE);

enum class ZonesFileResult : uint8_t {
  ok,
  shortHeader,   // fewer than 8 bytes
  badSignature,  // header signature
  badRecord,     // a zone record short or with another signature
  shortPoints,   // a zone's points cut short (that zone is not returned)
};

struct ZonesFileDecoded {
  ZonesFileResult result = ZonesFileResult::shortHeader;
  std::vector<LimitingZone> zones;  // the complete zones read before any fault
  bool headerValid() const { return result != ZonesFileResult::shortHeader && result != ZonesFileResult::badSignature; }
};

std::vector<uint8_t> zonesFileEncode(const LimitingZones& zones);
ZonesFileDecoded zonesFileDecode(const uint8_t* data, size_t size);

// Writes "zones.bin" from limitingZones, power-safe (a failed save keeps the old file).
bool cflash_save_zones();
// Replaces limitingZones by the file's zones once its header is valid; zones read
// before a bad record stay. False (with "Load zones error") on any fault or no file.
bool cflash_load_zones();
