// The ulto network of several modems: a master outside this program issues ulto time
// resets that every modem's motherboard hands on; each modem answers in its own slot
// with telemetry and the positions it computed, joins when the master's modems list
// names its CPU id, and takes or serves files (the ulto map, one map) item by item.
#pragma once

#include <cstdint>

// ---- frames and codes ----
constexpr uint8_t ULTO_TIME_RESET_SIZE = 25;
// Payload bytes one time-reset block carries.
constexpr uint8_t ULTO_TR_PAYLOAD_CARRIED = 19;
constexpr uint8_t ULTO_TR_PAYLOAD_MAX = 255;
constexpr uint8_t ULTO_TR_FLAG_ANYBODY_HOME = 0x01;
constexpr uint8_t ULTO_TR_NORMAL_HEAD_SIZE = 12;
// Reply shifts the carried payload holds (bytes 12-17).
constexpr uint8_t ULTO_TR_CARRIED_SHIFTS = 3;
constexpr uint8_t ULTO_AH_REPLY_SIZE = 8;

constexpr uint8_t ULTO_TELEMETRY_HEAD_SIZE = 4;
constexpr uint8_t ULTO_TELEMETRY_SIMPLE_MODEM = 4;
constexpr uint8_t ULTO_TELEMETRY_NIMBET_POS = 5;
constexpr uint8_t ULTO_SIMPLE_MODEM_SIZE = 11;
constexpr uint8_t ULTO_NIMBET_POS_SIZE = 24;
// An id-5 frame goes out as soon as it is longer than this (7 records).
constexpr uint8_t ULTO_POS_FRAME_LIMIT = 156;
constexpr uint8_t ULTO_POS_QUEUE_SIZE = 128;

// Multi-modem reply: [code][-][payload size][payload].
constexpr uint8_t ULTO_MM_HEAD_SIZE = 3;
// Data codes of the multi-modem link, received and sent.
enum : uint8_t {
  ULTO_CODE_NET_ENTRY = 50,
  ULTO_CODE_MODEMS_LIST = 51,
  ULTO_CODE_FILE_ITEM = 52,
  ULTO_CODE_FILE_ACK = 53,
  ULTO_CODE_FILE_REQUEST = 54,
  ULTO_CODE_FILE_SENT = 55,
  ULTO_CODE_RETRANSLATED = 56,
  ULTO_CODE_RS485_REPLY = 57,
};

// File transfer: the header sits at payload byte 3, the data follows it.
constexpr uint8_t ULTO_FILE_HEAD_AT = 3;
constexpr uint8_t ULTO_FILE_HEAD_SIZE = 10;
constexpr uint8_t ULTO_FILE_DATA_AT = ULTO_FILE_HEAD_AT + ULTO_FILE_HEAD_SIZE;
constexpr uint8_t ULTO_FILE_ITEM_DATA = 100;
constexpr uint32_t ULTO_FILE_MAX_SIZE = 4000000;
enum : uint16_t { ULTO_FILE_ULTO_MAP = 1, ULTO_FILE_ONE_MAP = 2, ULTO_FILE_LIVE_MAP = 3 };

// Exit statuses that restart the program with a new map.
enum : int { ULTO_EXIT_MAP_ID = 108, ULTO_EXIT_ULTO_MAP = 109, ULTO_EXIT_ONE_MAP = 110 };

// Largest answer that fits one generic packet after its 4-byte head.
constexpr uint8_t ULTO_RS485_REPLY_MAX = 248;

enum UltoNetworkStatus : uint8_t { snet_not_entered = 0, snet_entered = 1 };

struct ModemFileTransmitHeader {
  uint16_t file_id = 0;
  uint32_t file_size = 0;
  uint32_t file_pos = 0;
};

struct UltoTelemetryNimbetPos {
  uint8_t address = 0;
  int64_t timestamp = 0;  // ms
  int32_t x_mm = 0, y_mm = 0, z_mm = 0;
  uint8_t flags = 0;
};

// ---- the motherboard link hands these over ----
// A 25-byte ulto time-reset block.
void ulto_time_reset_process(const uint8_t* frame);
// A multi-modem reply of size bytes.
void processMultiModemReply(uint8_t size, const uint8_t* frame);

// ---- state ----
bool ulto_time_reset_active();
// The last ulto time reset's interval in microseconds.
uint32_t ulto_time_reset_interval_us();
bool modemInUltoNetwork();
// This modem's place in the last modems list; -1 when not listed.
int32_t ulto_my_modem_index();
// Back to the process-start state: not entered, no time reset seen, nothing queued, no
// file, map id 255.
void ulto_network_init();

// ---- positions for the next telemetry reply ----
// Queues one streamed mobile position; dropped when 128 are waiting.
void ulto_tr_process_nimbet_pos(uint8_t address, int64_t timestamp, int32_t x, int32_t y, int32_t z,
                                uint8_t flags);
uint8_t ulto_queued_positions();

// Sends [request id][request mode][0][0][reply]; an answer over 248 bytes is not sent
// (console line). False when nothing was sent.
bool ulto_reply_rs485(const uint8_t* reply, uint8_t size);

// This modem's map id in the ulto map store; 255 = none (the start value).
uint8_t get_map_id_in_ulto_map();
// Stores a new map id. With jump and a changed id, "map.bin" is written from that map of
// the store and the program ends with 108, so that it starts again with it; a store
// without that map keeps "map.bin" (console line).
void set_map_id_in_ulto_map(uint8_t id, bool jump);
// Writes "map.bin" from this modem's map of the store and ends the program with status;
// returns (console line) when the store holds no map of this modem's id or the write
// failed, and then "map.bin" and the live map stay.
void ulto_restart_with_store_map(int status);
