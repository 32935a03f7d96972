// Records of the host's reads, each a pure builder from the state it is given to the
// answer bytes. The handlers pick the state; these only lay the bytes out.
#pragma once

#include <cstdint>

struct tdevices_us_range_simple;
class Router;

// Last ranges (0x4000) and submap ranges (0x4001): 8 items of [rx][tx][range 16 bits],
// then the scale byte.
constexpr uint8_t MB_RANGES_SIZE = 40;
constexpr uint8_t MB_RANGES_ITEMS = 8;
constexpr uint8_t MB_RANGES_OFS_HALVED = 32;
constexpr uint8_t MB_LAST_RANGES_RING = 16;

// A range in mm as the host reads it: halved on the long range scale, and held at 65535
// past the 16-bit field rather than wrapped to a small wrong distance.
uint16_t mbRangeField(uint32_t rangeMm, bool halved);

// Copies the non-empty entries of the ring (either address non-zero) into up to 8 items
// of out, emptying each entry copied. Returns true when a ninth non-empty entry was left
// for the next read.
bool mbBuildLastRanges(tdevices_us_range_simple* ring, bool halved, uint8_t* out);

// Device list page (0x31xx): byte 0 the count without the modem, from byte 1 sixteen
// 7-byte items of list entries 16p + 1 .. 16p + 16; hiddenAddress is written as absent.
constexpr uint8_t MB_DEVICE_PAGE_SIZE = 114;
constexpr uint8_t MB_DEVICE_PAGE_ITEMS = 16;
constexpr uint8_t MB_DEVICE_PAGE_ITEM = 7;
void mbBuildDeviceListPage(const Router& r, uint8_t page, uint8_t hiddenAddress, uint8_t* out);

// Masks (0x5001): the disabled-devices mask in bytes 0-31, the submaps mask from 32.
constexpr uint8_t MB_MASKS_SHORT = 64;
constexpr uint8_t MB_MASKS_LONG = 128;
void mbBuildMasks(const Router& r, uint8_t* out);

// Updates mask (0x5030): the telemetry-updated devices, then the updated submaps.
constexpr uint8_t MB_UPDATES_SIZE = 100;
void mbBuildUpdatesMask(const Router& r, uint8_t* out);
