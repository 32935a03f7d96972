// The ulto map store at its limits: 255 beacons and 255 submaps (every submap id) of
// four members and 64 service-area points, about 167 KB of items. Parsing that buffer,
// rebuilding it, a sync with a live map of 250 beacons, the change-only save of an
// unchanged store, and reading a settings file of 1000 sections.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "main/adjust_sys.h"
#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "quiet_console.h"
#include "router/router.h"
#include "router/ulto_network.h"
#include "soft_functions/map_file.h"
#include "soft_functions/map_file_codec.h"
#include "support/temp_dir.h"

namespace {

// Ids run from 0 to 254 in both lists, so id 255 never appears in the generated text.
constexpr int kBeacons = 255;
constexpr int kSubmaps = 255;

std::string section(const char* name, int n) { return "[" + std::string(name) + " " + std::to_string(n) + "]\n"; }

// 255 beacon sections, 255 submap sections, 255 map sections and 235 repeated submap
// sections: 1000 in all.
std::string largestIni() {
  // Text is generated rather than stored, and the same calls give the same bytes, so the
  // benchmarks that use it work on equal input.
  std::string t;
  for (int m = 0; m < 255; ++m) t += section("map", m) + "Radio_channr = " + std::to_string(m % 8) + "\n";
  for (int a = 0; a < kBeacons; ++a)
    t += section("beacon", a) + "Position_X = " + std::to_string(a) + ".5\nPosition_Y = -1.25\nUS_Frequency = 31000\n";
  // The index runs from 0 to 489 and wraps at 255, so submaps 0 to 234 come twice with identical
  // text. The repeats add parsing work but no new ids.
  for (int i = 0; i < kSubmaps + 235; ++i) {
    const int id = i % kSubmaps;
    t += section("submap", id) + "Map_ID = " + std::to_string(id % 255) + "\nSubmap_plane_ex = 1\nSubmap_plane_ey = 2\n"
         "Submap_plane_ez = 3\n";
    // The offsets 0, 60, 120 and 180 stay below 255, so the four members are distinct: submap 200
    // gets beacons 200, 5, 65 and 125.
    for (int k = 0; k < 4; ++k) t += "beacon" + std::to_string((id + k * 60) % kBeacons) + " = 1\n";
    for (int p = 0; p < 64; ++p) t += "Service_area_X" + std::to_string(p) + " = " + std::to_string(p) + ".1\n";
  }
  return t;
}

// Goes from text to store to binary buffer, then copies the bytes into a vector, so callers do not
// depend on the local store, which ends here.
std::vector<uint8_t> largestBuffer() {
  const std::string ini = largestIni();
  UltoMap store;
  ultomap_parse_ini(ini.data(), ini.size(), store);
  store.createUltoMapBuffer();
  return std::vector<uint8_t>(store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
}

void BM_ParseLargestBuffer(benchmark::State& state) {
  const std::vector<uint8_t> buf = largestBuffer();
  UltoMap store;
  // One store serves the whole loop, so from the second pass on the parse meets a store already
  // filled from the same bytes.
  for (auto _ : state) store.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
  state.counters["bytes"] = static_cast<double>(buf.size());
  state.counters["submaps"] = store.submapsList.count();
}
BENCHMARK(BM_ParseLargestBuffer)->Unit(benchmark::kMillisecond);

void BM_BuildLargestBuffer(benchmark::State& state) {
  const std::vector<uint8_t> buf = largestBuffer();
  UltoMap store;
  // Filling the store before the loop keeps parsing out of the timing, which then covers the build
  // alone.
  store.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
  for (auto _ : state) store.createUltoMapBuffer();
  state.counters["bytes"] = store.ultoMapBufferSize;
}
BENCHMARK(BM_BuildLargestBuffer)->Unit(benchmark::kMillisecond);

void BM_ReadIniOf1000Sections(benchmark::State& state) {
  const std::string ini = largestIni();
  for (auto _ : state) {
    // A fresh store for each pass means no section is met in an already filled store, and its
    // construction and destruction are part of the measured time.
    UltoMap store;
    ultomap_parse_ini(ini.data(), ini.size(), store);
    benchmark::DoNotOptimize(store.submapsList.count());
  }
  state.counters["text_bytes"] = static_cast<double>(ini.size());
}
BENCHMARK(BM_ReadIniOf1000Sections)->Unit(benchmark::kMillisecond);

// A sandbox holding "ulto_map.bin" of the largest store, with ultoMap loaded from it.
struct LargestStoreFolder {
  // The directories are made parent first because mkdir creates one level only, and the root is
  // set before the save that writes beneath it.
  LargestStoreFolder() {
    dir.enter();
    for (const char* d : {"/home", "/home/pi", "/home/pi/orbinode"}) mkdir((dir.path() + d).c_str(), 0755);
    platform_set_root(dir.path());
    const std::vector<uint8_t> buf = largestBuffer();
    ultoMap.processUltoMapFile(buf.data(), static_cast<uint32_t>(buf.size()));
    ultoMap.save_ultomap_file();
  }
  // ultoMap is global and outlives this object, so it is emptied here for the next benchmark. The
  // root is reset while the directory still exists, since dir is destroyed after this body.
  ~LargestStoreFolder() {
    ultoMap.clearLists();
    ultoMap.clearUltoMapBuffer();
    platform_set_root("");
  }
  TempDir dir;
};

void BM_SaveIfDiffUnchanged(benchmark::State& state) {
  LargestStoreFolder folder;
  QuietConsole quiet;
  // The folder's constructor has already saved this same store, so each pass finds nothing to
  // write.
  for (auto _ : state) benchmark::DoNotOptimize(ultoMap.saveIfDiff());
}
BENCHMARK(BM_SaveIfDiffUnchanged)->Unit(benchmark::kMillisecond);

// The live map: 250 beacons in 62 submaps of four members, loaded from a "map.bin".
void loadLiveMap() {
  MapFileContent c;
  // Entry 0 keeps its default values, which lets each beacon's fileIndex equal its address from 1
  // up.
  c.devices.push_back(MapFileDevice{});
  // The counter is a uint8_t, so the bound must stay below 255; with 255 the condition would hold
  // forever.
  for (uint8_t a = 1; a <= 250; ++a) {
    MapFileDevice d;
    d.fileIndex = a, d.adr = a;
    const uint8_t version[6] = {7, 40, 1, 22, 0, 0};
    std::copy(version, version + 6, d.version);
    // Lays the beacons on a grid 20 wide so that no two share a position: address 45 lands at
    // (5000, 2000, 0).
    d.pos = Vector3int(1000 * (a % 20), 1000 * (a / 20), 0);
    c.devices.push_back(d);
  }
  for (uint8_t i = 0; i < 62; ++i) {
    MapFileSubmap s;
    s.id = i, s.controlWord = 0x01;
    // The step of 4 matches the member count, so no beacon is in two submaps. The last submap, 61,
    // holds 245 to 248, which leaves 249 and 250 in none.
    for (uint8_t k = 0; k < MAP_FILE_SUBMAP_MEMBERS; ++k) s.members[k] = {static_cast<uint8_t>(1 + i * 4 + k), 0};
    c.submaps.push_back(s);
  }
  const std::vector<uint8_t> bytes = mapFileEncode(c);
  std::FILE* f = std::fopen(MAP_FILE_NAME, "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes, so it has to come before cflash_init_map reads the map.
  std::fclose(f);
  systemOptions = 0;
  cflash_init_map();
}

void BM_SyncWith250LiveBeacons(benchmark::State& state) {
  LargestStoreFolder folder;
  {
    QuietConsole quiet;
    loadLiveMap();
  }
  // Id 3 is among the map ids 0 to 254 that largestIni writes, while the 255 set after the loop
  // lies outside them.
  set_map_id_in_ulto_map(3, false);
  // The passes share one store and one router, so later syncs start from what the first one left.
  for (auto _ : state) ultoMapSync();
  // Leaves out device 0, the modem.
  state.counters["live_beacons"] = router.getDevicesCount() - 1;
  state.counters["store_beacons"] = ultoMap.beaconsList.count();
  set_map_id_in_ulto_map(255, false);
}
BENCHMARK(BM_SyncWith250LiveBeacons)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
