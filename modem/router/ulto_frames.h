// The ulto network's frames as pure codecs: the time-reset block the master sends, the
// replies and telemetry this modem sends, the multi-modem reply head, the modems list
// and the file transfer header. No link, no state; every reader is given the length.
#pragma once

#include <cstdint>

#include "router/ulto_network.h"

struct UltoTimeReset {
  uint8_t payloadSize = 0;  // as received, may name more than the block carries
  uint8_t counter = 0;
  uint8_t mode = 0;
  uint32_t interval_x100us = 0;
  uint8_t payload[ULTO_TR_PAYLOAD_MAX + 1] = {};  // bytes not carried read 0
};

// Reads a 25-byte block; at most the 19 carried payload bytes are copied.
void ulto_parse_time_reset(const uint8_t* frame, UltoTimeReset* out);
// Normal payload fields.
inline bool ulto_tr_anybody_home(const UltoTimeReset& tr) { return tr.payload[0] & ULTO_TR_FLAG_ANYBODY_HOME; }
uint16_t ulto_tr_first_reply_shift(const UltoTimeReset& tr);
// Sum of the reply shifts of the modems listed before index (0 for index -1); modems
// past the carried shifts take the last carried one.
uint32_t ulto_tr_shift_before(const UltoTimeReset& tr, int32_t index);

// [map id][local period / 100 + 1, 24 bits][0 0 0 0]
void ulto_build_ah_reply(uint8_t mapId, uint32_t localPeriodUs, uint8_t* out);

// [id][shift, 16 bits][0]
void ulto_put_telemetry_head(uint8_t* out, uint8_t id, uint16_t shiftMs);
struct UltoSimpleModem {
  uint32_t cpuId = 0;
  uint8_t mapId = 255;
  uint16_t mapChecksum = 0;
  uint8_t mapsNum = 0;
  uint8_t nnimbets = 0;
};
void ulto_put_simple_modem(uint8_t* out, const UltoSimpleModem& m);
void ulto_put_nimbet_pos(uint8_t* out, const UltoTelemetryNimbetPos& p);

// The 24-bit CPU id, low byte first.
void ulto_put_cpu_id(uint8_t* out, uint32_t cpuId);
uint32_t ulto_get_cpu_id(const uint8_t* in);

// A multi-modem reply: code, payload and its size within what was received.
struct UltoMmReply {
  uint8_t code = 0;
  const uint8_t* payload = nullptr;
  uint8_t payloadSize = 0;
};
// False when the reply is shorter than its head or names more payload than it holds.
bool ulto_parse_mm_reply(const uint8_t* frame, uint8_t size, UltoMmReply* out);

// Index of cpuId in a modems-list payload of n bytes and its map id; -1 when absent.
int32_t ulto_modems_list_find(const uint8_t* payload, uint8_t n, uint32_t cpuId, uint8_t* mapId);
// Entries in a modems-list payload of n bytes.
uint8_t ulto_modems_list_count(uint8_t n);

// The header at payload byte 3; false when n cannot hold it.
bool ulto_read_file_header(const uint8_t* payload, uint8_t n, ModemFileTransmitHeader* out);
void ulto_put_file_header(uint8_t* out, const ModemFileTransmitHeader& h);
