// A simulated motherboard microcontroller: the peer of the modem's GPIO lines and SPI
// command protocol. It serves the program through our GPIO stand-in, either in the
// same process (unit tests attach it) or from the simulator program over a socket.
// Tests and a later simulated radio world drive it through its queues, its
// configuration and fault injection, and read what the program sent from captures.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/wiringpi/include/qx_wpi_stub.h"

namespace qxsim {

using Bytes = std::vector<uint8_t>;

// One request frame the program sent (every command, in arrival order).
struct SimRequest {
  double time = 0;
  uint8_t cmd = 0;
  Bytes payload;
  Bytes raw;  // the whole frame, CRC included
};

// A radio transmission (commands 11 and 16) as the program handed it over.
struct SimRadioTx {
  double time = 0;
  uint8_t cmd = 0;
  uint8_t address = 0;
  Bytes data;
  uint8_t txmode = 0;
  uint8_t addressing = 0;
  uint8_t flags = 0;
  uint8_t requestId = 0;     // command 11 only
  uint16_t timeoutMs = 0;    // command 11 only
};

struct SimResetEvent {
  double time = 0;
  double pulseSec = 0;
  uint8_t bootMode = 0;  // 0 normal, 1 firmware-update boot
};

struct SimLineEvent {
  double time = 0;
  uint8_t level = 0;
};

// What the board handed on to the host application: an answer of the modem (command 20
// for USB, command 30 code 57 for RS485) or a device answer relayed as the device-answer
// acknowledgement said ([0][1] to USB, [3][1] to RS485).
enum : uint8_t { SIM_ROAD_USB = 1, SIM_ROAD_RS485 = 3 };
struct SimHostDelivery {
  uint32_t seq = 0;  // counts every delivery since the board started
  double time = 0;
  uint8_t road = SIM_ROAD_USB;
  bool relayed = false;
  uint8_t requestId = 0;
  uint8_t requestMode = 0;
  Bytes answer;
};

enum class SimFaultKind {
  ErrorAnswer,      // answer [1][cmd|0x80][code][CRC]; the command has no effect
  BadCrc,           // the answer's CRC is spoiled; no effect
  WrongStart,       // byte 0 of the answer is 0; no effect
  NoReadyAfter,     // the ready line stays inactive after the request; no effect
  FailRequestXfer,  // the request transfer reports an error (count = k times)
  FailAnswerXfer,   // the answer transfer reports an error (count = k times)
};

struct SimFault {
  SimFaultKind kind = SimFaultKind::ErrorAnswer;
  uint8_t code = 0;
  int count = 1;  // how many times it strikes; then it is dropped
};

// Error codes of the simulated motherboard's own error answers.
enum : uint8_t { SIM_ERR_UNKNOWN_COMMAND = 1, SIM_ERR_NOTHING_QUEUED = 2, SIM_ERR_BAD_LENGTH = 3 };

class SimMotherboard;

// A simulated world behind the motherboard (radio devices, a host application): sees
// every request and is ticked on every transfer; it answers by queueing items.
class SimWorld {
 public:
  virtual ~SimWorld() = default;
  virtual void onRequest(SimMotherboard& mb, const SimRequest& rq) = 0;
  virtual void onTick(SimMotherboard& mb, double now) = 0;
  // A control line the board does not know ("dev ..."), with its answer lines.
  virtual std::string control(SimMotherboard&, const std::string&) { return "error no radio world\n"; }
};

class SimMotherboard : public qxwpi::Peer {
 public:
  // bank: the pin bank shared with the program (nullptr: one of its own, in-process).
  explicit SimMotherboard(qxwpi::PinBank* bank = nullptr);
  ~SimMotherboard() override;
  SimMotherboard(const SimMotherboard&) = delete;
  SimMotherboard& operator=(const SimMotherboard&) = delete;

  qxwpi::PinBank* pinBank() { return bank_; }

  // GPIO stand-in side.
  void pinChanged(int pin) override;
  // The program set a pin to this mode and output level (from another process).
  void pinEvent(int pin, uint8_t mode, uint8_t level);
  int spiTransfer(int channel, uint8_t* data, int len) override;

  // ---- items for the program ----
  // Items announced by a size (device answers, host requests, multi-modem replies) are
  // refused, false and nothing queued, when their size does not fit the 16-bit field.
  void injectTimeout(uint8_t address);
  void injectAnybodyHome(const Bytes& answer22);
  bool injectDeviceAnswer(uint8_t address, uint8_t rssi, const Bytes& packet);
  bool injectRawDeviceAnswer(const Bytes& item);  // [address][RSSI][packet], any size
  bool injectHostRequest(uint8_t source, const Bytes& extra, const Bytes& request);
  bool injectRawHostRequest(const Bytes& item);   // [source][e][extra][request], any size
  void injectUltoTimeReset(const Bytes& frame25);
  bool injectMultiModemReply(const Bytes& reply);
  size_t queuedItems() const;
  static constexpr size_t kMaxItemSize = 0xFFFF;

  // ---- configuration ----
  void setRadioSettings(const Bytes& answer22);
  void setVersions(const Bytes& answer32);
  void setFec(bool on) { fec_ = on; }
  void setVoltageMv(uint16_t mv) { voltageMv_ = mv; }  // 0: no voltage reported
  void setExternalSearchState(bool on) { externalSearch_ = on; }
  void setMbCommandAnswer(uint8_t commandId, uint8_t answer) { mbCommandAnswers_[commandId] = answer; }
  void setRebootRequest(bool on);  // holds the reset line low
  void setWorld(SimWorld* world) { world_ = world; }
  SimWorld* world() const { return world_; }
  const Bytes& radioSettings() const { return radioSettings_; }
  // Air time of a radio packet of this many bytes, as the board's radio-busy bit counts it.
  uint32_t radioAirTimeUs(size_t bytes) const { return airTimeUs(bytes); }
  // The UART reports busy for this long from now (or longer when already so).
  void holdUartBusy(double sec) { uartBusyUntil_ = std::max(uartBusyUntil_, now() + sec); }
  // Sees the bytes of every command-14 payload (without its length byte), as a peer on
  // the UART would receive them; an empty sink stops it.
  using UartSink = std::function<void(const Bytes& bytes)>;
  void setUartSink(UartSink sink) { uartSink_ = std::move(sink); }

  // ---- faults ----
  void setFault(uint8_t cmd, const SimFault& fault) { faults_[cmd] = fault; }
  void clearFaults() { faults_.clear(); }
  // The ready line stays inactive for the next reads before a request.
  void delayReadyReads(int32_t reads);

  // ---- state ----
  uint32_t statusWord();
  uint8_t protocolState() const { return exchangeActive_ ? 2 : 1; }
  uint32_t uartBaud() const { return uartBaud_; }
  bool inReset() const { return inReset_; }

  // ---- captures ----
  const std::vector<SimRequest>& requests() const { return requests_; }
  std::vector<SimRequest> requestsOf(uint8_t cmd) const;
  const std::vector<SimRadioTx>& radioTx() const { return radioTx_; }
  const std::vector<SimResetEvent>& resets() const { return resets_; }
  const std::vector<SimLineEvent>& testLine() const { return testLine_; }
  const std::vector<std::string>& log() const { return log_; }
  const std::vector<SimHostDelivery>& hostDeliveries() const { return hostOut_; }
  void clearCaptures();
  // Captured requests kept at most (the oldest half goes when full), so a simulator
  // polled for hours keeps its memory.
  void setCaptureLimit(size_t n) { captureLimit_ = n; }
  // Also write each log line to this file (nullptr: keep them in memory only).
  void setLogSink(std::FILE* sink) { logSink_ = sink; }

  // The simulator's own clock (the platform's monotonic clock, so tests move it).
  static double now();
  // One line of the simulator's log.
  void note(const std::string& line);

 private:
  enum class Phase { WaitRequest, AnswerReady };

  bool parseRequest(const uint8_t* data, int len, uint8_t* cmd, Bytes* payload) const;
  int takeRequest(uint8_t* data, int len);
  int clockOutAnswer(uint8_t* data, int len);
  void serve(uint8_t cmd, const Bytes& payload);
  bool applyFault(uint8_t cmd);
  void answer(uint8_t cmd, const Bytes& payload);
  void answerError(uint8_t cmd, uint8_t code);
  void advance(double now);
  void boot(double now);
  uint32_t airTimeUs(size_t bytes) const;
  void radioTransmission(uint8_t cmd, const Bytes& p, double now);
  bool queueSized(std::deque<Bytes>& q, Bytes item, const char* kind);
  // The host road (sim_host_road.cpp).
  void deliverToHost(uint8_t cmd, const Bytes& payload);
  void relayDeviceAnswer(const Bytes& ack);
  void addDelivery(uint8_t road, bool relayed, uint8_t id, uint8_t mode, Bytes answer);

  std::unique_ptr<qxwpi::PinBank> ownBank_;
  qxwpi::PinBank* bank_;
  Phase phase_ = Phase::WaitRequest;
  Bytes answer_;
  int answerXferFailures_ = 0;

  std::deque<uint8_t> timeouts_;
  std::deque<Bytes> anybodyHome_;
  std::deque<Bytes> deviceAnswers_;
  std::deque<Bytes> hostRequests_;
  std::deque<Bytes> ultoTimeResets_;
  std::deque<Bytes> multiModemReplies_;

  Bytes radioSettings_;
  Bytes versions_;
  bool fec_ = false;
  uint16_t voltageMv_ = 0;
  bool externalSearch_ = false;
  std::map<uint8_t, uint8_t> mbCommandAnswers_;
  std::map<uint8_t, SimFault> faults_;
  SimWorld* world_ = nullptr;

  bool exchangeActive_ = false;
  uint8_t exchangeAddress_ = 0;
  // Answers that were waiting when the exchange began: none of them is its answer.
  size_t answersBeforeExchange_ = 0;
  double exchangeDeadline_ = 0;
  double uartBusyUntil_ = 0;
  UartSink uartSink_;
  double radioBusyUntil_ = 0;
  double lastTimeReset_ = 0;
  uint32_t uartBaud_ = 500000;
  bool inReset_ = false;
  bool bootLineHigh_ = false;
  double resetStart_ = 0;

  std::vector<SimRequest> requests_;
  std::vector<SimRadioTx> radioTx_;
  std::vector<SimResetEvent> resets_;
  std::vector<SimLineEvent> testLine_;
  std::vector<std::string> log_;
  std::vector<SimHostDelivery> hostOut_;
  uint32_t hostOutSeq_ = 0;
  std::FILE* logSink_ = nullptr;
  size_t captureLimit_ = 100000;
};

// Hex text ("01 0a ff" or "010aff") to bytes; false on a bad digit.
bool parseHex(const std::string& text, Bytes* out);
std::string toHex(const Bytes& b);

}  // namespace qxsim
