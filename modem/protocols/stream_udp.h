// UDP streaming: copies of the stream frames as datagrams to the one destination of the
// stream options, and the opening of the UDP API beside it when the network comes up.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocols/stream_options.h"

struct UDP_PositionValue {
  uint8_t address = 0;
  uint32_t timestamp = 0;  // work time, ms
  int32_t x = 0, y = 0, z = 0;  // mm
  bool noPosition = false;
  bool zoneAlarm = false;
  uint16_t angle = 0;  // decidegrees, low 12 bits
  bool velocityValid = false;
  int16_t vx = 0, vy = 0, vz = 0;  // mm/s
};

// The network has just come up: reads the stream options, opens the stream socket
// towards the destination and, when "udp_api_port" is 0 or more, the UDP API.
void stream_udp_init();
// Opens (or re-opens) the stream socket towards the destination of the options.
void stream_udp_init_main();
bool stream_udp_is_open();
// The options in force (defaults until a file was read).
const StreamOptions& stream_udp_options();
// Closes the stream socket and restores the default options (process start, tests).
void stream_udp_reset();

// Sends one datagram to the destination; false when the socket is closed or it failed.
bool stream_udp_frame(const uint8_t* buf, size_t size);
// Sends [address][0x47][code][size][data].
bool stream_udp_data(uint8_t address, uint16_t dataCode, const uint8_t* data, uint8_t size);

// The position datagram of a mobile (code 0x0011, or 0x0081 with global time stamps).
void stream_udp_position(const UDP_PositionValue* pos);
// The beacons datagram (code 0x0012): the next up to 8 streamable beacons.
void stream_udp_positions_stationary();
// UDP copy of data types 2 to 6 (IMU, quality, raw distances, telemetry, user payload).
void stream_serial_send_frame_2udp(uint8_t dataType);
// One pass of the UDP stream: the pending beacons, raw-distances, quality (one),
// telemetry and user-payload copies in that order, when the socket is open.
void stream_udp_stream_service();

// After an in-process restart with the network up, the first 1 s tick opens streaming
// and the API again, as when the network came up: start-up notes it, the tick takes it.
void stream_udp_note_restart(bool networkUp);
bool stream_udp_take_restart_due();
