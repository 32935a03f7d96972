// The auxiliary UART towards the auxiliary controller: a link context with a reader
// thread that hunts the controller's 8-byte status datagrams and keeps the last good one.
// The modem program creates and frees a context but never starts its reader.
//
// Datagram, little-endian: 0x39 0xB4 [status word, 4 bytes] [protocol state]
// [checksum = sum of bytes 0-6 modulo 256].
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

constexpr uint32_t UART2F0_BAUD_RATE = 921600;
constexpr uint8_t UART2F0_FIRST_BYTE = 0x39;
constexpr uint8_t UART2F0_SECOND_BYTE = 0xB4;
constexpr uint8_t UART2F0_DATAGRAM_LEN = 8;

struct UartFrameFromF0 {
  uint32_t status = 0;
  uint8_t cc1101_protocol_state = 0;
  uint32_t totalFramesNum = 0;
  bool updated = false;  // set with every good datagram; nothing clears it
};

// The byte hunt of the reader thread, apart from the port so it can be fed directly.
class Uart2f0Decoder {
 public:
  // Takes one byte; true when it completed a datagram with a matching checksum, which
  // is then in datagram().
  bool feed(uint8_t byte);
  const uint8_t* datagram() const { return buf_; }

 private:
  bool hunt(uint8_t byte);
  uint8_t buf_[UART2F0_DATAGRAM_LEN] = {};
  uint8_t count_ = 0;  // bytes of the current datagram held in buf_
};

struct Uart2f0_context {
  std::string ttyFileName;  // copied, so the caller's text may go
  uint32_t baudRate = UART2F0_BAUD_RATE;
  UartFrameFromF0 uartFrameFromF0;
  std::atomic<uint32_t> totalBytesReceived{0};
  bool verbose = false;
  bool pause = false;  // not used
  std::atomic<bool> terminationRequired{false};
  void (*anyInputPacketCallback)() = nullptr;  // runs on the reader thread
  uint8_t lastValuesCount_ = 0;                // not used
  uint8_t lastValues_next = 0;                 // not used
  bool haveNewValues_ = false;                 // not used
  std::thread thread_;
  std::mutex lock_;  // guards uartFrameFromF0
};

// A context for the port at 921600 baud, everything cleared; null (after "Not enough
// memory") when it cannot be allocated.
Uart2f0_context* createUart2f0(const char* port);
// Starts the reader thread; 0 on success, else an error number (EBUSY while a reader
// of this context has not been stopped: a second would share its port and state).
int startUart2f0(Uart2f0_context* context);
// Copies the last good datagram under the lock; returns 1.
int getUartFrameFromF0(Uart2f0_context* context, UartFrameFromF0* out);
// Asks the reader to end ("stopping" when verbose) and joins it.
void stopUart2f0(Uart2f0_context* context);
// Stops a running reader first, then frees the context. Null is accepted.
void destroyUart2f0(Uart2f0_context* context);
