// A simulated master of the ulto network: it serves several simulated motherboards (one
// per modem, each with its own CPU id), hands them ulto time resets at a set interval,
// collects what each modem sends back by commands 25, 29 and 30 with its time, sends
// modems lists and network entry, and moves files: it fetches a modem's live map item
// by item and sends a file to a modem as 100-byte items, each waiting for its
// acknowledgement. Faults: lost items (sent again after a pause), a payload size above
// what the block carries, and any raw reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

// What a modem sent to the master.
struct SimUltoReply {
  uint32_t seq = 0;
  double time = 0;
  size_t modem = 0;
  uint8_t cmd = 0;     // 25 anybody-home reply, 29 telemetry, 30 generic packet
  uint8_t code = 0;    // command 30: the data code
  Bytes data;          // without the length byte (and for 30 without the code)
};

struct SimUltoTimeResetSpec {
  uint8_t counter = 0;
  uint32_t interval_x100us = 0;
  uint8_t flags = 0;
  uint16_t firstShiftMs = 0;
  uint8_t selected = 0;
  std::vector<uint16_t> shiftsMs;  // at most 3 fit the block
  int payloadSizeOverride = -1;    // -1: 12 + 2 per shift
};
// The 25-byte block.
Bytes simUltoTimeResetBlock(const SimUltoTimeResetSpec& s);
// [code][0][size][payload]
Bytes simUltoReply(uint8_t code, const Bytes& payload);
Bytes simUltoFileHeader(uint16_t id, uint32_t size, uint32_t pos);

class SimUltoMaster {
 public:
  SimUltoMaster();
  ~SimUltoMaster();
  SimUltoMaster(const SimUltoMaster&) = delete;
  SimUltoMaster& operator=(const SimUltoMaster&) = delete;

  // The board answers its versions read with this CPU id (bytes 0, 2 and 4 of its id);
  // the master sees everything the board receives. Returns the modem's index.
  size_t addModem(SimMotherboard* board, uint32_t cpuId);
  size_t modems() const { return ports_.size(); }
  uint32_t cpuId(size_t modem) const;
  SimMotherboard* board(size_t modem) const;

  // ---- time resets ----
  void setInterval(uint32_t x100us) { interval_ = x100us; }
  void setAnybodyHomeEvery(uint32_t k) { ahEvery_ = k; }  // 0: never
  void setFirstShift(uint16_t ms) { firstShift_ = ms; }
  void setShifts(std::vector<uint16_t> ms) { shifts_ = std::move(ms); }
  void setPayloadSizeOverride(int size) { payloadSize_ = size; }
  void start(bool on) { running_ = on; }
  // Issues the due time resets and moves the file transfers on; call often.
  void tick(double now);
  void issueTimeReset(double now);
  uint32_t timeResets() const { return issued_; }

  // ---- network ----
  void sendModemsList(const std::vector<std::pair<uint32_t, uint8_t>>& entries);
  void sendNetworkEntry(size_t modem);
  bool sendRaw(size_t modem, const Bytes& reply);

  // ---- files ----
  // Fetches the live map of a modem tagged with mapId (file 3).
  void fetchLiveMap(size_t modem, uint8_t mapId, double now);
  bool fetchDone(size_t modem) const;
  Bytes fetched(size_t modem) const;
  // Sends file as file id to a modem, 100 bytes an item, the next after each ack.
  void sendFile(size_t modem, uint16_t fileId, const Bytes& file, double now);
  // Items acknowledged, items in the file, items sent again.
  void sendProgress(size_t modem, size_t* acked, size_t* total, size_t* resent) const;
  // The next n items sent are lost on the way.
  void loseItems(uint32_t n) { lose_ = n; }

  const std::vector<SimUltoReply>& replies() const { return replies_; }
  std::vector<SimUltoReply> repliesOf(size_t modem, uint8_t cmd) const;

  // Control lines (sim_ulto_control.cpp).
  std::string control(const std::string& line, bool* quit);

 private:
  class Port;
  struct Transfer;
  void onRequest(size_t modem, const SimRequest& rq);
  void onFileItem(size_t modem, const SimUltoReply& r);
  void onAck(size_t modem, const SimUltoReply& r);
  void sendItem(size_t modem, double now);
  void moveTransfers(double now);

  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::vector<SimUltoReply> replies_;
  uint32_t seq_ = 0;
  uint32_t interval_ = 1000;  // x 100 µs
  uint32_t ahEvery_ = 0;
  uint16_t firstShift_ = 0;
  std::vector<uint16_t> shifts_;
  int payloadSize_ = -1;
  bool running_ = false;
  double nextTimeReset_ = 0;
  uint32_t issued_ = 0;
  uint8_t counter_ = 0;
  uint32_t lose_ = 0;
};

}  // namespace qxsim
