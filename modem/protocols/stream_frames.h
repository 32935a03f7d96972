// The stream frames as the modem builds them: which mobile, beacons, quality entry or
// telemetry device a frame carries, and prepare_serial_output_frame, which writes a
// frame's header and payload for the serial line or a UDP copy. Main thread only.
#pragma once

#include <cstdint>

#include "protocols/stream_payloads.h"

class Device;

// The two outputs of the stream keep their own places in the quality list, the
// raw-distance payload and the telemetry hand-over.
enum StreamPath : uint8_t { STREAM_PATH_UART = 0, STREAM_PATH_UDP = 1 };

constexpr uint8_t STREAM_QUALITY_LIST_MAX = 32;
// Supply voltages of these hardware types are reported in quarters of a millivolt.
constexpr uint8_t STREAM_QUARTER_MV_TYPE_A = 44;
constexpr uint8_t STREAM_QUARTER_MV_TYPE_B = 45;

// Set when a position payload was built; the router clears it before a map update.
extern bool streamNimbetPosExecuted;
bool streamNimbetPosExecutedGet();
void streamNimbetPosExecutedClear();

// The IMU record the next IMU frame carries (filled by the device answers).
extern StreamIMUData IMUDataForStream;

// Empties every selection, list, iterator and stamp (process start and tests).
void stream_frames_init();

// Writes bytes 1 to 4 and the payload of a frame at buf; returns the payload size,
// 0 when there is nothing to send.
uint8_t prepare_serial_output_frame(uint8_t packetType, uint16_t dataCode, uint8_t* buf, bool isUdp);
// Work-time stamp of the last frame built (position, IMU or build time).
uint32_t stream_frames_last_stamp();
// The device the last IMU, telemetry or user-payload payload came from.
uint8_t stream_frames_last_device_address();
// The UDP beacons payload (code 0x0012, up to 8 beacons in mm), walking the device list
// with an iterator apart from the serial frame's; 0 when coordinates are not streamed.
uint8_t stream_udp_beacons_payload(uint8_t* out);

// ---- the streamed mobile ----
void set_stream_serial_nimbet(Device* mobile);
// The selected mobile, or null (also when its record left the device list).
Device* get_stream_serial_nimbet();
// The selected mobile when it may be streamed now: known, active and visible, a mobile
// beacon and trusted at least minUsSignalQuality.
Device* serial_output_nimbet_device();
bool streamableMobile(const Device* d);
// The position frame fields of the streamable selected mobile; false when there is none.
bool stream_selected_position(StreamPosition* out);
void reset_stream_nimbets_counter();
uint8_t get_stream_nimbets_number();

// ---- time stamps ----
void setUltrasoundTxTimestamp(uint32_t stamp);
uint32_t getUltrasoundTxTimestamp();
// The position stamp: this transmission's, or in the inverse system with positions
// computed after the next time reset, the previous one.
void setNimbetPosTimestamp();

// ---- quality list (the mobiles streamed since the last time reset) ----
void stream_quality_list_add(uint8_t address);
// Listed mobiles the path has not taken yet.
uint8_t stream_quality_list_remaining(StreamPath path);
void reset_serial_buf_nimbets();

// ---- frames waiting for the UDP copies ----
enum : uint8_t {
  SUF_BEACONS = 0x01,
  SUF_RAW_DISTANCES = 0x02,
  SUF_QUALITY = 0x04,
  SUF_TELEMETRY = 0x08,
  SUF_USER_PAYLOAD = 0x10,
};
void stream_udp_pending_set(uint8_t flags);
// True (and cleared) when the flag was set.
bool stream_udp_pending_take(uint8_t flag);

// ---- telemetry hand-over ----
// Moves the telemetry iterator on by one device; a device waiting for telemetry
// (flag 0x20) has the flag cleared and becomes the next telemetry frame of both paths.
// Nothing while the serial path, when it takes telemetry, has not sent the previous one.
void stream_telemetry_select(bool uartTakesTelemetry);
// The path has a telemetry frame due.
bool stream_telemetry_due(StreamPath path);
