// Opening a serial line the way both programs use them: 8N1, raw, no flow control,
// modem lines ignored, reads that return after 3 s at most, pending input dropped.
#pragma once

#include <termios.h>

#include <cstdint>

// The console texts of the three failures, printed as given and only when verbose.
struct SerialLineMessages {
  const char* open;
  const char* get;
  const char* set;
  bool verbose;
};

// The speed code of a baud rate; any other rate prints (when verbose)
// "Warning: unsupported baudrate %u. Using 9600.\n" and gives 9600.
speed_t serialLineSpeed(uint32_t baud, bool verbose);
// Opens the absolute path through the platform path seam, read-write, non-blocking and
// not as the controlling terminal; the descriptor, or -1 after the failure's text.
int serialLineOpen(const char* path, speed_t speed, const SerialLineMessages& m);
