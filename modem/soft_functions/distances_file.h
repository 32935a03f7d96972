// "distances.bin": the frozen distances between stationary beacons between runs. A pure
// codec (bytes <-> items, packed byte by byte) and the saver and loader around it.
//
// Layout, little-endian: header {u32 signature, u32 reserved 0}, then 8-byte items
// {u8 from, u8 to, u32 range mm, u8 flags, u8 reserved} to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Device/ranges_container.h"

constexpr const char* DISTANCES_FILE_NAME = "distances.bin";
constexpr uint32_t DISTANCES_FILE_SIGNATURE = 0x8A297B14;
constexpr size_t DISTANCES_FILE_HEADER_SIZE = 8;
constexpr size_t DISTANCES_FILE_ITEM_SIZE = 8;
// Every beacon holding a range to every other: the largest file the loader reads.
constexpr size_t DISTANCES_FILE_MAX_SIZE = DISTANCES_FILE_HEADER_SIZE + 255u * 255u * DISTANCES_FILE_ITEM_SIZE;

struct DistancesFileItem {
  uint8_t adrFrom = 0;
  uint8_t adrTo = 0;
  uint32_t range = 0;  // mm
  uint8_t flags = 0;
};

enum class DistancesFileResult : uint8_t {
  ok,
  badHeader,    // short header or another signature
  partialItem,  // the file ends inside an item (the items before it are returned)
};

struct DistancesFileDecoded {
  DistancesFileResult result = DistancesFileResult::badHeader;
  std::vector<DistancesFileItem> items;
};

std::vector<uint8_t> distancesFileEncode(const std::vector<DistancesFileItem>& items);
DistancesFileDecoded distancesFileDecode(const uint8_t* data, size_t size);

// Writes every frozen range of the stationary beacons, power-safe. False when the write
// failed (the old file is kept).
bool cflash_save_frozen_ranges();
// Adds the file's items between known stationary beacons to their range tables, frozen
// by the file and marked as such (0x08). False (with "Load distances error") when there
// is no file, the header is bad or the file ends inside an item.
bool cflash_load_frozen_ranges();
