// The host's 22-byte coordinate record over a device table made from the input: any
// addresses, kinds, flags, positions, position states and handover buffers. Checked:
// the record stays within its 22 bytes; it never describes the modem itself; a record
// that was written names a listed device, carries only the defined flag bits and a
// submap byte of the defined form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Device/mobile_device.h"
#include "map/map_host_coord.h"
#include "router/router.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  const uint8_t* d;
  size_t n, at;
  uint8_t byte() { return at < n ? d[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
};

void clearDevices() {
  while (router.devicesList.getCount() > 1) {
    Device* dev = router.devicesList.getByIndex(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
  router.devicesRemovedList.clear();
}

void fillDevice(Device* dev, Reader& r) {
  dev->deviceFlags32 = r.u32();
  dev->map_data.usb_transmit_needed = r.byte() & 1;
  dev->map_data.posGlobal.mapPosState = static_cast<MapPosState>(r.byte() % 3);
  dev->map_data.posGlobal.trustPercents = r.byte();
  dev->map_data.posGlobal.posMm.set(static_cast<int32_t>(r.u32()), static_cast<int32_t>(r.u32()),
                                    static_cast<int32_t>(r.u32()));
}

void addDevice(Reader& r) {
  uint8_t address = r.byte();
  uint8_t type = r.byte();
  Device* dev = router.addDevice(address, amActiveVisible, nullptr);
  if (!dev) return;
  dev->version.device_type = type;
  if (dev->isMobile()) {
    MobileDevice* m = mobileDeviceReplace(dev);
    if (!m) return;
    m->hard_handover_buf_pos = r.byte();
    for (NimbetBufferedPosition& e : m->hard_handover_buffer) {
      e.x_mm = static_cast<int32_t>(r.u32());
      e.quality = r.byte();
    }
    dev = m;
  }
  fillDevice(dev, r);
}

bool listed(uint8_t address) { return address != 0 && router.findDevice(address) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  require(quiet);
  Reader r{data, size, 0};
  clearDevices();
  uint8_t devices = r.byte() % 8;
  for (uint8_t i = 0; i < devices; i++) addDevice(r);
  uint8_t nNimbets = r.byte();
  for (uint8_t ind = 0; ind < 6; ind++) {
    // Exactly the record's size on the heap, so that a write past it is caught.
    std::vector<uint8_t> rec(MAP_HOST_COORD_RECORD_SIZE, 0);
    CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(rec.data(), ind, nNimbets);
    bool untouched = true;
    for (uint8_t b : rec) untouched = untouched && b == 0;
    if (untouched) continue;
    require(rec[0] == 0 ? router.getDevicesCount() <= 1 : listed(rec[0]));
    require((rec[13] & ~0x75) == 0);           // no position, alarm/useful, not trusted, radio fail, alternative
    require((rec[14] & 0x60) == 0);            // submap number (5 bits) and the IMU bit
  }
  clearDevices();
  return 0;
}
