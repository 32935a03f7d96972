/*
 * Plays the board's side of a two-step SPI exchange: one transfer brings a request frame, a later
 * one clocks out the answer prepared for it. spiTransfer sorts the two by phase_ and frame check;
 * takeRequest records the request, lets time pass, applies an armed fault or has serve() build the
 * answer, then shows the request to the world. Items for the program wait in queues that the
 * inject methods fill, the status word announces and numbered commands read or acknowledge. Time
 * moves only when a transfer or statusWord() calls advance(), so nothing expires between calls.
 */
#include "sim/mboard/sim_motherboard.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/seams/qx_platform.h"
#include "utils/gen_utils.h"

namespace qxsim {
namespace {

constexpr int kPinReset = 0;
constexpr int kPinReady = 3;
constexpr int kPinTest1 = 4;
constexpr int kPinBootMode = 7;
constexpr int32_t kReadyTimeoutReads = 1000000;
// Indexed by the low four bits of command 19's first byte; entry 0 is also the speed after a boot.
constexpr uint32_t kUartSpeeds[] = {500000, 4800, 9600, 19200, 38400, 57600, 115200};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Text beyond 159 characters is cut off by snprintf.
std::string fmt(const char* f, int a = 0, int b = 0, int c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

}  // namespace

double SimMotherboard::now() {
  timespec ts{};
  platform_clock_monotonic(&ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ownBank_ is declared before bank_ and therefore initialised first, which lets bank_ take its
// pointer when no shared bank is given.
SimMotherboard::SimMotherboard(qxwpi::PinBank* bank)
    : ownBank_(bank ? nullptr : new qxwpi::PinBank), bank_(bank ? bank : ownBank_.get()) {
  qxwpi::pinBankReset(*bank_);
  bank_->peerDrive[kPinReady].store(0);  // ready for a request
  radioSettings_.assign(22, 0);
  versions_.assign(32, 0);
}

SimMotherboard::~SimMotherboard() = default;

void SimMotherboard::note(const std::string& line) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", now());
  log_.push_back(stamp + line);
  if (logSink_) {
    std::fprintf(logSink_, "%s\n", log_.back().c_str());
    std::fflush(logSink_);
  }
}

// ---- GPIO ----------------------------------------------------------------------------

void SimMotherboard::pinChanged(int pin) {
  if (pin < 0 || pin >= qxwpi::kPinCount) return;
  pinEvent(pin, bank_->mode[pin].load(), bank_->out[pin].load());
}

// Only a low level that the program itself drives counts as reset; an undriven or high line is a
// release. inReset_ makes both act on the change only, so setting the same level twice neither
// restarts the pulse nor boots again.
void SimMotherboard::pinEvent(int pin, uint8_t mode, uint8_t level) {
  double t = now();
  bool driven = mode == 1;
  if (pin == kPinReset) {
    bool low = driven && level == 0;
    if (low && !inReset_) {
      inReset_ = true;
      resetStart_ = t;
      bank_->peerDrive[kPinReady].store(1);
      note("reset line driven low");
    } else if (!low && inReset_) {
      boot(t);
    }
  } else if (pin == kPinBootMode) {
    // Only remembered here; boot() reads it when the reset line is released, so the level at that
    // moment picks the mode.
    bootLineHigh_ = driven && level == 1;
  } else if (pin == kPinTest1 && driven) {
    if (testLine_.empty() || testLine_.back().level != level) testLine_.push_back({t, level});
  }
}

// Drops what a restart would lose: queued items, the open exchange, busy times and the UART speed.
// Radio settings, versions, armed faults and captures survive, so a test can set them up before it
// resets the board.
void SimMotherboard::boot(double t) {
  inReset_ = false;
  bool dfu = bootLineHigh_;
  resets_.push_back({t, t - resetStart_, static_cast<uint8_t>(dfu ? 1 : 0)});
  timeouts_.clear();
  anybodyHome_.clear();
  deviceAnswers_.clear();
  hostRequests_.clear();
  ultoTimeResets_.clear();
  multiModemReplies_.clear();
  exchangeActive_ = false;
  answersBeforeExchange_ = 0;
  uartBusyUntil_ = radioBusyUntil_ = 0;
  lastTimeReset_ = t;
  uartBaud_ = kUartSpeeds[0];
  phase_ = Phase::WaitRequest;
  bank_->peerDrive[kPinReady].store(0);
  note(fmt("boot after a reset pulse of %d ms, ", static_cast<int>((t - resetStart_) * 1000)) +
       (dfu ? "firmware-update mode" : "normal mode"));
}

// Drives the line from the board's side only. inReset_ does not change, because that follows the
// program's own pin in pinEvent.
void SimMotherboard::setRebootRequest(bool on) {
  bank_->peerDrive[kPinReset].store(on ? 0 : qxwpi::kNotDriven);
  note(on ? "holding the reset line low (reboot request)" : "reset line released");
}

void SimMotherboard::delayReadyReads(int32_t reads) {
  bank_->heldLevel[kPinReady].store(1);
  bank_->heldReads[kPinReady].store(reads);
}

// ---- items ----------------------------------------------------------------------------

void SimMotherboard::injectTimeout(uint8_t address) { timeouts_.push_back(address); }
// The answer to command 4 has a fixed size, so the item is padded with zeros or cut to 22 bytes.
void SimMotherboard::injectAnybodyHome(const Bytes& a) {
  Bytes b = a;
  b.resize(22, 0);
  anybodyHome_.push_back(b);
}
// sizeOf() announces sizes in 16 bits, where 65,536 would read as 0. The limit covers the whole
// item: a device answer has two bytes ahead of its packet, so the packet may have 65,533.
bool SimMotherboard::queueSized(std::deque<Bytes>& q, Bytes item, const char* kind) {
  if (item.size() > kMaxItemSize) {
    note(std::string(kind) + " of " + std::to_string(item.size()) + " bytes refused: its size does not fit 16 bits");
    return false;
  }
  q.push_back(std::move(item));
  return true;
}
bool SimMotherboard::injectDeviceAnswer(uint8_t address, uint8_t rssi, const Bytes& packet) {
  Bytes b{address, rssi};
  b.insert(b.end(), packet.begin(), packet.end());
  return queueSized(deviceAnswers_, std::move(b), "device answer");
}
bool SimMotherboard::injectRawDeviceAnswer(const Bytes& item) { return queueSized(deviceAnswers_, item, "device answer"); }
bool SimMotherboard::injectHostRequest(uint8_t source, const Bytes& extra, const Bytes& request) {
  Bytes b{source, static_cast<uint8_t>(extra.size())};
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), request.begin(), request.end());
  return queueSized(hostRequests_, std::move(b), "host request");
}
bool SimMotherboard::injectRawHostRequest(const Bytes& item) { return queueSized(hostRequests_, item, "host request"); }
void SimMotherboard::injectUltoTimeReset(const Bytes& f) {
  Bytes b = f;
  b.resize(25, 0);
  ultoTimeResets_.push_back(b);
}
bool SimMotherboard::injectMultiModemReply(const Bytes& reply) {
  return queueSized(multiModemReplies_, reply, "multi-modem reply");
}

size_t SimMotherboard::queuedItems() const {
  return timeouts_.size() + anybodyHome_.size() + deviceAnswers_.size() + hostRequests_.size() +
         ultoTimeResets_.size() + multiModemReplies_.size();
}

// The size is forced to 22 because airTimeUs reads bytes 6 to 9 without checking.
void SimMotherboard::setRadioSettings(const Bytes& a) {
  radioSettings_ = a;
  radioSettings_.resize(22, 0);
}
void SimMotherboard::setVersions(const Bytes& a) {
  versions_ = a;
  versions_.resize(32, 0);
}

// ---- captures -------------------------------------------------------------------------

std::vector<SimRequest> SimMotherboard::requestsOf(uint8_t cmd) const {
  std::vector<SimRequest> out;
  for (const SimRequest& r : requests_)
    if (r.cmd == cmd) out.push_back(r);
  return out;
}

// hostOutSeq_ keeps counting, so a reader can still tell new host deliveries from old ones after a
// clear. Queued items and faults are not touched.
void SimMotherboard::clearCaptures() {
  requests_.clear();
  radioTx_.clear();
  resets_.clear();
  testLine_.clear();
  log_.clear();
  hostOut_.clear();
}

// ---- status ---------------------------------------------------------------------------

void SimMotherboard::advance(double t) {
  // The flag is cleared with the time-out, so one exchange queues one address at most. The world
  // is ticked afterwards and already finds that time-out in the queue.
  if (exchangeActive_ && t >= exchangeDeadline_) {
    exchangeActive_ = false;
    timeouts_.push_back(exchangeAddress_);
    note(fmt("exchange with %d timed out", exchangeAddress_));
  }
  if (world_) world_->onTick(*this, t);
}

// advance() comes first, so a time-out that falls due now, or an item the world queues in its
// tick, shows in this very word. For command 1 the world is thus ticked twice, once by takeRequest
// and once here.
uint32_t SimMotherboard::statusWord() {
  double t = now();
  advance(t);
  uint32_t f = 0;
  if (t < uartBusyUntil_) f |= 0x0001;
  if (!timeouts_.empty()) f |= 0x0002;
  if (!anybodyHome_.empty()) f |= 0x0004;
  if (!deviceAnswers_.empty()) f |= 0x0008;
  if (!hostRequests_.empty()) f |= 0x0010;
  if (fec_) f |= 0x0020;
  // The voltage sits in bits 16 to 30 with bit 6 as its marker: 3300 mV is 0x0CE4 and gives
  // 0x0CE40040. Zero leaves both out.
  if (voltageMv_) f |= 0x0040 | static_cast<uint32_t>(voltageMv_ & 0x7FFF) << 16;
  if (!ultoTimeResets_.empty()) f |= 0x0080;
  if (!multiModemReplies_.empty() || externalSearch_) f |= 0x0100;
  if (t < radioBusyUntil_) f |= 0x0400;
  return f;
}

// The rate is a little-endian number in settings bytes 6 to 9; below 1000, as with the initial
// zeros, 100000 is used. For 25 bytes without FEC that makes 25 + 8 + 8 = 41 byte times, or 3280
// us; with FEC it is 66 + 8 = 74, or 5920 us.
uint32_t SimMotherboard::airTimeUs(size_t bytes) const {
  uint32_t rate = static_cast<uint32_t>(radioSettings_[6]) | static_cast<uint32_t>(radioSettings_[7]) << 8 |
                  static_cast<uint32_t>(radioSettings_[8]) << 16 | static_cast<uint32_t>(radioSettings_[9]) << 24;
  if (rate < 1000) rate = 100000;
  double symbols = static_cast<double>(bytes + 8) * (fec_ ? 2.0 : 1.0) + 8.0;
  return static_cast<uint32_t>(symbols * 8.0 * 1e6 / rate);
}

// ---- SPI ------------------------------------------------------------------------------

int SimMotherboard::spiTransfer(int, uint8_t* data, int len) {
  if (!data || len < 0) return -1;
  if (inReset_) return len;  // held in reset: nothing answers
  uint8_t cmd;
  Bytes payload;
  // A valid request wins even while an answer is waiting, so a program that gave up on an answer
  // can simply send the next command. Any other transfer in that phase is taken as the read of the
  // answer.
  bool isRequest = parseRequest(data, len, &cmd, &payload);
  if (phase_ == Phase::AnswerReady && !isRequest) return clockOutAnswer(data, len);
  if (phase_ == Phase::AnswerReady) note("answer not read before the next request");
  phase_ = Phase::WaitRequest;
  if (!isRequest) {
    // A frame that begins like a request but fails its check gets an error answer; anything else
    // is ignored. A one-byte frame has no command byte, so its only byte is used.
    if (len > 0 && data[0] == 1) {
      note(fmt("bad request frame of %d bytes", len));
      answerError(data[1 < len ? 1 : 0], SIM_ERR_BAD_LENGTH);
      phase_ = Phase::AnswerReady;
    }
    return len;
  }
  return takeRequest(data, len);
}

// A frame is [1][cmd][n][n bytes][CRC], n + 5 bytes in all, so 7 payload bytes make 12. The CRC
// taken over the frame with its own CRC included must come to zero. Bytes after the frame are
// ignored.
bool SimMotherboard::parseRequest(const uint8_t* d, int len, uint8_t* cmd, Bytes* payload) const {
  if (len < 5 || d[0] != 1) return false;
  int n = d[2];
  if (len < n + 5 || calc_crc16(d, static_cast<uint16_t>(n + 5)) != 0) return false;
  *cmd = d[1];
  payload->assign(d + 3, d + 3 + n);
  return true;
}

// Relies on parseRequest having accepted the frame, as the length byte is used here without
// another check.
int SimMotherboard::takeRequest(uint8_t* data, int len) {
  uint8_t cmd = data[1];
  Bytes payload(data + 3, data + 3 + data[2]);
  auto f = faults_.find(cmd);
  // Tested before the captures, so a request whose transfer fails is neither recorded nor served,
  // and the world does not see it.
  if (f != faults_.end() && f->second.kind == SimFaultKind::FailRequestXfer) {
    note(fmt("command %d: request transfer fails", cmd));
    if (--f->second.count <= 0) faults_.erase(f);
    return -1;
  }
  double t = now();
  if (requests_.size() >= captureLimit_) requests_.erase(requests_.begin(), requests_.begin() + captureLimit_ / 2);
  if (radioTx_.size() >= captureLimit_) radioTx_.erase(radioTx_.begin(), radioTx_.begin() + captureLimit_ / 2);
  if (log_.size() >= captureLimit_) log_.erase(log_.begin(), log_.begin() + captureLimit_ / 2);
  requests_.push_back({t, cmd, payload, Bytes(data, data + payload.size() + 5)});
  // Time passes before the command is served, so an exchange that has run out queues its time-out
  // first.
  advance(t);
  if (!applyFault(cmd)) serve(cmd, payload);
  // The world comes after the answer is built: whatever it queues here can only show in a later
  // answer. It also sees requests that a fault kept from being served. The reference points into
  // requests_, so it ends with a clearCaptures().
  if (world_) world_->onRequest(*this, requests_.back());
  return len;
}

// Applies a fault armed for this command; true when the command is not served.
bool SimMotherboard::applyFault(uint8_t cmd) {
  auto f = faults_.find(cmd);
  answerXferFailures_ = 0;
  // The two transfer faults stay armed here; takeRequest and clockOutAnswer count them down
  // themselves.
  if (f == faults_.end() || f->second.kind == SimFaultKind::FailRequestXfer ||
      f->second.kind == SimFaultKind::FailAnswerXfer)
    return false;
  // Copied because the erase on the next step would destroy the entry still needed below.
  SimFault fault = f->second;
  if (--f->second.count <= 0) faults_.erase(f);
  switch (fault.kind) {
    case SimFaultKind::ErrorAnswer:
      answerError(cmd, fault.code);
      note(fmt("command %d: error answer %d", cmd, fault.code));
      return true;
    case SimFaultKind::BadCrc:
      answerError(cmd, fault.code);
      // Byte 3 is the first CRC byte of the five-byte error frame, and XOR with a non-zero value
      // is sure to change it.
      answer_[3] ^= 0x5A;
      note(fmt("command %d: answer with a bad CRC", cmd));
      return true;
    case SimFaultKind::WrongStart:
      answerError(cmd, fault.code);
      answer_[0] = 0;
      note(fmt("command %d: answer with a wrong start byte", cmd));
      return true;
    case SimFaultKind::NoReadyAfter:
      bank_->heldLevel[kPinReady].store(1);
      bank_->heldReads[kPinReady].store(kReadyTimeoutReads);
      phase_ = Phase::WaitRequest;
      note(fmt("command %d: no ready line after the request", cmd));
      return true;
    default:
      break;
  }
  return false;
}

int SimMotherboard::clockOutAnswer(uint8_t* data, int len) {
  // The last captured request names the command being answered; if the captures were cleared in
  // between, command 0 is looked up instead. A failed transfer leaves the phase alone, so with a
  // count of 2 the third read still gets the answer.
  auto f = faults_.find(requests_.empty() ? 0 : requests_.back().cmd);
  if (f != faults_.end() && f->second.kind == SimFaultKind::FailAnswerXfer) {
    note(fmt("command %d: answer transfer fails", f->first));
    if (--f->second.count <= 0) faults_.erase(f);
    return -1;
  }
  // A read longer than the answer ends in zeros. A shorter one loses the rest, since the phase
  // moves on after one read.
  std::memset(data, 0, static_cast<size_t>(len));
  std::memcpy(data, answer_.data(), std::min(answer_.size(), static_cast<size_t>(len)));
  phase_ = Phase::WaitRequest;
  return len;
}

// The length byte holds the low eight bits only, while the payload goes out whole: 300 bytes are
// sent with a length of 44. For sized queues the program gets the full size beforehand from
// commands 6, 9 and 26.
void SimMotherboard::answer(uint8_t cmd, const Bytes& payload) {
  answer_.assign({1, cmd, static_cast<uint8_t>(payload.size() & 0xFF)});
  answer_.insert(answer_.end(), payload.begin(), payload.end());
  put16(answer_, calc_crc16(answer_.data(), static_cast<uint16_t>(answer_.size())));
  phase_ = Phase::AnswerReady;
}

// The code takes the place of the length byte, so the frame is always five bytes: error 2 for
// command 8 starts 01 88 02.
void SimMotherboard::answerError(uint8_t cmd, uint8_t code) {
  answer_.assign({1, static_cast<uint8_t>(cmd | 0x80), code});
  put16(answer_, calc_crc16(answer_.data(), 3));
  phase_ = Phase::AnswerReady;
}

// serve() has checked the length, which makes these offsets valid. With 10 data bytes o is 12, and
// command 11 has its time-out in bytes 16 and 17 of 18; command 16 ends after the flags at byte
// 14.
void SimMotherboard::radioTransmission(uint8_t cmd, const Bytes& p, double t) {
  SimRadioTx tx;
  tx.time = t;
  tx.cmd = cmd;
  tx.address = p[0];
  tx.data.assign(p.begin() + 2, p.begin() + 2 + p[1]);
  size_t o = 2 + p[1];
  tx.txmode = p[o];
  tx.addressing = p[o + 1];
  tx.flags = p[o + 2];
  if (cmd == 11) {
    tx.requestId = p[o + 3];
    tx.timeoutMs = le16(&p[o + 4]);
  }
  radioBusyUntil_ = t + airTimeUs(tx.data.size() + 5) / 1e6;
  // A time reset is on air, and its cycle starts, once its air time has passed.
  if (cmd == 11 && (tx.flags & 0x01)) lastTimeReset_ = radioBusyUntil_;
  // Only this combination waits for a device's answer. A new exchange replaces an open one, and
  // the old one then queues no time-out.
  if (cmd == 11 && tx.txmode == 1 && tx.addressing == 0) {
    exchangeActive_ = true;
    exchangeAddress_ = tx.address;
    answersBeforeExchange_ = deviceAnswers_.size();
    exchangeDeadline_ = t + tx.timeoutMs / 1000.0;
  }
  note(fmt("radio packet of %d bytes to %d (command %d)", static_cast<int>(tx.data.size()), tx.address, cmd));
  radioTx_.push_back(tx);
}

// Serves one request: checks its length, acts and prepares the answer.
void SimMotherboard::serve(uint8_t cmd, const Bytes& p) {
  const size_t n = p.size();
  // Prepares the error answer itself, so a case only has to skip its work when this returns false.
  auto lengthIs = [&](size_t want) {
    if (n == want) return true;
    note(fmt("command %d with %d payload bytes, %d expected", cmd, static_cast<int>(n), static_cast<int>(want)));
    answerError(cmd, SIM_ERR_BAD_LENGTH);
    return false;
  };
  // A size byte at offset at counts the bytes after the fixed head; a request too short
  // to carry it still gets its length error.
  auto sized = [&](size_t head, size_t at = 0) { return lengthIs(n > at ? head + p[at] : head); };
  auto popFront = [&](auto& q, const char* what) {
    if (q.empty()) {
      answerError(cmd, SIM_ERR_NOTHING_QUEUED);
      return false;
    }
    note(std::string(what) + " acknowledged");
    q.pop_front();
    answer(cmd, {});
    return true;
  };
  auto sizeOf = [&](auto& q) {
    Bytes a;
    // An empty item is announced as size 0 once and then dropped.
    put16(a, q.empty() ? 0 : static_cast<uint16_t>(q.front().size()));
    if (!q.empty() && q.front().empty()) q.pop_front();
    answer(cmd, a);
  };
  // Items read without pop stay at the front until their acknowledging command (5 or 8) removes
  // them, so they can be read again. The others are gone once the answer is built.
  auto readFront = [&](auto& q, bool pop) {
    if (q.empty()) return answerError(cmd, SIM_ERR_NOTHING_QUEUED);
    answer(cmd, q.front());
    if (pop) q.pop_front();
  };
  // A device answer acknowledged as complete goes on to the host before it is let go.
  if (cmd == 8 && n == 2) relayDeviceAnswer(p);
  double t = now();
  switch (cmd) {
    case 1:
      if (lengthIs(7)) {
        Bytes a;
        // The status word has to be built first: its advance() may end the exchange, and
        // protocolState() must report the state after that.
        put32(a, statusWord());
        a.push_back(protocolState());
        answer(cmd, a);
      }
      break;
    case 2:
      if (timeouts_.empty()) answerError(cmd, SIM_ERR_NOTHING_QUEUED);
      else answer(cmd, {timeouts_.front()});
      break;
    case 3:
      if (lengthIs(1)) popFront(timeouts_, "time-out");
      break;
    case 4: readFront(anybodyHome_, false); break;
    case 5:
      if (lengthIs(3)) popFront(anybodyHome_, "anybody-home answer");
      break;
    case 6: sizeOf(deviceAnswers_); break;
    case 7: readFront(deviceAnswers_, false); break;
    case 8: {
      // Only the addressee's answer ends the exchange; another device's keeps it open,
      // and so does one that was waiting before the request went out (the addressee's
      // own announcement whose processing sent the request).
      const bool fromAddressee = !deviceAnswers_.empty() && !deviceAnswers_.front().empty() &&
                                 deviceAnswers_.front()[0] == exchangeAddress_;
      // fromAddressee had to be worked out earlier because popFront removes the item. With two
      // answers waiting when the exchange began, the first two acknowledgements only count down
      // and the third can end it.
      if (!lengthIs(2) || !popFront(deviceAnswers_, "device answer")) break;
      if (answersBeforeExchange_ > 0)
        answersBeforeExchange_--;
      else if (fromAddressee)
        exchangeActive_ = false;
      break;
    }
    case 9: sizeOf(hostRequests_); break;
    case 10: readFront(hostRequests_, true); break;
    case 11:
      if (sized(8, 1)) {
        radioTransmission(cmd, p, t);
        answer(cmd, {});
      }
      break;
    case 16:
      if (sized(5, 1)) {
        radioTransmission(cmd, p, t);
        answer(cmd, {});
      }
      break;
    case 12:
      if (lengthIs(33)) {
        radioBusyUntil_ = t + airTimeUs(5) / 1e6;
        note(fmt("anybody-home broadcast, mode %d", p[32]));
        answer(cmd, {});
      }
      break;
    case 13: answer(cmd, radioSettings_); break;
    case 14:
      if (sized(1)) {
        // Ten bit times per byte: 50 bytes at 500000 bit/s take 1000 us, added after what is still
        // being sent. The largest product, 255 * 10 * 1000000, fits unsigned 32 bits but not
        // signed.
        uint32_t us = static_cast<uint32_t>(p[0]) * 10u * 1000000u / uartBaud_;
        uartBusyUntil_ = (uartBusyUntil_ > t ? uartBusyUntil_ : t) + us / 1e6;
        if (uartSink_) uartSink_(Bytes(p.begin() + 1, p.begin() + 1 + p[0]));
        answer(cmd, {});
      }
      break;
    case 15: case 25: case 29:
      if (sized(1)) answer(cmd, {});
      break;
    case 17: {
      Bytes a;
      // A time reset still on air puts lastTimeReset_ in the future, and the answer is then 0
      // rather than a negative time.
      put32(a, t > lastTimeReset_ ? static_cast<uint32_t>((t - lastTimeReset_) * 1e6) : 0);
      answer(cmd, a);
      break;
    }
    case 18:
      if (lengthIs(2)) answer(cmd, {});
      break;
    case 19:
      if (lengthIs(4)) {
        uint8_t i = p[0] & 0x0F;
        // Indices past the table use its last entry: 0x11 selects 4800, while 0x06 and 0x0A both
        // select 115200.
        uartBaud_ = kUartSpeeds[i > 6 ? 6 : i];
        note(fmt("UART speed %d bit/s", static_cast<int>(uartBaud_)));
        answer(cmd, {});
      }
      break;
    case 20:
      if (sized(3)) {
        deliverToHost(cmd, p);
        answer(cmd, {});
      }
      break;
    case 21:
      if (lengthIs(1)) {
        // The answer counts up from zero: a request for 4 bytes returns 00 01 02 03.
        Bytes a(p[0]);
        for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<uint8_t>(i);
        answer(cmd, a);
      }
      break;
    case 22: answer(cmd, versions_); break;
    case 24: readFront(ultoTimeResets_, true); break;
    case 26: sizeOf(multiModemReplies_); break;
    case 27: readFront(multiModemReplies_, true); break;
    case 30:
      if (sized(3)) {
        deliverToHost(cmd, p);
        answer(cmd, {});
      }
      break;
    case 31:
      // count() is asked first so that an id without a configured answer yields 0 and adds no
      // entry to the map.
      if (sized(2)) answer(cmd, {mbCommandAnswers_.count(p[1]) ? mbCommandAnswers_[p[1]] : uint8_t{0}});
      break;
    default:
      note(fmt("unknown command %d", cmd));
      answerError(cmd, SIM_ERR_UNKNOWN_COMMAND);
      break;
  }
}

// ---- hex ------------------------------------------------------------------------------

bool parseHex(const std::string& text, Bytes* out) {
  out->clear();
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == ',' || c == ':') {
      // Separators may stand only between whole bytes: "01 0a" is accepted, "0 1" is not. On
      // failure out keeps the bytes read so far.
      if (hi >= 0) return false;
      continue;
    } else return false;
    if (hi < 0) {
      hi = v;
    } else {
      out->push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  // An odd digit left over fails, as in "010"; empty text succeeds with no bytes.
  return hi < 0;
}

std::string toHex(const Bytes& b) {
  std::string s;
  char h[4];
  // Gives "01 0a ff" for 1, 10 and 255, which parseHex reads back.
  for (size_t i = 0; i < b.size(); i++) {
    std::snprintf(h, sizeof h, i ? " %02x" : "%02x", b[i]);
    s += h;
  }
  return s;
}

}  // namespace qxsim
