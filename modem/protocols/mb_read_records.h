// Records of the host's reads, each a pure builder from the state it is given to the
// answer bytes. The handlers pick the state; these only lay the bytes out.
#pragma once

#include <cstdint>

#include "soft_functions/cflash_image.h"

struct tdevices_us_range_simple;
class Router;
class Device;
class BeaconsCombinations;
class Submap;
class Map;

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

// Where the scan of a submap's ordered member pairs (transmitter, receiver) goes on at
// the next submap ranges read.
struct MbPairScan {
  uint8_t tx = 0;
  uint8_t rx = 0;
};
// Submap ranges: the next 8 pairs of distinct members, the distance between their
// positions when the submap is frozen, else the transmitter's measured range to the
// receiver (0 when none). Fewer than two members give no items.
void mbBuildSubmapRanges(const Submap& sm, MbPairScan& scan, bool halved, uint8_t* out);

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

// Floors record (0x5020): 16, the floors flags, then from byte 8 sixteen floors of
// [base mm 32][height mm 32][flags][0].
constexpr uint8_t MB_FLOORS_SIZE = 168;
void mbBuildFloors(const tfloors_saveable& f, uint8_t* out);

// Second router record (0x5007): map shift x, y, the map scale as stored, the
// oscilloscope skip count and the frequency-group measure mode.
constexpr uint8_t MB_ROUTER2_SIZE = 56;
void mbBuildRouterParams2(const trouter_saveable2& r, uint8_t* out);

// The modem's routed-device record (0x5002): the map origin's latitude and longitude.
constexpr uint8_t MB_ROUTED_SIZE = 28;
void mbBuildModemRoutedParams(const trouter_saveable& r, uint8_t* out);

// Coordinates read (0x4110 short, 0x4112 extended): six device records, then the flags.
struct MbCoordsFlags {
  bool userPayload, newRanges, imuCached, submapUpdated, streamLog;
};
constexpr uint8_t MB_COORDS_RECORDS = 6;
constexpr uint8_t MB_COORDS_SHORT_SIZE = 100;
constexpr uint8_t MB_COORDS_EXT_SIZE = 136;
uint8_t mbCoordsFlagsByte(const MbCoordsFlags& f);

// A device's routed-device record (0x5002): default height (mobile beacons), flags,
// radio request counters, beacon-pair bytes and its two routed parameter bytes.
void mbBuildRoutedDeviceRecord(const Device& dev, const BeaconsCombinations& pairs, uint8_t* out);

// Positions (0x5003): the device's global position, the submap id asked for and, when
// that submap holds the device, its position there (signed 32-bit mm each).
constexpr uint8_t MB_POSITIONS_SIZE = 32;
void mbBuildPositions(const Device& dev, uint8_t submapId, const Submap* sm, uint8_t* out);

// Router settings record (0x5000): the router block of the settings store with the
// map's trilateration limits; the inverse system's own fields only there.
constexpr uint8_t MB_ROUTER_PARAMS_SIZE = 48;
void mbBuildRouterParams(const trouter_saveable& r, const Map& map, bool inverse, uint8_t* out);
