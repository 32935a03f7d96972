// Transport of the motherboard command protocol and the senders of the command table.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "main/debug_m.h"
#include "main/localtime.h"
#include "main/mboard_gpio.h"
#include "protocols/pi2mboard.h"
#include "router/router_dev_com.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "protocols/pi2m_internal.h"
#include "utils/gen_utils.h"

// Failed exchanges and answers with a wrong start byte are counted in none of these three.
uint32_t okSPIreply_cnt = 0;
uint32_t badSPICRC_cnt = 0;
uint32_t errorSPIreply_cnt = 0;

namespace {

// These buffers are shared by all requests here, so an answer lasts until the next request
// overwrites it.
uint8_t sendBuf[PI2M_BUFFER_SIZE];
uint8_t recvBuf[PI2M_BUFFER_SIZE + 1];  // one surplus byte clocked after each answer
// An item announced larger than the receive buffer is read here and dropped, so that
// it cannot jam the link.
uint8_t oversizeBuf[PI2M_MAX_ANSWER + PI2M_FRAME_OVERHEAD + 1];
uint8_t* answerBuf = recvBuf;
// Kept after the exchange so that a failure dump can show what went over the link.
uint16_t lastSendSize = 0;
uint16_t lastRecvSize = 0;
RadioExchangeCallback radioExchangeCallback = nullptr;

// A failure dump shows this many bytes and then the count, so that a long item
// cannot flood the console.
constexpr uint16_t kDumpBytes = 64;

void printBytes(const uint8_t* b, uint16_t n, const char* fmt) {
  for (uint16_t i = 0; i < n; i++) std::printf(fmt, b[i]);
  std::printf("\r\n");
}

void printDump(const uint8_t* b, uint16_t n) {
  if (n <= kDumpBytes) return printBytes(b, n, "%d ");
  for (uint16_t i = 0; i < kDumpBytes; i++) std::printf("%d ", b[i]);
  std::printf("... %d bytes\r\n", n);
}

// A sender: one request without answer data, its pause, and its failure line.
bool sendSimple(uint8_t cmd, const uint8_t* payload, uint16_t size, uint32_t pause_us, const char* failLine) {
  // Answer size 0 still clocks in the five framing bytes, which carry the board's acceptance or
  // error code.
  uint16_t r = send_motheboard_request(cmd, payload, size, 0);
  // Comes before the check, so a failed request is followed by the same wait.
  if (pause_us) pi2m_pause_us(pause_us);
  if (r != PI2M_OK) {
    std::printf("%s", failLine);
    return false;
  }
  return true;
}

// [size][data] payloads of commands 14, 15, 25 and 29.
bool sendSized(uint8_t cmd, const uint8_t* data, uint8_t size, const char* failLine) {
  uint8_t p[PI2M_MAX_PAYLOAD];
  // The size byte takes one of the 255 payload bytes, so 254 data bytes fit and 255 is refused
  // before anything is sent.
  if (size > PI2M_MAX_PAYLOAD - 1) {
    std::printf("%s", failLine);
    return false;
  }
  p[0] = size;
  if (size) std::memcpy(p + 1, data, size);
  return sendSimple(cmd, p, static_cast<uint16_t>(size + 1), 100, failLine);
}

void traceRadioPacket(const char* head, uint8_t size, const uint8_t* data, uint32_t mask) {
  if (!isDebugMode(mask)) return;
  // head is the format itself and must take the size as %d and the time as %f, in that order.
  std::printf(head, size, getTimeFromStart());
  if (data) printBytes(data, size, "%02x ");
}

// Payload of commands 11 and 16: [address][size][data][txmode][addressing][flags].
uint16_t radioPayload(uint8_t* p, uint8_t address, const uint8_t* data, uint8_t size, tcc1101_txmode txmode,
                      tcc1101_send_addressing addressing, uint8_t flags) {
  // p needs size + 5 bytes. The returned offset is where pi2m_cc1101_data_transmit() goes on with
  // its three further bytes.
  p[0] = address;
  p[1] = size;
  if (size) std::memcpy(p + 2, data, size);
  uint16_t o = static_cast<uint16_t>(2 + size);
  p[o++] = txmode;
  p[o++] = addressing;
  p[o++] = flags;
  return o;
}

}  // namespace

// Skips start, command and size. The pointer leads into the shared buffer, so copy what is needed
// before sending another request.
const uint8_t* pi2m_answer_payload() { return answerBuf + 3; }

void pi2m_pause_us(uint32_t us) { usleep(us); }

void pi2m_set_radio_exchange_callback(RadioExchangeCallback cb) { radioExchangeCallback = cb; }

// Read by the answer reader of the status poll.
RadioExchangeCallback pi2m_take_radio_exchange_callback() {
  RadioExchangeCallback cb = radioExchangeCallback;
  // Cleared on the way out, so one registration serves one answer at most.
  radioExchangeCallback = nullptr;
  return cb;
}

void pi2m_print_failed_exchange(const char* receivedHead, const char* sentHead) {
  std::printf("%s", receivedHead);
  // Shows the latest exchange, so this has to run before another request replaces it.
  printDump(answerBuf, lastRecvSize);
  std::printf("%s", sentHead);
  printDump(sendBuf, lastSendSize);
}

void pi2m_print_failed_reader() { pi2m_print_failed_exchange("Failed packet \r", "Sent packet \r"); }

bool pi2m_let_item_go(uint8_t cmd) {
  lastSendSize = pi2m_build_request(cmd, nullptr, 0, sendBuf, sizeof sendBuf);
  // The answer is cut short, so it carries no complete CRC and is not checked; the reply counters
  // stay as they are.
  lastRecvSize = PI2M_FRAME_OVERHEAD;
  answerBuf = recvBuf;
  if (!motherboard_spi_exchange(sendBuf, lastSendSize, answerBuf, lastRecvSize)) {
    std::printf("Failed SPI exchange \r");
    return false;
  }
  return true;
}

uint16_t send_motheboard_request(uint8_t cmd, const uint8_t* payload, uint16_t size, uint16_t answerSize) {
  lastSendSize = pi2m_build_request(cmd, payload, size, sendBuf, sizeof sendBuf);
  lastRecvSize = static_cast<uint16_t>(answerSize + PI2M_FRAME_OVERHEAD);
  // Chosen by the whole frame size: an answer of PI2M_BUFFER_SIZE - 5 bytes is the longest that
  // still lands in recvBuf.
  answerBuf = lastRecvSize <= PI2M_BUFFER_SIZE ? recvBuf : oversizeBuf;
  // The two size tests come first and keep the exchange from starting. answerSize is tested
  // itself, not through lastRecvSize, because adding 5 can wrap in 16 bits: 65534 would become 3.
  if (lastSendSize == 0 || answerSize > PI2M_MAX_ANSWER ||
      !motherboard_spi_exchange(sendBuf, lastSendSize, answerBuf, lastRecvSize)) {
    std::printf("Failed SPI exchange \r");
    return PI2M_SPI_FAILED;
  }
  uint16_t r = pi2m_check_answer(answerBuf, answerSize);
  if (r == PI2M_OK) {
    okSPIreply_cnt++;
  } else if (r == PI2M_BAD_CRC) {
    std::printf("Bad CRC in SPI answer \r");
    badSPICRC_cnt++;
  } else if (r == PI2M_BAD_START) {
    std::printf("Bad SPI answer command code \r");
  } else {
    // Code 259 stands in for a code of 0, which would read as PI2M_OK, and is turned back for the
    // message.
    std::printf("Error reply via SPI: %d \r\n", r == PI2M_ERROR_CODE_ZERO ? 0 : r);
    errorSPIreply_cnt++;
  }
  return r;
}

bool pi2m_cc1101_data_transmit(uint8_t address, const uint8_t* data, uint8_t size, tcc1101_txmode txmode,
                               tcc1101_send_addressing addressing, uint8_t flags) {
  uint8_t p[PI2M_MAX_PAYLOAD + 8];
  // A callback left from an earlier exchange must not run on this answer. Register a new one after
  // this call, since it would be wiped here.
  radioExchangeCallback = nullptr;
  // Five bytes of address, size and modes plus request id and 16-bit timeout make 8, so at most
  // 247 data bytes go out.
  if (size > PI2M_MAX_PAYLOAD - 8) {
    std::printf("Failed send CC1101 packet \r");
    return false;
  }
  if (useRS485ForModemToBeaconCommunication()) flags |= PI2M_TX_OVER_RS485;
  uint16_t o = radioPayload(p, address, data, size, txmode, addressing, flags);
  uint32_t timeout = ccRadioExchangeTimeoutValue();
  p[o++] = getRouterCurRequestId();
  // Clipped, not cut: 70000 goes out as 65535, where its low 16 bits alone would give 4464.
  if (timeout > 0xFFFF) timeout = 0xFFFF;
  p[o++] = static_cast<uint8_t>(timeout & 0xFF);
  p[o++] = static_cast<uint8_t>(timeout >> 8);
  traceRadioPacket("Send CC1101 packet size %d     %f\r\n", size, data, 0x001);
  // size + 5 is at most 252 here, so the cast to 8 bits loses nothing. The wait is the estimated
  // packet time plus 100 us.
  bool ok = sendSimple(MBC_RADIO_TX, p, o, ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(size + 5)) + 100,
                       "Failed send CC1101 packet \r");
  // Runs even when the send failed: the log follows cycles, not successful packets.
  if (flags & PI2M_TX_NEW_CYCLE) pi2m_radio_log_new_cycle();
  // The board now waits for this device's answer. The status read at the start of the
  // pass still says idle; a request sent while an answer is processed (the versions
  // read an announcement brings) must keep the rest of the pass from sending another
  // one over it, which would take the answer's place.
  if (ok && txmode == RTR_TXMODE_MASTER_RQ && addressing == RTA_SINGLE)
    motherBoardStatus.cc1101_protocol_state = RTR_STATE_EXCHANGE;
  return ok;
}

bool pi2m_cc1101_wake_data_transmit(uint8_t address, const uint8_t* data, uint8_t size, tcc1101_txmode txmode,
                                    tcc1101_send_addressing addressing, uint8_t flags) {
  uint8_t p[PI2M_MAX_PAYLOAD];
  // Without request id and timeout 250 data bytes fit. Unlike the plain transmit, this leaves the
  // callback and the protocol state untouched and adds no RS485 flag.
  if (size > PI2M_MAX_PAYLOAD - 5) {
    std::printf("Failed send CC1101 waking packet \r");
    return false;
  }
  uint16_t o = radioPayload(p, address, data, size, txmode, addressing, flags);
  traceRadioPacket("Send CC1101 waking packet. Size= %d      %f\r\n", size, nullptr, 0x020);
  return sendSimple(MBC_WAKE_TX, p, o, ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(size + 5)) + 2100,
                    "Failed send CC1101 waking packet \r");
}

bool pi2m_send_stream_frame(const uint8_t* frame, uint8_t size) {
  if (isDebugMode(0x008)) std::printf("Send streaming packet\r");
  return sendSized(MBC_STREAM_FRAME, frame, size, "Failed send streaming packet \r");
}

bool pi2m_usb_send_data(const uint8_t* data, uint8_t size) {
  if (isDebugMode(0x010)) {
    std::printf("Send USB packet  %f\r\n", getTimeFromStart());
    printBytes(data, size, "%d ");
  }
  return sendSized(MBC_USB_DATA, data, size, "Failed send USB packet \r");
}

bool pi2m_send_ulto_ah_reply(const uint8_t* data, uint8_t size) {
  return sendSized(MBC_ULTO_AH_REPLY, data, size, "Failed send ulto AH reply packet \r");
}

bool pi2m_send_multi_modem_telemetry(const uint8_t* data, uint8_t size) {
  return sendSized(MBC_MM_TELEMETRY, data, size, "Failed send multi-modem telemetry packet \r");
}

bool pi2m_send_multi_modem_generic_packet(uint16_t dataCode, const uint8_t* data, uint8_t size) {
  uint8_t p[PI2M_MAX_PAYLOAD];
  // Size and a two-byte code, low byte first, leave room for 252 bytes. p[0] counts the data
  // without the code.
  if (size > PI2M_MAX_PAYLOAD - 3) {
    std::printf("Failed send multi-modem generic packet \r");
    return false;
  }
  p[0] = size;
  p[1] = static_cast<uint8_t>(dataCode & 0xFF);
  p[2] = static_cast<uint8_t>(dataCode >> 8);
  if (size) std::memcpy(p + 3, data, size);
  return sendSimple(MBC_MM_GENERIC, p, static_cast<uint16_t>(size + 3), 100,
                    "Failed send multi-modem generic packet \r");
}

bool pi2m_send_request_answer(uint8_t requestId, uint8_t requestMode, const uint8_t* answer, uint8_t size) {
  uint8_t p[PI2M_MAX_PAYLOAD];
  if (size > PI2M_MAX_PAYLOAD - 3) {
    std::printf("Failed send external request answer \r");
    return false;
  }
  if (isDebugMode(0x400)) {
    std::printf("Send external request answer  %f\r\n", getTimeFromStart());
    printBytes(answer, size, "%d ");
  }
  p[0] = size;
  p[1] = requestId;
  p[2] = requestMode;
  if (size) std::memcpy(p + 3, answer, size);
  return sendSimple(MBC_HOST_ANSWER, p, static_cast<uint16_t>(size + 3), 100,
                    "Failed send external request answer \r");
}

bool pi2m_send_mb_command(uint8_t commandId, const uint8_t* data, uint8_t size, uint8_t* answer) {
  uint8_t p[PI2M_MAX_PAYLOAD];
  if (size > PI2M_MAX_PAYLOAD - 2) {
    std::printf("Failed send motherboard command \r");
    return false;
  }
  p[0] = size;
  p[1] = commandId;
  if (size) std::memcpy(p + 2, data, size);
  // One answer byte is expected, hence no sendSimple(), which asks for none.
  uint16_t r = send_motheboard_request(MBC_MB_COMMAND, p, static_cast<uint16_t>(size + 2), 1);
  pi2m_pause_us(100);
  if (r != PI2M_OK) {
    std::printf("Failed send motherboard command \r");
    return false;
  }
  // Written on success only, so the caller's value survives a failure; null means the byte is not
  // wanted.
  if (answer) *answer = pi2m_answer_payload()[0];
  return true;
}

bool pi2m_cc1101_reset_to_default(uint8_t band, uint8_t profile) {
  uint8_t p[2] = {band, profile};
  if (isDebugMode(0x080)) std::printf("Send CC1101 default\r");
  return sendSimple(MBC_RADIO_DEFAULT, p, 2, 5100, "Failed send cc1101 default \r");
}

bool pi2m_uart_readjust() {
  // Four bytes go out, with the speed index in the first and zeros in the rest.
  uint8_t p[4] = {saveable_data_cflash.mode_saveable.uart_speed_index, 0, 0, 0};
  if (isDebugMode(0x100)) std::printf("Send UART settings\r");
  return sendSimple(MBC_UART_SPEED, p, 4, 600, "Failed send UART settings \r");
}

bool pi2m_read_test(uint8_t size, uint8_t* out) {
  uint8_t p[1] = {size};
  // size is both the payload and the count of answer bytes clocked in; the two have to match for
  // the CRC to come out right.
  if (send_motheboard_request(MBC_READ_TEST, p, 1, size) != PI2M_OK) {
    pi2m_print_failed_reader();
    return false;
  }
  if (out && size) std::memcpy(out, pi2m_answer_payload(), size);
  return true;
}

uint32_t pi2m_timer_sync_get() {
  uint16_t r = send_motheboard_request(MBC_TIMER_SYNC, nullptr, 0, 4);
  pi2m_pause_us(100);
  if (r != PI2M_OK) {
    std::printf("Failed read time from time reset \r");
    // 0 is also a value the board could send, so a failed read cannot be told from it by the
    // result.
    return 0;
  }
  uint32_t t = get_uint32(pi2m_answer_payload());
  if (isDebugMode(0x040)) std::printf("  Time from time reset: %d\r\n", static_cast<int>(t));
  return t;
}
