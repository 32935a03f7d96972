/*
 * Turns router, map, submap and device state into the fixed byte records that answer the host's
 * reads. Each builder writes fields at set offsets through small put helpers, low byte first, and
 * most clear the record beforehand so that unused bytes read as zero. No builder checks the size
 * of out, so the caller must supply the full record size. Two builders also change what they are
 * given: the last-ranges one empties ring entries, and the submap one moves its pair scan on, so a
 * repeated call continues rather than repeats.
 */
#include "protocols/mb_read_records.h"

#include <cstdint>
#include <cstring>

#include "Device/device.h"
#include "map/map.h"
#include "map/submap.h"
#include "router/beacon_pairs.h"
#include "router/router.h"

namespace {

// The type takes the low six bits, which leaves the top two free for the state flags below.
constexpr uint8_t TYPE_MASK = 0x3F;
constexpr uint8_t TYPE_DUPLICATE_RUNS = 0x40;
constexpr uint8_t TYPE_NOT_ACTIVE = 0x80;
// Follows the item layout of putDeviceItem, with 255 in the address and type bytes and zero
// elsewhere.
constexpr uint8_t ABSENT_ITEM[MB_DEVICE_PAGE_ITEM] = {255, 0, 0, 255, 0, 0, 0};
constexpr uint8_t MASK_BYTES = ADDRESS_MASK_WORDS * 4;

void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* p, uint32_t v) {
  for (uint8_t b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

void putMask(const uint32_t* words, uint8_t* out) {
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w)
    putU32(out + 4 * w, words[w]);
}

// The null test has to come first, since the other two read the device. A device whose removal
// delay is still running is already listed as absent.
bool listsAsAbsent(const Device* dev, uint8_t hiddenAddress) {
  return !dev || dev->removeDelaySec != 0 || dev->address == hiddenAddress;
}

// The mask keeps the sum from carrying into the top bit. Type 22 with a duplicate timeout running
// gives 22 + 64 = 86, and if the device is also neither visible nor lost the byte becomes 86 + 128
// = 214.
uint8_t typeByte(const Device& dev) {
  uint8_t t = dev.version.device_type & TYPE_MASK;
  if (dev.duplicatedAddressTimeout != 0) t = static_cast<uint8_t>(t + TYPE_DUPLICATE_RUNS);
  if (dev.activity_mode != amActiveVisible && dev.activity_mode != amActiveLost) t |= TYPE_NOT_ACTIVE;
  return t;
}

void putDeviceItem(const Device& dev, uint8_t* item) {
  const DeviceVersion& v = dev.version;
  item[0] = dev.address;
  item[1] = v.major_version;
  item[2] = v.minor_version;
  item[3] = typeByte(dev);
  item[4] = v.minor2_version;
  item[5] = v.options;
  // The host reads the low bit as "versions read".
  item[6] = static_cast<uint8_t>((v.usecase << 3) | (dev.getDeviceFlag(DEV_FLAG_VERSIONS_READ) ? 1 : 0));
}

void putRangeItem(uint8_t* item, uint8_t rx, uint8_t tx, uint32_t mm, bool halved) {
  item[0] = rx;
  item[1] = tx;
  putU16(item + 2, mbRangeField(mm, halved));
}

// A missing device, a missing measurement and a negative distance all come out as 0, so the host
// can't tell them from a true zero.
uint32_t pairRange(const Submap& sm, const Device* tx, const Device* rx) {
  if (!tx || !rx) return 0;
  if (sm.isFrozen()) {
    const int32_t d = tx->map_data.posGlobal.posMm.distance(&rx->map_data.posGlobal.posMm);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
  }
  const RangeTuple* r = tx->rangesContainer.find(rx->address);
  return r ? r->range3d : 0;
}

void putPoint(uint8_t* p, const Vector3int& v) {
  putU32(p, static_cast<uint32_t>(v.x));
  putU32(p + 4, static_cast<uint32_t>(v.y));
  putU32(p + 8, static_cast<uint32_t>(v.z));
}

// The receiver is the inner index and the transmitter moves on when it wraps. With three members
// the distinct pairs (tx, rx) run 0-1, 0-2, 1-0, 1-2, 2-0, 2-1 and then start again. n must not be
// zero.
void advance(MbPairScan& scan, uint8_t n) {
  if (++scan.rx < n) return;
  scan.rx = 0;
  scan.tx = static_cast<uint8_t>((scan.tx + 1) % n);
}

}  // namespace

// Halving comes before the limit: 100000 mm is sent as 50000 when halved, but as 65535 when not.
uint16_t mbRangeField(uint32_t rangeMm, bool halved) {
  const uint32_t v = halved ? rangeMm / 2 : rangeMm;
  return v > 0xFFFFu ? 0xFFFFu : static_cast<uint16_t>(v);
}

bool mbBuildLastRanges(tdevices_us_range_simple* ring, bool halved, uint8_t* out) {
  std::memset(out, 0, MB_RANGES_SIZE);
  uint8_t items = 0;
  for (uint8_t i = 0; i < MB_LAST_RANGES_RING; ++i) {
    tdevices_us_range_simple& e = ring[i];
    if (e.rx_adr == 0 && e.tx_adr == 0) continue;
    if (items == MB_RANGES_ITEMS) return true;
    putRangeItem(out + 4 * items++, e.rx_adr, e.tx_adr, e.range_mm, halved);
    // Zeroing both addresses is what marks the entry empty for the test above; the old range value
    // stays in it but is no longer looked at.
    e.rx_adr = e.tx_adr = 0;
  }
  out[MB_RANGES_OFS_HALVED] = halved ? 1 : 0;
  return false;
}

void mbBuildSubmapRanges(const Submap& sm, MbPairScan& scan, bool halved, uint8_t* out) {
  std::memset(out, 0, MB_RANGES_SIZE);
  out[MB_RANGES_OFS_HALVED] = halved ? 1 : 0;
  const uint8_t n = sm.getDevicesCount();
  // Needed for more than an empty answer: with no members the modulo below would divide by zero,
  // and with one the search for distinct indices would never end.
  if (n < 2) return;
  // The scan is kept between reads and the submap may have lost members since, so both saved
  // indices are brought back below the present count.
  scan.tx = static_cast<uint8_t>(scan.tx % n);
  scan.rx = static_cast<uint8_t>(scan.rx % n);
  // The items are always filled, so small submaps repeat pairs: three members have six ordered
  // pairs, and items seven and eight show the first two again.
  for (uint8_t k = 0; k < MB_RANGES_ITEMS; ++k) {
    while (scan.tx == scan.rx) advance(scan, n);
    const Device* tx = sm.getDevice(scan.tx);
    const Device* rx = sm.getDevice(scan.rx);
    // The addresses come from the submap's own slots, so a member without a device record is still
    // listed, with range 0.
    putRangeItem(out + 4 * k, sm.getDeviceAddress(scan.rx), sm.getDeviceAddress(scan.tx), pairRange(sm, tx, rx),
                 halved);
    advance(scan, n);
  }
}

void mbBuildDeviceListPage(const Router& r, uint8_t page, uint8_t hiddenAddress, uint8_t* out) {
  std::memset(out, 0, MB_DEVICE_PAGE_SIZE);
  const uint8_t count = r.getDevicesCount();
  out[0] = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
  for (uint8_t k = 0; k < MB_DEVICE_PAGE_ITEMS; ++k) {
    // Entry 0 is the modem and is skipped: page 2, item 3 is entry 32 + 1 + 3 = 36. Page 15 ends
    // at entry 256, which would wrap to the modem in 8 bits; as unsigned it stays above any count
    // and is written as absent.
    const unsigned index = 16u * (page & 0x0F) + 1u + k;
    const Device* dev = index < count ? r.getDevice(static_cast<uint8_t>(index)) : nullptr;
    uint8_t* item = out + 1 + MB_DEVICE_PAGE_ITEM * k;
    if (listsAsAbsent(dev, hiddenAddress))
      std::memcpy(item, ABSENT_ITEM, MB_DEVICE_PAGE_ITEM);
    else
      putDeviceItem(*dev, item);
  }
}

// Nothing is cleared here, so the caller decides what stands in the bytes after the two masks.
void mbBuildMasks(const Router& r, uint8_t* out) {
  putMask(r.devDisabledMask, out);
  r.map.getSubmapsMask(out + MASK_BYTES);
}

// The masks are only copied; the update bits stay set in the router after this call.
void mbBuildUpdatesMask(const Router& r, uint8_t* out) {
  std::memset(out, 0, MB_UPDATES_SIZE);
  putMask(r.devTelemetryUpdMask, out);
  putMask(r.submapUpdMask, out + MASK_BYTES);
}

void mbBuildFloors(const tfloors_saveable& f, uint8_t* out) {
  constexpr uint8_t FLOORS_MARK = 16;
  constexpr uint8_t FLOOR_ITEM = 10;
  std::memset(out, 0, MB_FLOORS_SIZE);
  out[0] = FLOORS_MARK;
  out[1] = f.flags;
  for (uint8_t i = 0; i < CFLASH_FLOORS_NUM; ++i) {
    // Floor 2 starts at byte 8 + 20 = 28 and has its flags at 36. Floor 15 starts at 158 and ends
    // at 167, the last byte of the record, so one more floor would not fit.
    uint8_t* item = out + 8 + FLOOR_ITEM * i;
    putU32(item, static_cast<uint32_t>(f.floors[i].baseLevel_mm));
    putU32(item + 4, static_cast<uint32_t>(f.floors[i].height_mm));
    item[8] = f.floors[i].flags;
  }
}

void mbBuildRouterParams2(const trouter_saveable2& r, uint8_t* out) {
  std::memset(out, 0, MB_ROUTER2_SIZE);
  putU16(out, static_cast<uint16_t>(r.host_map_shift_x));
  putU16(out + 2, static_cast<uint16_t>(r.host_map_shift_y));
  // The scale is copied as four raw bytes in memory order, unlike the shifts, which go through
  // putU16.
  std::memcpy(out + 4, &r.host_map_scale, 4);
  out[8] = r.oscill_skip_count;
  out[9] = r.freq_group_measure_mode;
}

void mbBuildModemRoutedParams(const trouter_saveable& r, uint8_t* out) {
  std::memset(out, 0, MB_ROUTED_SIZE);
  putU32(out + 16, static_cast<uint32_t>(r.latitude_x100ndeg));
  putU32(out + 20, static_cast<uint32_t>(r.longitude_x100ndeg));
}

// Each flag has its own bit: new ranges together with an updated submap give 0x08 + 0x20 = 0x28.
uint8_t mbCoordsFlagsByte(const MbCoordsFlags& f) {
  return static_cast<uint8_t>((f.userPayload ? 0x04 : 0) | (f.newRanges ? 0x08 : 0) | (f.imuCached ? 0x10 : 0) |
                              (f.submapUpdated ? 0x20 : 0) | (f.streamLog ? 0x40 : 0));
}

void mbBuildRoutedDeviceRecord(const Device& dev, const BeaconsCombinations& pairs, uint8_t* out) {
  std::memset(out, 0, MB_ROUTED_SIZE);
  if (dev.isMobile()) {
    // The field is 16 bits: a taller height is held at its limit rather than wrapped.
    const int32_t h = dev.defaultHeightMm < INT16_MIN ? INT16_MIN : dev.defaultHeightMm > INT16_MAX ? INT16_MAX
                                                                                                  : dev.defaultHeightMm;
    // A negative height goes out in two's complement: -200 becomes 65336. Other kinds of device
    // leave these two bytes at zero.
    putU16(out, static_cast<uint16_t>(static_cast<int16_t>(h)));
  }
  // The third bit is inverted: 0x20 is set while the RTP parameters have not been read.
  out[2] = static_cast<uint8_t>((dev.getDeviceFlag(DEV_FLAG_POS_FIXED) ? 0x08 : 0) |
                                (dev.getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED) ? 0x10 : 0) |
                                (dev.getDeviceFlag(DEV_FLAG_RTP_PARAMS_READ) ? 0 : 0x20));
  putU16(out + 6, dev.radio_requests_num);
  putU16(out + 8, dev.radio_requests_fail_num);
  pairs.addRoutedDeviceParams(dev.address, out, MB_ROUTED_SIZE);
  // Written after the pairs call, which is given the whole record, so these two bytes hold the
  // device's own values whatever that call put there.
  out[13] = dev.rtp_params[0];
  out[14] = dev.rtp_params[1];
}

void mbBuildPositions(const Device& dev, uint8_t submapId, const Submap* sm, uint8_t* out) {
  std::memset(out, 0, MB_POSITIONS_SIZE);
  putPoint(out, dev.map_data.posGlobal.posMm);
  // The id is echoed even when the submap is null or doesn't hold the device; the local position
  // then stays zero, which looks the same as a place at the submap's origin.
  out[12] = submapId;
  const SubmapDevice* member = sm ? sm->findSubmapDevice(dev.address) : nullptr;
  if (member) putPoint(out + 13, member->posMm);
}

void mbBuildRouterParams(const trouter_saveable& r, const Map& map, bool inverse, uint8_t* out) {
  constexpr uint8_t RECORD_MARK_A = 136;
  constexpr uint8_t RECORD_MARK_B = 19;
  std::memset(out, 0, MB_ROUTER_PARAMS_SIZE);
  out[0] = r.minUsSignalQuality;
  putU16(out + 1, map.getTrilaterationCaseMaxDelta());
  putU16(out + 3, map.getTrilaterationCaseCondMaxDelta());
  // The control word is spread over three separate bytes: 0x123456 puts 0x12 here, 0x34 in byte 19
  // and 0x56 in byte 28.
  out[5] = static_cast<uint8_t>(r.controlWord >> 16);
  putU16(out + 7, map.getTrilaterationTriangleMaxDiff());
  if (inverse) out[9] = r.rssi_trust;
  out[10] = r.m1m2_submap1_id;
  out[11] = r.m1m2_submap2_id;
  out[12] = r.measurement_mode;
  putU16(out + 13, static_cast<uint16_t>(r.distance_param_a));
  out[18] = r.nimbetsPosWindowSize;
  out[19] = static_cast<uint8_t>(r.controlWord >> 8);
  out[20] = static_cast<uint8_t>(r.temperature_air_minus23);
  out[25] = r.nimbetsDistanceFilterSize;
  out[28] = static_cast<uint8_t>(r.controlWord);
  out[29] = RECORD_MARK_A;
  out[30] = RECORD_MARK_B;
  out[31] = r.updateRateIndex;
  // For other systems these bytes, like byte 9 above, keep the zero from the clearing.
  if (inverse) {
    out[32] = r.jitterAndTdmaMode;
    out[33] = r.jitterArea;
    out[34] = r.numNimbetsAnswersPerCycle;
  }
  out[35] = static_cast<uint8_t>(r.controlWord2);
  out[39] = r.spot_filtering_samples_and_flags;
  out[40] = r.spot_filtering_max_jump_x10cm;
  out[42] = static_cast<uint8_t>(r.timingCorrection_ms);
  out[43] = r.trackQualityRadiusMax;
  out[44] = r.trackQualityRadiusCoef;
  out[45] = r.trackQualityColorCoef;
}
