#include "protocols/uart2f0.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "platform/seams/qx_platform.h"
#include "utils/gen_utils.h"

// ---- the byte hunt ----------------------------------------------------------------------

bool Uart2f0Decoder::hunt(uint8_t byte) {
  if (count_ == 1 && byte == UART2F0_SECOND_BYTE) {
    buf_[count_++] = byte;
    return true;
  }
  // A first byte restarts the datagram, also where the second was expected: a doubled
  // first byte must not cost the datagram that starts at the second one.
  count_ = 0;
  if (byte == UART2F0_FIRST_BYTE) buf_[count_++] = byte;
  return false;
}

bool Uart2f0Decoder::feed(uint8_t byte) {
  if (count_ < 2) {
    hunt(byte);
    return false;
  }
  buf_[count_++] = byte;
  if (count_ < UART2F0_DATAGRAM_LEN) return false;
  count_ = 0;
  uint8_t sum = 0;
  for (uint8_t i = 0; i + 1 < UART2F0_DATAGRAM_LEN; ++i) sum = static_cast<uint8_t>(sum + buf_[i]);
  return sum == buf_[UART2F0_DATAGRAM_LEN - 1];
}

namespace {

// ---- the port ---------------------------------------------------------------------------

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};

const BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
};

speed_t baudCode(uint32_t rate, bool verbose) {
  for (const BaudEntry& e : kBauds)
    if (e.rate == rate) return e.code;
  if (verbose) std::printf("Warning: unsupported baudrate %u. Using 9600.\n", static_cast<unsigned>(rate));
  return B9600;
}

void portError(const Uart2f0_context* c, const char* text) {
  if (c->verbose) std::printf("%s\n", text);
}

// 8N1 raw, receiver on, modem lines ignored, reads wait at most 3 s.
void makeRaw(termios* t, speed_t speed) {
  cfsetispeed(t, speed);
  cfsetospeed(t, speed);
  t->c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  t->c_cflag |= CS8 | CREAD | CLOCAL;
  t->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                       ICRNL);
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 30;
}

// The open, configured port, or -1 after its message.
int openPort(const Uart2f0_context* c) {
  const int fd = open(platform_path(c->ttyFileName.c_str()).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    portError(c, "Error: unable to open serial connection (possibly serial port is not available)");
    return -1;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    portError(c, "Error: unable to get serial port parameters");
    close(fd);
    return -1;
  }
  makeRaw(&t, baudCode(c->baudRate, c->verbose));
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    portError(c, "Error: unable to set serial port parameters");
    close(fd);
    return -1;
  }
  if (c->verbose)
    std::printf("Opened serial port %s with baudrate %u\n", c->ttyFileName.c_str(), static_cast<unsigned>(c->baudRate));
  return fd;
}

// ---- the reader thread --------------------------------------------------------------------

void storeDatagram(Uart2f0_context* c, const uint8_t* d) {
  {
    std::lock_guard<std::mutex> g(c->lock_);
    c->uartFrameFromF0.status = get_uint32(d + 2);
    c->uartFrameFromF0.cc1101_protocol_state = d[6];
    c->uartFrameFromF0.totalFramesNum++;
    c->uartFrameFromF0.updated = true;
  }
  if (c->anyInputPacketCallback) c->anyInputPacketCallback();
}

// One byte within 50 ms, or -1. A port that reports a hang-up waits out the 50 ms so a
// closed peer does not spin the thread.
int readByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 50) <= 0) return -1;
  uint8_t b = 0;
  if (read(fd, &b, 1) == 1) return b;
  poll(nullptr, 0, 50);
  return -1;
}

void Uart2F0Thread_(Uart2f0_context* c) {
  const int fd = openPort(c);
  if (fd < 0) {
    c->terminationRequired = true;
    return;
  }
  Uart2f0Decoder decoder;
  while (!c->terminationRequired) {
    const int b = readByte(fd);
    if (b < 0) continue;
    c->totalBytesReceived++;
    if (decoder.feed(static_cast<uint8_t>(b))) storeDatagram(c, decoder.datagram());
  }
  close(fd);
}

}  // namespace

Uart2f0_context* createUart2f0(const char* port) {
  Uart2f0_context* c = new (std::nothrow) Uart2f0_context;
  if (!c) {
    std::printf("Not enough memory\n");
    return nullptr;
  }
  c->ttyFileName = port ? port : "";
  return c;
}

int startUart2f0(Uart2f0_context* context) {
  try {
    context->thread_ = std::thread(Uart2F0Thread_, context);
  } catch (const std::system_error& e) {
    return e.code().value() ? e.code().value() : EAGAIN;
  }
  return 0;
}

int getUartFrameFromF0(Uart2f0_context* context, UartFrameFromF0* out) {
  std::lock_guard<std::mutex> g(context->lock_);
  *out = context->uartFrameFromF0;
  return 1;
}

void stopUart2f0(Uart2f0_context* context) {
  context->terminationRequired = true;
  if (context->verbose) std::printf("stopping\n");
  if (context->thread_.joinable()) context->thread_.join();
}

void destroyUart2f0(Uart2f0_context* context) {
  if (!context) return;
  if (context->thread_.joinable()) stopUart2f0(context);
  delete context;
}
