// The serial side of the stream: frames to the motherboard's UART (command 14), held
// back while the UART reports busy and sent one per main-loop pass once it is free,
// the periodic frames and stream-log records of the per-pass service, and the calls
// the map, the router and the device answers make. Main thread only.
#pragma once

#include <cstdint>

#include "protocols/stream_frames.h"
#include "protocols/stream_log.h"

// Data types of stream_serial_send_frame_quorvantix.
enum : uint8_t {
  SDT_POSITION = 0,
  SDT_BEACONS = 1,
  SDT_IMU = 2,
  SDT_QUALITY = 3,
  SDT_RAW_DISTANCES = 4,
  SDT_TELEMETRY = 5,
  SDT_USER_PAYLOAD = 6,
};

// Deferred-frame flags, drained in this bit order.
enum : uint8_t {
  SDF_POSITION = 0x01,
  SDF_BEACONS = 0x02,
  SDF_IMU = 0x04,
  SDF_QUALITY = 0x08,
  SDF_RAW_DISTANCES = 0x10,
  SDF_TELEMETRY = 0x20,
  SDF_USER_PAYLOAD = 0x40,
};

constexpr uint8_t STREAM_DEBUG_RECORD_SIZE = 36;
constexpr uint8_t STREAM_WIFI_SCAN_RECORD_SIZE = 35;
constexpr uint16_t STREAM_DEBUG_RECORD_ID = 200;

constexpr uint32_t STREAM_BEACONS_PERIOD_MS = 10000;
constexpr uint32_t STREAM_NET_STATUS_PERIOD_MS = 10100;
constexpr uint32_t STREAM_DEBUG_PERIOD_MS = 125;

// Set by the measurement cycles when their timing record is ready.
extern bool sendTimingsNeeded;

// The transmit buffer shared with the NMEA sentences.
uint8_t* stream_serial_tx_buffer();
// Adds a record to the stream log (a record longer than the host can read is refused
// with a console line).
void stream_serial_log_record(uint8_t type, uint32_t stamp, const uint8_t* data, uint16_t size);
// Empties the whole stream state: frames, deferred flags, periodic times.
void stream_serial_init();

// Serial modes 0 and 6 carry binary stream frames.
bool isQuorvantixStream(uint8_t mode);
// Builds one frame, adds its CRC, logs it (not user payload) and hands it to the UART.
// False when there was nothing to send or the frame could not go.
bool stream_serial_send_frame_uart(uint8_t packetType, uint16_t dataCode);
// Sends one frame kind now, or marks it deferred while the UART is busy.
void stream_serial_send_frame_quorvantix(uint8_t dataType);
uint8_t stream_serial_deferred_flags();

void serialSendFrameAfterMapUpdate();
void serialSendIMUFrame();
void stream_serial_send_no_data_frame();
void stream_serial_network_status_if_needed(bool scanned);
void stream_serial_service();

// Where the stream-log records go (streamLogAdd unless a test watches them).
using StreamLogSink = bool (*)(const StreamLogItem* item);
void stream_serial_set_log_sink(StreamLogSink sink);
// Where the non-inverse position datagrams go (stream_udp_position unless a test
// watches them).
struct UDP_PositionValue;
using StreamUdpPositionSink = void (*)(const UDP_PositionValue* pos);
void stream_serial_set_udp_position_sink(StreamUdpPositionSink sink);
