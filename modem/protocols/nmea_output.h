// NMEA output in serial mode 1: after each map update the sentences enabled in the
// mask go to the motherboard's UART one per main-loop pass, at least 5 ms apart, in
// the order RMC, GGA, VTG, ZDA, HDT, each also kept in the stream log. Main thread only.
#pragma once

#include <cstdint>

enum NmeaFrameSendMode : uint8_t { FIRST_FRAME = 0, NEXT_FRAME = 1 };

// Mask bits of nmeaFramesMask, in sending order.
enum : uint8_t {
  NMEA_MASK_RMC = 0x01,
  NMEA_MASK_GGA = 0x02,
  NMEA_MASK_VTG = 0x04,
  NMEA_MASK_ZDA = 0x08,
  NMEA_MASK_HDT = 0x10,
};
constexpr uint32_t NMEA_MIN_SPACING_MS = 5;
constexpr uint8_t NMEA_INDEX_NONE = 255;

void nmea_output_init();
// FIRST_FRAME after a map update starts the set; NEXT_FRAME, from the stream service,
// sends the next sentence of it.
void stream_serial_send_frame_nmea(NmeaFrameSendMode mode);
// The index of the last sentence sent (NMEA_INDEX_NONE: no set under way).
uint8_t nmea_current_index();
