// What the stream output hands to the UDP streaming module: the position datagram, the
// UDP copies of the other frame kinds and that module's per-pass service.
#pragma once

#include <cstdint>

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

// Sends the position datagram when the stream socket is open.
void stream_udp_position(const UDP_PositionValue* pos);
// UDP copy of data types 2 to 6 (IMU, quality, raw distances, telemetry, user payload).
void stream_serial_send_frame_2udp(uint8_t dataType);
// Step 2 of the stream service: the pending UDP frames (beacons, quality, ...).
void stream_udp_stream_service();
