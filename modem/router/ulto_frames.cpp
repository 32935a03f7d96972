#include "router/ulto_frames.h"

#include <algorithm>
#include <cstring>

#include "utils/le_bytes.h"

namespace {

constexpr uint8_t kTrHeadSize = 6;
constexpr uint8_t kFirstShiftAt = 1;
constexpr uint8_t kListEntryAt = 3;
constexpr uint8_t kListEntrySize = 4;

void put24(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 3; i++) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get24(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16;
}

}  // namespace

void ulto_parse_time_reset(const uint8_t* frame, UltoTimeReset* out) {
  *out = UltoTimeReset{};
  out->payloadSize = frame[0];
  out->counter = frame[1];
  out->mode = frame[2];
  out->interval_x100us = get24(frame + 3);
  const uint8_t n = std::min(out->payloadSize, ULTO_TR_PAYLOAD_CARRIED);
  std::memcpy(out->payload, frame + kTrHeadSize, n);
}

uint16_t ulto_tr_first_reply_shift(const UltoTimeReset& tr) { return le_get16(tr.payload + kFirstShiftAt); }

uint32_t ulto_tr_shift_before(const UltoTimeReset& tr, int32_t index) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < index; i++) {
    const int32_t carried = std::min<int32_t>(i, ULTO_TR_CARRIED_SHIFTS - 1);
    sum += le_get16(tr.payload + ULTO_TR_NORMAL_HEAD_SIZE + 2 * carried);
  }
  return sum;
}

void ulto_build_ah_reply(uint8_t mapId, uint32_t localPeriodUs, uint8_t* out) {
  std::memset(out, 0, ULTO_AH_REPLY_SIZE);
  out[0] = mapId;
  put24(out + 1, localPeriodUs / 100 + 1);
}

void ulto_put_telemetry_head(uint8_t* out, uint8_t id, uint16_t shiftMs) {
  out[0] = id;
  le_put16(out + 1, shiftMs);
  out[3] = 0;
}

void ulto_put_simple_modem(uint8_t* out, const UltoSimpleModem& m) {
  std::memset(out, 0, ULTO_SIMPLE_MODEM_SIZE);
  ulto_put_cpu_id(out, m.cpuId);
  out[3] = m.mapId;
  le_put16(out + 4, m.mapChecksum);
  out[6] = m.mapsNum;
  out[10] = m.nnimbets;  // vcc and wifi RSSI (bytes 7-9) are not measured: 0
}

void ulto_put_nimbet_pos(uint8_t* out, const UltoTelemetryNimbetPos& p) {
  std::memset(out, 0, ULTO_NIMBET_POS_SIZE);
  out[0] = p.address;
  const uint64_t t = static_cast<uint64_t>(p.timestamp);
  le_put32(out + 1, static_cast<uint32_t>(t));
  le_put32(out + 5, static_cast<uint32_t>(t >> 32));
  le_put32(out + 9, static_cast<uint32_t>(p.x_mm));
  le_put32(out + 13, static_cast<uint32_t>(p.y_mm));
  le_put32(out + 17, static_cast<uint32_t>(p.z_mm));
  out[21] = p.flags;
}

void ulto_put_cpu_id(uint8_t* out, uint32_t cpuId) { put24(out, cpuId); }
uint32_t ulto_get_cpu_id(const uint8_t* in) { return get24(in); }

bool ulto_parse_mm_reply(const uint8_t* frame, uint8_t size, UltoMmReply* out) {
  if (size < ULTO_MM_HEAD_SIZE || frame[2] > size - ULTO_MM_HEAD_SIZE) return false;
  out->code = frame[0];
  out->payloadSize = frame[2];
  out->payload = frame + ULTO_MM_HEAD_SIZE;
  return true;
}

uint8_t ulto_modems_list_count(uint8_t n) {
  return n > kListEntrySize ? static_cast<uint8_t>((n - kListEntrySize) / kListEntrySize) : 0;
}

int32_t ulto_modems_list_find(const uint8_t* payload, uint8_t n, uint32_t cpuId, uint8_t* mapId) {
  const uint8_t count = ulto_modems_list_count(n);
  for (uint8_t i = 0; i < count; i++) {
    const uint8_t* e = payload + kListEntryAt + kListEntrySize * i;
    if (get24(e) != cpuId) continue;
    *mapId = e[3];
    return i;
  }
  return -1;
}

bool ulto_read_file_header(const uint8_t* payload, uint8_t n, ModemFileTransmitHeader* out) {
  if (n < ULTO_FILE_DATA_AT) return false;
  const uint8_t* h = payload + ULTO_FILE_HEAD_AT;
  out->file_id = le_get16(h);
  out->file_size = le_get32(h + 2);
  out->file_pos = le_get32(h + 6);
  return true;
}

void ulto_put_file_header(uint8_t* out, const ModemFileTransmitHeader& h) {
  le_put16(out, h.file_id);
  le_put32(out + 2, h.file_size);
  le_put32(out + 6, h.file_pos);
}
