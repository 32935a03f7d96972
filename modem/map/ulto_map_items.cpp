/*
 * Converts beacon and submap records to framed byte items and back, and walks a buffer of such
 * items. A writer puts the payload behind a 4-byte gap, then frame() fills the gap with id and
 * size and appends a CRC that the size does not count. A reader gets the item without its CRC,
 * compares the size with the layout and only then reads the fields in the order they were written.
 * Writer, reader and submapItemSize() therefore have to change together. No state is kept between
 * calls.
 */
#include "map/ulto_map_items.h"

#include "utils/gen_utils.h"

namespace {

// Little-endian writer and reader over one item; the reader's bounds are checked by
// the item size test before any field is read.
struct Put {
  // No bounds are checked here: out must have room for the whole item with its CRC, 29 bytes for a
  // beacon and up to 634 for a submap.
  uint8_t* p;
  uint16_t n = 0;
  void u8(uint32_t v) { p[n++] = static_cast<uint8_t>(v); }
  void u16(uint32_t v) { u8(v), u8(v >> 8); }
  void u32(uint32_t v) { u16(v), u16(v >> 16); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
};

struct Get {
  const uint8_t* p;
  uint16_t n = 0;
  uint8_t u8() { return p[n++]; }
  uint16_t u16() {
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation, and the two bytes could otherwise be swapped.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
};

// Call it last: w.n must already cover header and payload, as it becomes the size field. The CRC
// goes on low byte first, and the walker expects the CRC over the item including these two bytes
// to be 0.
uint16_t frame(Put& w, uint16_t id) {
  w.p[0] = static_cast<uint8_t>(id);
  w.p[1] = static_cast<uint8_t>(id >> 8);
  w.p[2] = static_cast<uint8_t>(w.n);
  w.p[3] = static_cast<uint8_t>(w.n >> 8);
  const uint16_t crc = calc_crc16(w.p, w.n);
  w.u16(crc);
  return w.n;
}

uint16_t submapItemSize(uint8_t members, uint8_t points) {
  // 36 is the fixed part including the 4-byte header. A member adds 5 bytes (address, height) and
  // a point 9 (part index, x, y); z is not carried. Four members and four points give 36 + 20 + 36
  // = 92.
  return static_cast<uint16_t>(36 + 5 * members + 9 * points);
}

}  // namespace

uint16_t ulto_write_beacon_item(const UltoMapBeacon& b, uint8_t* out) {
  Put w{out, 4};
  w.u8(b.address);
  w.i32(b.x_mm), w.i32(b.y_mm), w.i32(b.z_mm), w.i32(b.nimbet_height);
  w.u8(b.nimbet_mode ? 1 : 0);
  w.u8(b.us_tx_freq_high);
  w.u8(b.us_tx_periods);
  // Both values are stored less one in 3 bits, so only 1 to 8 survive the trip. Size 4 and
  // position 2 give 3 | (1 << 3) = 11, which reads back as 4 and 2.
  w.u8(((b.tx_tdma_sequence_size - 1) & 7) | (((b.tx_tdma_sequence_pos - 1) & 7) << 3));
  w.u8(b.tx_jitter_and_pattern);
  w.u8(b.manually_located ? 0x80 : 0);
  return frame(w, ULTO_ITEM_BEACON);
}

uint16_t ulto_write_submap_item(const UltoMapSubmap& s, uint8_t* out) {
  Put w{out, 4};
  const uint8_t n = s.beacons_num < ULTO_SUBMAP_MEMBERS ? s.beacons_num : ULTO_SUBMAP_MEMBERS;
  // A record can hold 255 points, but the item carries the first 64 at most, which keeps it within
  // ULTO_SUBMAP_ITEM_MAX.
  const uint8_t m = s.service_zone_num_points < ULTO_ITEM_MAX_POINTS ? s.service_zone_num_points : ULTO_ITEM_MAX_POINTS;
  w.u8(s.id), w.u8(s.map_id), w.u8(s.radio_channr), w.u8(n);
  for (uint8_t i = 0; i < n; ++i) w.u8(s.beacons[i].address), w.i32(s.beacons[i].height_mm);
  for (uint8_t a : s.starting_beacons) w.u8(a);
  w.u8((s.beacons_on_top ? 1 : 0) | (s.submap_mirrored ? 2 : 0));
  w.u16(static_cast<uint16_t>(s.serviceZoneThicknessCm));
  w.u16(s.rotation_x100deg);
  for (int16_t q : {s.qw, s.qx, s.qy, s.qz}) w.u16(static_cast<uint16_t>(q));
  w.u8(m);
  for (uint8_t i = 0; i < m; ++i) {
    w.u8(s.service_zone[i].partIndex), w.i32(s.service_zone[i].x_mm), w.i32(s.service_zone[i].y_mm);
  }
  w.u8(s.helperBeaconAddress), w.u8(s.maxHelperDistanceDeviation_cm), w.u8(s.maxDistance_m);
  w.i32(s.defaultNimbetsHeight_mm);
  w.u8((s.measure_temperature ? 0x10 : 0) | (s.use_submap_temperature ? 0x20 : 0));
  w.u8(s.measure_temperature_interval_min), w.u8(s.use_temperature_submap);
  return frame(w, ULTO_ITEM_SUBMAP);
}

bool ulto_read_beacon_item(const uint8_t* item, uint16_t size, UltoMapBeacon* out) {
  if (size != ULTO_BEACON_ITEM_SIZE) return false;
  Get r{item, 4};
  UltoMapBeacon& b = *out;
  b.address = r.u8();
  b.x_mm = r.i32(), b.y_mm = r.i32(), b.z_mm = r.i32(), b.nimbet_height = r.i32();
  b.nimbet_mode = r.u8() & 1;
  b.us_tx_freq_high = r.u8();
  b.us_tx_periods = r.u8();
  const uint8_t tdma = r.u8();
  b.tx_tdma_sequence_size = static_cast<uint8_t>((tdma & 7) + 1);
  b.tx_tdma_sequence_pos = static_cast<uint8_t>(((tdma >> 3) & 7) + 1);
  b.tx_jitter_and_pattern = r.u8();
  b.manually_located = r.u8() & 0x80;
  return true;
}

bool ulto_read_submap_item(const uint8_t* item, uint16_t size, UltoMapSubmap* out) {
  if (size < 8) return false;
  const uint8_t n = item[7];
  // The point count sits behind the members, so its offset depends on n: with 2 members it is byte
  // 35. This test makes sure that byte exists before it is read.
  if (size < 26 + 5 * n) return false;
  const uint8_t m = item[25 + 5 * n];
  if (size != submapItemSize(n, m)) return false;
  UltoMapSubmap& s = *out;
  Get r{item, 5};
  s.map_id = r.u8();
  s.radio_channr = r.u8();
  r.u8();
  s.beacons_num = n < ULTO_SUBMAP_MEMBERS ? n : ULTO_SUBMAP_MEMBERS;
  for (uint8_t i = 0; i < n; ++i) {
    const uint8_t address = r.u8();
    const int32_t height = r.i32();
    // Members beyond the fourth are still read, though not stored, so that the fields after them
    // are taken from the right offsets.
    if (i < ULTO_SUBMAP_MEMBERS) s.beacons[i] = {address, height};
  }
  for (uint8_t& a : s.starting_beacons) a = r.u8();
  const uint8_t flags = r.u8();
  s.beacons_on_top = flags & 1;
  s.submap_mirrored = flags & 2;
  s.serviceZoneThicknessCm = r.i16();
  s.rotation_x100deg = r.u16();
  s.qw = r.i16(), s.qx = r.i16(), s.qy = r.i16(), s.qz = r.i16();
  s.service_zone_num_points = r.u8();
  // m can be as high as 255 here, more than the writer produces, and the array has exactly that
  // many places.
  for (uint8_t i = 0; i < m; ++i) {
    SM_ServiceZonePoint& p = s.service_zone[i];
    p.partIndex = r.u8();
    p.x_mm = r.i32(), p.y_mm = r.i32(), p.z_mm = 0;
  }
  s.helperBeaconAddress = r.u8();
  s.maxHelperDistanceDeviation_cm = r.u8();
  s.maxDistance_m = r.u8();
  s.defaultNimbetsHeight_mm = r.i32();
  const uint8_t flags2 = r.u8();
  s.measure_temperature = flags2 & 0x10;
  s.use_submap_temperature = flags2 & 0x20;
  s.measure_temperature_interval_min = r.u8();
  s.use_temperature_submap = r.u8();
  return true;
}

void ulto_for_each_item(const uint8_t* buf, uint32_t size,
                        const std::function<void(uint16_t id, const uint8_t* item, uint16_t itemSize)>& each) {
  uint32_t ofs = 0;
  while (size - ofs >= 4) {
    const uint8_t* item = buf + ofs;
    const uint16_t id = static_cast<uint16_t>(item[0] | (item[1] << 8));
    const uint16_t s = static_cast<uint16_t>(item[2] | (item[3] << 8));
    // The unsigned int sum can't wrap at 16 bits, and returning here keeps ofs from passing size,
    // so size - ofs stays valid.
    if (s + 2u > size - ofs) return;
    // The upper limit lets s + 2 fit the 16-bit length. An item with a bad CRC or a size below 4
    // is passed over by its stated length, and the walk goes on behind it.
    if (s >= 4 && s <= 0xFFFD && calc_crc16(item, static_cast<uint16_t>(s + 2)) == 0) each(id, item, s);
    ofs += s + 2u;
  }
}
