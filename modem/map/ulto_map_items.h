// The items of an ulto map buffer: {uint16 id, uint16 size, payload, CRC-16} as pure
// functions over bytes. Every reader checks the item's length before it reads.
#pragma once

#include <cstdint>
#include <functional>

#include "map/ulto_map.h"

// Largest submap item: 4 members and 64 points, with its CRC.
constexpr uint16_t ULTO_SUBMAP_ITEM_MAX = 36 + 5 * ULTO_SUBMAP_MEMBERS + 9 * ULTO_ITEM_MAX_POINTS + 2;

// Write the framed item (CRC included) to out; return the bytes written.
uint16_t ulto_write_beacon_item(const UltoMapBeacon& b, uint8_t* out);
// The point count must already be at most 64.
uint16_t ulto_write_submap_item(const UltoMapSubmap& s, uint8_t* out);

// Read a whole item (size bytes, CRC excluded). False, and *out untouched, when the
// size does not match the item's own layout.
bool ulto_read_beacon_item(const uint8_t* item, uint16_t size, UltoMapBeacon* out);
// Overwrites the carried fields of *out (not its id); map id in byte 5.
bool ulto_read_submap_item(const uint8_t* item, uint16_t size, UltoMapSubmap* out);

// Calls each(id, item, size) for every item with a good CRC, in buffer order; stops at
// an item that runs past the end.
void ulto_for_each_item(const uint8_t* buf, uint32_t size,
                        const std::function<void(uint16_t id, const uint8_t* item, uint16_t itemSize)>& each);
