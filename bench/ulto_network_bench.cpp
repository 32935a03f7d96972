// The ulto network with the simulated motherboard in-process: a whole ulto map store of
// 641 KB received in 100-byte items (each acknowledged, the store then parsed and saved),
// and the telemetry reply that sends a full queue of 128 positions (an id-4 frame and 19
// id-5 frames).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_bench_board.h"
#include "map/ulto_map.h"
#include "quiet_console.h"
#include "platform/seams/qx_platform.h"
#include "router/ulto_network.h"
#include "support/temp_dir.h"

namespace {

// 656384 bytes, which make 6564 items of up to 100 bytes, the last one holding 84.
constexpr uint32_t kStoreBytes = 641 * 1024;

// Submaps with four members and 64 service-area points, repeated to 641 KB.
std::vector<uint8_t> storeItems() {
  // Only submap sections are written; their map ids cycle through 0 to 15.
  std::string ini;
  for (int id = 0; id < 255; ++id) {
    ini += "[submap " + std::to_string(id) + "]\nMap_ID = " + std::to_string(id % 16) + "\n";
    for (int k = 0; k < 4; ++k) ini += "beacon" + std::to_string((id + k * 60) % 255) + " = 1\n";
    for (int p = 0; p < 64; ++p) ini += "Service_area_X" + std::to_string(p) + " = " + std::to_string(p) + ".1\n";
  }
  UltoMap store;
  ultomap_parse_ini(ini.data(), ini.size(), store);
  store.createUltoMapBuffer();
  // The loop below ends only if the built buffer is not empty. Each copy repeats the same submap
  // ids, so the extra length adds bytes to receive and parse, not new submaps.
  std::vector<uint8_t> items;
  while (items.size() < kStoreBytes) items.insert(items.end(), store.ultoMapBuffer, store.ultoMapBuffer + store.ultoMapBufferSize);
  // The last copy usually overshoots, and this cut to the exact size may end inside an item.
  items.resize(kStoreBytes);
  return items;
}

// Lays out code, a zero byte, payload length and payload. The length is one byte and process also
// narrows the whole size to one, so a payload may not exceed 252 bytes.
std::vector<uint8_t> reply(uint8_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = {code, 0, static_cast<uint8_t>(payload.size())};
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// Appends the low n bytes of v, lowest first: an offset of 300 in four bytes becomes 2C 01 00 00.
void put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each payload is three zero bytes, the file id in two, the total size and the offset in four
// each, then the data: 13 bytes ahead of up to 100, so 116 with the reply header.
std::vector<std::vector<uint8_t>> itemsOf(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t pos = 0; pos < file.size(); pos += ULTO_FILE_ITEM_DATA) {
    std::vector<uint8_t> p(3, 0);
    put(p, ULTO_FILE_ULTO_MAP, 2);
    put(p, static_cast<uint32_t>(file.size()), 4);
    put(p, pos, 4);
    const uint32_t len = std::min<uint32_t>(ULTO_FILE_ITEM_DATA, static_cast<uint32_t>(file.size()) - pos);
    p.insert(p.end(), file.begin() + pos, file.begin() + pos + len);
    out.push_back(reply(ULTO_CODE_FILE_ITEM, p));
  }
  return out;
}

void process(const std::vector<uint8_t>& r) { processMultiModemReply(static_cast<uint8_t>(r.size()), r.data()); }

struct NetworkBench {
  NetworkBench() {
    dir.enter();
    for (const char* d : {"/home", "/home/pi", "/home/pi/orbinode"}) mkdir((dir.path() + d).c_str(), 0755);
    platform_set_root(dir.path());
    hostBenchAttach(sim);
    // The same 0x11 stands in the modems list sent by BM_SendFullPositionQueue; keep the two
    // equal.
    mboardVersions.cpu_id[0] = 0x11;
    ulto_network_init();
  }
  ~NetworkBench() {
    ulto_network_init();
    ultoMap.clearLists();
    ultoMap.clearUltoMapBuffer();
    // The simulator was attached by reference and is destroyed after this body, so it is detached
    // first.
    hostBenchDetach();
    platform_set_root("");
  }
  TempDir dir;
  qxsim::SimMotherboard sim;
};

void BM_ReceiveStoreIn100ByteItems(benchmark::State& state) {
  NetworkBench bench;
  const std::vector<std::vector<uint8_t>> items = itemsOf(storeItems());
  QuietConsole quiet;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(ulto_map_file_path());  // each pass saves a store that differs from the file
    // The previous pass left a full store and a finished transfer. Both are reset and the network
    // entered again, in this order and outside the timing, before the first item.
    ultoMap.clearLists();
    ulto_network_init();
    process(reply(ULTO_CODE_NET_ENTRY, {}));
    state.ResumeTiming();
    // Items go in by ascending offset, and the parse and save that follow the last one fall inside
    // the timed part.
    for (const std::vector<uint8_t>& item : items) process(item);
  }
  state.counters["items"] = static_cast<double>(items.size());
  state.counters["submaps"] = ultoMap.submapsList.count();
}
BENCHMARK(BM_ReceiveStoreIn100ByteItems)->Unit(benchmark::kMillisecond);

void BM_SendFullPositionQueue(benchmark::State& state) {
  NetworkBench bench;
  const std::vector<uint8_t> list = reply(ULTO_CODE_MODEMS_LIST, {0, 0, 0, 0x11, 0, 0, 255, 0});
  uint8_t block[ULTO_TIME_RESET_SIZE] = {19, 1, 0, 0xDC, 0x05, 0};
  QuietConsole quiet;
  // The list is handled once, ahead of the loop, and the index counter at the end shows which
  // modem index resulted.
  process(list);
  for (auto _ : state) {
    state.PauseTiming();
    // The queue is refilled untimed for each pass, with coordinates that differ from entry to
    // entry.
    for (int i = 0; i < ULTO_POS_QUEUE_SIZE; i++) ulto_tr_process_nimbet_pos(9, i, i, -i, 100, 0);
    state.ResumeTiming();
    ulto_time_reset_process(block);
    // Drops the captured frames so they do not pile up over the passes; this small cost is timed
    // too.
    bench.sim.clearCaptures();
  }
  state.counters["index"] = ulto_my_modem_index();
}
BENCHMARK(BM_SendFullPositionQueue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
