// Upload throughput over the USB road: 1 MB sent as 32-byte 0xFA00 blocks to the modem,
// each through the whole request entry, its write into the temporary file in "/boot/"
// (a sandbox root in a scratch folder) and its USB answer to the simulated motherboard,
// then the end of the upload (sync and rename). Bytes per second are reported.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fw_update/fw_update.h"
#include "host_bench_board.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint32_t kUploadBytes = 1024 * 1024;
constexpr uint32_t kBlock = 32;

class UploadBench {
 public:
  UploadBench() {
    char folder[] = "/tmp/qx_host_upload_bench_XXXXXX";
    if (mkdtemp(folder) && chdir(folder) == 0) folder_ = folder;
    ::mkdir("root", 0755);
    ::mkdir("root/boot", 0755);
    platform_set_root(folder_ + "/root");
    cflash_init();
    hostBenchAttach(sim_);
  }
  ~UploadBench() {
    hostBenchDetach();
    fw_update_self_reset();
    platform_set_root("");
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  void write(uint16_t code, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> rq = {0xFF, 16, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 0, 0,
                               static_cast<uint8_t>(data.size())};
    rq.insert(rq.end(), data.begin(), data.end());
    hostBenchSend(sim_, std::move(rq));
  }

 private:
  qxsim::SimMotherboard sim_;
  std::string folder_;
};

std::vector<uint8_t> word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

void BM_UploadOneMegabyte(benchmark::State& state) {
  UploadBench bench;
  std::vector<uint8_t> block = word(0);
  block.resize(4 + kBlock, 0x5A);
  for (auto _ : state) {
    bench.write(0xFA01, word(0xA5000000u));
    std::vector<uint8_t> name = word(0x80000000u);
    const char* n = "bench.bin";
    name.insert(name.end(), n, n + 9);
    name.resize(4 + kBlock, 0);
    bench.write(0xFA00, name);
    for (uint32_t ofs = 0; ofs < kUploadBytes; ofs += kBlock) {
      const std::vector<uint8_t> w = word(0x80000000u + kBlock + ofs);
      std::copy(w.begin(), w.end(), block.begin());
      bench.write(0xFA00, block);
    }
    benchmark::DoNotOptimize(fw_writeflash32_buf(nullptr, 0x7FFFFFFF, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kUploadBytes);
}
BENCHMARK(BM_UploadOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
