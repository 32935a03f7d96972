// Host writes in-process, each through the whole request entry and its USB answer to the
// simulated motherboard, in a scratch folder:
// - BM_SubmapMemberChange: one submap record write that swaps a member of submap 1, on
//   maps of 10, 50 and 100 submaps chained by shared beacons (the arg).
// - BM_FrozenRange: one frozen range write with its map update, on a map of 50 submaps.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host_bench_board.h"
#include "map/submap.h"
#include "protocols/mb_submap_record.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr int kChainStep = 2;  // each submap shares two beacons with the next

uint8_t memberAddress(int submap, int k) { return static_cast<uint8_t>((kChainStep * (submap - 1) + k) % 250 + 1); }

// Submaps 1..n of four beacons each, every beacon placed on a grid.
void populate(int submaps) {
  for (int a = 1; a <= 252; a++) {
    uint8_t id[DEVICE_ID_SIZE] = {static_cast<uint8_t>(a), 1, 2};
    Device* dev = router.addDevice(static_cast<uint8_t>(a), amActiveVisible, id);
    if (!dev) continue;
    dev->version.device_type = 22;
    dev->map_data.posGlobal.posMm = Vector3int(3000 * (a % 20), 3000 * (a / 20), 2500);
  }
  for (int s = 1; s <= submaps; s++) {
    const uint8_t id = static_cast<uint8_t>(s);
    router.map.addSubmap(id);
    for (int k = 0; k < 4; k++) router.map.findSubmapByID(id)->addDevice(memberAddress(s, k), true);
  }
}

// The board, the protocol and a scratch folder for the settings, for one benchmark.
class Bench {
 public:
  Bench() {
    char folder[] = "/tmp/qx_host_writes_bench_XXXXXX";
    if (mkdtemp(folder) && chdir(folder) == 0) folder_ = folder;
    cflash_init();
    hostBenchAttach(sim_);
  }
  ~Bench() {
    hostBenchDetach();
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  void send(std::vector<uint8_t> rq) { hostBenchSend(sim_, std::move(rq)); }

 private:
  qxsim::SimMotherboard sim_;
  std::string folder_;
};

std::vector<uint8_t> writeFrame(uint16_t code, uint8_t option, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f(7 + data.size());
  f[0] = 255;
  f[1] = 16;
  f[2] = static_cast<uint8_t>(code & 0xFF);
  f[3] = static_cast<uint8_t>(code >> 8);
  f[5] = option;
  f[6] = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size(); ++i) f[7 + i] = data[i];
  return f;
}

void BM_SubmapMemberChange(benchmark::State& state) {
  Bench bench;
  populate(static_cast<int>(state.range(0)));
  std::vector<uint8_t> record(MB_SUBMAP_LONG);
  Submap* sm = router.map.findSubmapByID(1);
  mbBuildSubmapRecord(*sm, false, false, record.data());
  record[79] = 0;
  const uint8_t swap[2] = {memberAddress(1, 3), 251};
  int turn = 0;
  for (auto _ : state) {
    record[6] = swap[turn++ & 1];
    bench.send(writeFrame(0x6001, 1, record));
  }
}
BENCHMARK(BM_SubmapMemberChange)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FrozenRange(benchmark::State& state) {
  Bench bench;
  populate(50);
  std::vector<uint8_t> range(16, 0);
  range[0] = memberAddress(10, 0);
  range[1] = memberAddress(10, 1);
  uint32_t mm = 3000;
  for (auto _ : state) {
    mm = mm == 3000 ? 3010 : 3000;
    for (int b = 0; b < 4; b++) range[2 + b] = static_cast<uint8_t>(mm >> (8 * b));
    bench.send(writeFrame(0x4003, 0, range));
  }
}
BENCHMARK(BM_FrozenRange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
