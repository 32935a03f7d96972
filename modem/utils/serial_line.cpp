/*
 * Turns a baud rate into a termios speed code and opens a serial device with it. serialLineOpen
 * configures the descriptor step by step, and each checked step that fails goes through one helper
 * that prints, closes and gives -1. On success the caller owns the descriptor and must close it.
 */
#include "utils/serial_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/seams/qx_platform.h"

namespace {

struct BaudSpeed {
  uint32_t baud;
  speed_t speed;
};

const BaudSpeed BAUD_TABLE[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
};

// A negative fd means that the open itself failed, so there is nothing to close.
int fail(int fd, const char* text, bool verbose) {
  if (verbose) std::printf("%s", text);
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

speed_t serialLineSpeed(uint32_t baud, bool verbose) {
  for (const BaudSpeed& b : BAUD_TABLE)
    if (b.baud == baud) return b.speed;
  if (verbose) std::printf("Warning: unsupported baudrate %u. Using 9600.\n", static_cast<unsigned>(baud));
  return B9600;
}

int serialLineOpen(const char* path, speed_t speed, const SerialLineMessages& m) {
  const int fd = ::open(platform_path(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(fd, m.open, m.verbose);
  termios tio{};
  // The present settings are read first, so flags not touched below keep their values.
  if (tcgetattr(fd, &tio) != 0) return fail(fd, m.get, m.verbose);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  // CSIZE is a field of several bits and must be cleared before CS8 is set.
  tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag = 0;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 30;
  // Bytes received under the old settings are thrown away before the new ones apply.
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail(fd, m.set, m.verbose);
  return fd;
}
