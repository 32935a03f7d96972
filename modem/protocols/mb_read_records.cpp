#include "protocols/mb_read_records.h"

#include <cstring>

#include "Device/device.h"
#include "router/router.h"

namespace {

constexpr uint8_t TYPE_MASK = 0x3F;
constexpr uint8_t TYPE_DUPLICATE_RUNS = 0x40;
constexpr uint8_t TYPE_NOT_ACTIVE = 0x80;
constexpr uint8_t ABSENT_ITEM[MB_DEVICE_PAGE_ITEM] = {255, 0, 0, 255, 0, 0, 0};
constexpr uint8_t MASK_BYTES = ADDRESS_MASK_WORDS * 4;

void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putMask(const uint32_t* words, uint8_t* out) {
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w)
    for (uint8_t b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

bool listsAsAbsent(const Device* dev, uint8_t hiddenAddress) {
  return !dev || dev->removeDelaySec != 0 || dev->address == hiddenAddress;
}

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

}  // namespace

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
    uint8_t* item = out + 4 * items++;
    item[0] = e.rx_adr;
    item[1] = e.tx_adr;
    putU16(item + 2, mbRangeField(e.range_mm, halved));
    e.rx_adr = e.tx_adr = 0;
  }
  out[MB_RANGES_OFS_HALVED] = halved ? 1 : 0;
  return false;
}

void mbBuildDeviceListPage(const Router& r, uint8_t page, uint8_t hiddenAddress, uint8_t* out) {
  std::memset(out, 0, MB_DEVICE_PAGE_SIZE);
  const uint8_t count = r.getDevicesCount();
  out[0] = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
  for (uint8_t k = 0; k < MB_DEVICE_PAGE_ITEMS; ++k) {
    const unsigned index = 16u * (page & 0x0F) + 1u + k;
    const Device* dev = index < count ? r.getDevice(static_cast<uint8_t>(index)) : nullptr;
    uint8_t* item = out + 1 + MB_DEVICE_PAGE_ITEM * k;
    if (listsAsAbsent(dev, hiddenAddress))
      std::memcpy(item, ABSENT_ITEM, MB_DEVICE_PAGE_ITEM);
    else
      putDeviceItem(*dev, item);
  }
}

void mbBuildMasks(const Router& r, uint8_t* out) {
  putMask(r.devDisabledMask, out);
  r.map.getSubmapsMask(out + MASK_BYTES);
}

void mbBuildUpdatesMask(const Router& r, uint8_t* out) {
  std::memset(out, 0, MB_UPDATES_SIZE);
  putMask(r.devTelemetryUpdMask, out);
  putMask(r.submapUpdMask, out + MASK_BYTES);
}
