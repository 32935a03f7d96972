// Writes the map, frozen-distances and zone files over and over, alternating between two
// states, for the power-loss test that kills it at random moments.
//
//   qx_map_files_writer <folder> images   saves both states once, keeping each file of
//                                          state A as "a.<name>" and of B as "b.<name>",
//                                          and leaves the files of state A in place
//   qx_map_files_writer <folder> loop     saves A, then B, then A ... until killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Device/mobile_device.h"
#include "map/limiting_zones.h"
#include "router/router.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"
#include "soft_functions/zones_file.h"

namespace {

const char* const kNames[] = {MAP_FILE_NAME, DISTANCES_FILE_NAME, ZONES_FILE_NAME};

Device* beacon(uint8_t address) {
  Device* dev = router.addDevice(address, amActiveVisible, nullptr);
  if (dev) dev->version.device_type = 22;
  return dev;
}

bool setUp() {
  Device* b5 = beacon(5);
  Device* b6 = beacon(6);
  Device* m = router.addDevice(20, amActiveVisible, nullptr);
  if (!b5 || !b6 || !m) return false;
  m->version.device_type = 23;
  if (!mobileDeviceReplace(m)) return false;
  Submap* s = router.getMap()->getSubmap(0);
  return s && s->addDevice(5, true) && s->addDevice(6, true);
}

// State 0 or 1: positions, map flags, the frozen range and the zone list all differ.
void applyState(int state) {
  const int32_t k = state == 0 ? 0 : 1;
  router.findDevice(5)->map_data.posGlobal.posMm = Vector3int(100 * k, 200 * k, 300 * k);
  router.findDevice(6)->map_data.posGlobal.posMm = Vector3int(4000 + k, 0, 0);
  router.getMap()->mapFlags = 1u + static_cast<uint32_t>(k);
  router.findDevice(5)->rangesContainer.add({6, static_cast<uint32_t>(4000 + 100 * k), RANGE_FLAG_FROZEN});
  limitingZones.deleteAllZones();
  for (uint8_t id = 1; id <= 1 + k; ++id) {
    if (LimitingZone* z = limitingZones.findOrAddZone(id)) z->z1_cm = static_cast<int16_t>(10 * id + k);
  }
}

bool saveAll() { return cflash_save_map() && cflash_save_frozen_ranges() && cflash_save_zones(); }

bool keepAs(const char* prefix) {
  for (const char* name : kNames) {
    const std::string kept = std::string(prefix) + name;
    FILE* in = std::fopen(name, "rb");
    FILE* out = std::fopen(kept.c_str(), "wb");
    if (!in || !out) return false;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) std::fwrite(buf, 1, n, out);
    std::fclose(in);
    if (std::fclose(out) != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || chdir(argv[1]) != 0 || !std::freopen("/dev/null", "w", stdout) || !setUp()) return 2;
  if (std::strcmp(argv[2], "images") == 0) {
    applyState(1);
    if (!saveAll() || !keepAs("b.")) return 1;
    applyState(0);
    return saveAll() && keepAs("a.") ? 0 : 1;
  }
  for (int state = 0;; state ^= 1) {
    applyState(state);
    if (!saveAll()) return 1;
  }
}
