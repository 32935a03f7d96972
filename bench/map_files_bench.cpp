// Loading and saving the map files at their largest: a map of 254 submaps of four
// members with the device list full (the modem, 200 beacons, 54 mobile beacons each
// with a seven-word no-service bitmap), a full mesh of frozen distances between 254
// beacons, and one save of that map with its fsyncs. Console lines go to /dev/null
// outside the timed part.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "router/router.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"
#include "support/temp_dir.h"

namespace {

// Beacons and mobiles together take addresses 1 to 254, and the modem entry brings the list to 255
// devices. kBeacons also bounds the submap members, so a mobile beacon is never a member.
constexpr uint8_t kBeacons = 200;
constexpr uint8_t kMobiles = 54;
constexpr uint8_t kSubmaps = 254;

// Switches stdout by descriptor, so output from any code in the process is silenced. Both switches
// flush stdio first, because buffered text goes to whichever descriptor is in place when it is
// flushed. The destructor only closes the two saved descriptors, so every on() needs an off()
// before the object goes.
class QuietConsole {
 public:
  QuietConsole() : saved_(dup(STDOUT_FILENO)), null_(open("/dev/null", O_WRONLY)) {}
  ~QuietConsole() {
    close(saved_);
    close(null_);
  }
  void on() {
    std::fflush(stdout);
    dup2(null_, STDOUT_FILENO);
  }
  void off() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
  }

 private:
  int saved_;
  int null_;
};

// Takes the router back to device 0 and one empty submap 0. The list shrinks with each removal, so
// index 1 is taken again and again until one device is left. The device leaves the list before it
// is deleted, since its address is the key for the removal.
void resetRouter() {
  router.getMap()->deleteAllSubmaps();
  while (router.getDevicesCount() > 1) {
    Device* dev = router.getDevice(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
  router.devicesRemovedList.clear();
  router.getMap()->addSubmap(0);
}

MapFileContent maximalMap() {
  MapFileContent c;
  for (uint16_t i = 0; i < kSubmaps; ++i) {
    MapFileSubmap s;
    s.id = static_cast<uint8_t>(i);
    s.controlWord = 0x01;
    // The step of 50 keeps the four addresses of a submap distinct, and the modulo wraps them into
    // 1 to 200. Submap 0 gets 1, 51, 101 and 151; submap 199 gets 200, 50, 100 and 150.
    for (uint8_t k = 0; k < MAP_FILE_SUBMAP_MEMBERS; ++k)
      s.members[k] = {static_cast<uint8_t>(1 + (i + k * 50) % kBeacons), static_cast<int16_t>(k * 10)};
    c.submaps.push_back(s);
  }
  c.devices.push_back(MapFileDevice{});  // the modem
  for (uint16_t a = 1; a <= kBeacons + kMobiles; ++a) {
    MapFileDevice d;
    d.fileIndex = static_cast<uint8_t>(a);
    d.adr = static_cast<uint8_t>(a);
    const bool mobile = a > kBeacons;
    const uint8_t version[6] = {7, 40, 1, static_cast<uint8_t>(mobile ? 23 : 22), 0, 0};
    std::copy(version, version + 6, d.version);
    // Lays the devices out in rows of 20 at 1000 mm spacing: address 45 lands at x = 5000, y =
    // 2000.
    d.pos = Vector3int(1000 * (a % 20), 1000 * (a / 20), 0);
    d.hasNoService = mobile;
    d.noServiceWords = mobile ? MAP_FILE_NO_SERVICE_WORDS : 0;
    // The shift stays below 8, so each byte of a word keeps exactly one set bit: word 0 is
    // 0x01010101, word 3 is 0x08080808.
    for (uint8_t w = 0; w < d.noServiceWords; ++w) d.noService[w] = 0x01010101u << (w % 8);
    c.devices.push_back(d);
  }
  return c;
}

void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A scratch working directory holding the maximal "map.bin".
struct MaximalMapFolder {
  MaximalMapFolder() {
    systemOptions = 0;
    // The file name is relative, so the scratch directory has to be entered before the write.
    dir.enter();
    writeFile(MAP_FILE_NAME, mapFileEncode(maximalMap()));
  }
  TempDir dir;
};

void BM_LoadMaximalMap(benchmark::State& state) {
  MaximalMapFolder folder;
  QuietConsole quiet;
  for (auto _ : state) {
    state.PauseTiming();
    // Each load must start from the same nearly empty router, otherwise later iterations would
    // load on top of the devices and submaps of the one before.
    resetRouter();
    quiet.on();
    state.ResumeTiming();
    benchmark::DoNotOptimize(cflash_init_map());
    state.PauseTiming();
    quiet.off();
    state.ResumeTiming();
  }
  // Read before the final reset, which would bring both counts down to 1.
  state.counters["submaps"] = router.getMap()->getSubmapCount();
  state.counters["devices"] = router.getDevicesCount();
  resetRouter();
}
BENCHMARK(BM_LoadMaximalMap)->Unit(benchmark::kMillisecond);

void BM_SaveMaximalMapWithFsync(benchmark::State& state) {
  MaximalMapFolder folder;
  QuietConsole quiet;
  quiet.on();
  resetRouter();
  // One untimed load fills the router, so that every timed save has the maximal map to write.
  cflash_init_map();
  for (auto _ : state) benchmark::DoNotOptimize(cflash_save_map());
  quiet.off();
  resetRouter();
}
BENCHMARK(BM_SaveMaximalMapWithFsync)->Unit(benchmark::kMillisecond);

void BM_LoadFullMeshDistances(benchmark::State& state) {
  systemOptions = 0;
  TempDir dir;
  dir.enter();
  resetRouter();
  std::vector<DistancesFileItem> items;
  for (uint16_t a = 1; a <= 254; ++a) {
    Device* dev = router.addDevice(static_cast<uint8_t>(a), amActiveVisible, nullptr);
    if (dev) dev->version.device_type = 22;
    // Both directions of a pair are stored with the same distance, 1 to 2 and 2 to 1 both as 1003.
    // That makes 254 * 253 = 64262 items.
    for (uint16_t b = 1; b <= 254; ++b)
      if (a != b) items.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), 1000u + a + b, 0x02});
  }
  writeFile(DISTANCES_FILE_NAME, distancesFileEncode(items));
  for (auto _ : state) {
    state.PauseTiming();
    // Drops the ranges of the previous load but keeps the devices. Index 0 is passed over, and a
    // uint8_t index just suffices for the 255 devices: it stops on reaching 255.
    for (uint8_t i = 1; i < router.getDevicesCount(); ++i) router.getDevice(i)->clearAllRanges();
    state.ResumeTiming();
    benchmark::DoNotOptimize(cflash_load_frozen_ranges());
  }
  state.counters["items"] = static_cast<double>(items.size());
  resetRouter();
}
BENCHMARK(BM_LoadFullMeshDistances)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
