#include "protocols/stream_udp_link.h"

// Placeholders until UDP streaming is built: no socket, nothing goes out.
void stream_udp_position(const UDP_PositionValue* /*pos*/) {}
void stream_serial_send_frame_2udp(uint8_t /*dataType*/) {}
void stream_udp_stream_service() {}
