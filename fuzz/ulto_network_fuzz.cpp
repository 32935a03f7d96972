// Ulto time resets, multi-modem replies and queued positions in any order and with any
// bytes, against the in-process simulated motherboard. Input: byte 0 the local period
// switch (bit 0: period 0) and whether the modem starts in the network (bit 1), then
// records [kind][n][n bytes]: kind % 3 is 0 for a 25-byte time-reset block (padded with
// zeros), 1 for a multi-modem reply of n bytes, 2 for one queued position. Checked: an
// anybody-home reply is 8 bytes and only from a modem outside the network; telemetry is
// a 15-byte id-4 frame or an id-5 frame of 1 to 7 whole records; acknowledgements are
// 13 bytes and served items 13 to 113, both with this modem's CPU id; the queue keeps
// within 128; a reply refused for its head changes neither the network state nor the
// list place; the program ends only with 108, 109 or 110.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_host_board.h"
#include "router/ulto_frames.h"
#include "router/ulto_network.h"
#include "router/us_cycle.h"

namespace {

using fuzzscratch::require;

// Once per process, with this modem's CPU id.
qxsim::SimMotherboard* startOnce() {
  static qxsim::SimMotherboard* started = [] {
    qxsim::SimMotherboard* b = fuzzhost::startBoard("qx_fuzz_ulto");
    mboardVersions.cpu_id[0] = 0x11;
    mboardVersions.cpu_id[2] = 0x22;
    mboardVersions.cpu_id[4] = 0x33;
    return b;
  }();
  return started;
}

qxsim::SimMotherboard* board = nullptr;

constexpr uint32_t kCpuId = 0x332211;

void checkSent(const std::vector<qxsim::SimRequest>& sent) {
  for (const qxsim::SimRequest& r : sent) {
    if (r.cmd == MBC_ULTO_AH_REPLY) require(r.payload.size() == 1 + ULTO_AH_REPLY_SIZE);
    if (r.cmd == MBC_MM_TELEMETRY) {
      require(r.payload.size() >= 1 + ULTO_TELEMETRY_HEAD_SIZE);
      const size_t n = r.payload.size() - 1 - ULTO_TELEMETRY_HEAD_SIZE;
      if (r.payload[1] == ULTO_TELEMETRY_SIMPLE_MODEM)
        require(n == ULTO_SIMPLE_MODEM_SIZE && ulto_get_cpu_id(&r.payload[5]) == kCpuId);
      else
        require(r.payload[1] == ULTO_TELEMETRY_NIMBET_POS && n % ULTO_NIMBET_POS_SIZE == 0 && n >= 24 && n <= 7 * 24);
    }
    if (r.cmd != MBC_MM_GENERIC) continue;
    require(r.payload.size() >= 3);
    const size_t n = r.payload.size() - 3;
    if (r.payload[1] == ULTO_CODE_FILE_ACK) require(n == 13 && ulto_get_cpu_id(&r.payload[3]) == kCpuId);
    if (r.payload[1] == ULTO_CODE_FILE_SENT)
      require(n >= 13 && n <= 113 && ulto_get_cpu_id(&r.payload[3]) == kCpuId);
  }
}

void timeReset(const uint8_t* p, uint8_t n) {
  uint8_t block[ULTO_TIME_RESET_SIZE] = {};
  for (uint8_t i = 0; i < n && i < sizeof block; i++) block[i] = p[i];
  const bool wasIn = modemInUltoNetwork();
  board->clearCaptures();
  ulto_time_reset_process(block);
  if (wasIn) require(board->requestsOf(MBC_ULTO_AH_REPLY).empty());
  checkSent(board->requests());
}

void multiModem(const uint8_t* p, uint8_t n) {
  UltoMmReply head;
  const bool refused = !ulto_parse_mm_reply(p, n, &head);
  const bool wasIn = modemInUltoNetwork();
  const int32_t place = ulto_my_modem_index();
  board->clearCaptures();
  try {
    processMultiModemReply(n, p);
  } catch (const fuzzhost::Ended& e) {
    require(e.status == ULTO_EXIT_MAP_ID || e.status == ULTO_EXIT_ULTO_MAP || e.status == ULTO_EXIT_ONE_MAP);
  }
  if (refused) require(modemInUltoNetwork() == wasIn && ulto_my_modem_index() == place && board->requests().empty());
  require(ulto_my_modem_index() >= -1 && ulto_my_modem_index() < 64);
  checkSent(board->requests());
}

void position(const uint8_t* p, uint8_t n) {
  ulto_tr_process_nimbet_pos(n ? p[0] : 0, n, n, -n, 0, 0);
  require(ulto_queued_positions() <= ULTO_POS_QUEUE_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  board = startOnce();
  if (size < 1 || size > 8192) return 0;
  ulto_network_init();
  set_router_delay_between_time_reset_us((data[0] & 1) ? 0 : 100000);
  if (data[0] & 2) {
    const uint8_t entry[] = {ULTO_CODE_NET_ENTRY, 0, 0};
    processMultiModemReply(sizeof entry, entry);
  }
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t kind = data[at] % 3;
    const uint8_t n = static_cast<uint8_t>(std::min<size_t>(data[at + 1], size - at - 2));
    const uint8_t* p = data + at + 2;
    at += 2 + n;
    // Each record in its own heap copy, so a read past its end is seen.
    const std::vector<uint8_t> rec(p, p + n);
    if (kind == 0) timeReset(rec.data(), n);
    if (kind == 1) multiModem(rec.data(), n);
    if (kind == 2) position(rec.data(), n);
  }
  return 0;
}
