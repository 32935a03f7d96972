#include "protocols/uart2f0.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "utils/gen_utils.h"
#include "utils/serial_line.h"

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

// The open, configured port, or -1 after its message.
int openPort(const Uart2f0_context* c) {
  const SerialLineMessages m{
      "Error: unable to open serial connection (possibly serial port is not available)\n",
      "Error: unable to get serial port parameters\n", "Error: unable to set serial port parameters\n", c->verbose};
  const int fd = serialLineOpen(c->ttyFileName.c_str(), serialLineSpeed(c->baudRate, c->verbose), m);
  if (fd >= 0 && c->verbose)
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
  // Replacing a thread that was never joined would end the program.
  if (context->thread_.joinable()) return EBUSY;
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
