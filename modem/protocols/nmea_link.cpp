#include "protocols/nmea_link.h"

// Placeholder until the NMEA output is built: no sentence is sent.
void stream_serial_send_frame_nmea(NmeaFrameSendMode /*mode*/) {}
