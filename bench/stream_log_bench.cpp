// The stream log under the heaviest load the host sees: records added until the ring
// holds 2047 unread bytes, then read out whole in 120-byte host answers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "main/localtime.h"
#include "protocols/stream_log.h"

namespace {

StreamLogItem recordOf(uint8_t n, const uint8_t* data) {
  StreamLogItem item;
  item.dataType = STREAM_LOG_TYPE_FRAME;
  item.timestamp = 123456;
  item.dataSize = n;
  item.dataPtr = data;
  return item;
}

// 17 records of 120 bytes and one of 7: 2047 bytes, then 18 records read in 18 answers.
void BM_FillTo2047AndReadAll(benchmark::State& state) {
  localtime_init();
  uint8_t data[STREAM_LOG_RECORD_MAX];
  for (uint8_t i = 0; i < sizeof data; i++) data[i] = i;
  const StreamLogItem big = recordOf(STREAM_LOG_RECORD_MAX, data);
  const StreamLogItem small = recordOf(0, data);
  uint8_t answer[STREAM_LOG_ANSWER_SIZE];
  int64_t records = 0;
  for (auto _ : state) {
    streamLogReset();
    for (int i = 0; i < 17; i++) streamLogAdd(&big);
    streamLogAdd(&small);
    while (streamLogDataReady()) {
      streamLogPlaceToBuffer(answer);
      records += answer[7];
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * 2047);
}
BENCHMARK(BM_FillTo2047AndReadAll);

}  // namespace

BENCHMARK_MAIN();
