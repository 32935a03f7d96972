// What the stream output asks of the NMEA output, which shares its serial path.
#pragma once

#include <cstdint>

enum NmeaFrameSendMode : uint8_t { FIRST_FRAME = 0, NEXT_FRAME = 1 };

// Builds and sends one sentence: the first of the set after a map update, then the
// next one per stream-service pass.
void stream_serial_send_frame_nmea(NmeaFrameSendMode mode);
