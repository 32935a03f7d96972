/*
 * Plays the master towards several simulated boards: each board added gets a Port that hooks its
 * requests and a Transfer, under the same index, that holds its file state. tick drives what
 * depends on time, the time resets and the repeats of unanswered items, while the normal steps of
 * a transfer follow from what the modem sends, through onRequest to onFileItem or onAck.
 * Multi-byte numbers are packed low byte first. The time given to tick and the time in the
 * requests must come from one clock, since the resend pauses compare them.
 */
#include "sim/ulto/sim_ulto_master.h"

#include <algorithm>

namespace qxsim {
namespace {

constexpr uint8_t kCmdAhReply = 25, kCmdTelemetry = 29, kCmdGeneric = 30;
constexpr uint8_t kCodeEntry = 50, kCodeList = 51, kCodeItem = 52, kCodeAck = 53, kCodeRequest = 54,
                  kCodeServed = 55;
constexpr uint16_t kFileLiveMap = 3;
constexpr size_t kItemData = 100;
constexpr size_t kCpuIdSize = 3, kHeadSize = 10;
// An item or request without its answer after this long is sent again.
constexpr double kResendAfterSec = 0.5;

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the n lowest bytes and drops the rest: 0x01020304 with n = 3 gives 04 03 02.
void putN(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t getN(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Six head bytes (payload size, counter, a zero, the interval in three bytes) come before 12
// payload bytes and two more per shift, zero-filled to 25. Three shifts make 6 + 18 = 24 bytes, so
// a fourth is ignored.
Bytes simUltoTimeResetBlock(const SimUltoTimeResetSpec& s) {
  Bytes payload;
  payload.push_back(s.flags);
  put16(payload, s.firstShiftMs);
  payload.push_back(s.selected);
  payload.resize(12, 0);
  for (size_t i = 0; i < s.shiftsMs.size() && i < 3; i++) put16(payload, s.shiftsMs[i]);
  Bytes b;
  // The override changes this byte alone; the payload behind it keeps its true length. Two shifts
  // without an override give 12 + 4 = 16.
  b.push_back(static_cast<uint8_t>(s.payloadSizeOverride >= 0 ? s.payloadSizeOverride : payload.size()));
  b.push_back(s.counter);
  b.push_back(0);
  putN(b, s.interval_x100us, 3);
  b.insert(b.end(), payload.begin(), payload.end());
  b.resize(25, 0);
  return b;
}

Bytes simUltoReply(uint8_t code, const Bytes& payload) {
  Bytes r = {code, 0, static_cast<uint8_t>(payload.size())};
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

Bytes simUltoFileHeader(uint16_t id, uint32_t size, uint32_t pos) {
  Bytes h;
  put16(h, id);
  putN(h, size, 4);
  putN(h, pos, 4);
  return h;
}

// One modem's board: the master sees its requests; a radio world it had stays behind.
class SimUltoMaster::Port : public SimWorld {
 public:
  // Takes the board's present world before putting itself in its place. The destructor puts that
  // world back, so the board must outlive the port.
  Port(SimUltoMaster& master, size_t index, SimMotherboard* board, uint32_t cpuId)
      : master_(master), index_(index), board_(board), inner_(board->world()), cpuId_(cpuId) {
    board->setWorld(this);
  }
  ~Port() override { board_->setWorld(inner_); }
  void onRequest(SimMotherboard& mb, const SimRequest& rq) override {
    master_.onRequest(index_, rq);
    if (inner_) inner_->onRequest(mb, rq);
  }
  void onTick(SimMotherboard& mb, double now) override {
    if (inner_) inner_->onTick(mb, now);
  }
  std::string control(SimMotherboard& mb, const std::string& line) override {
    return inner_ ? inner_->control(mb, line) : SimWorld::control(mb, line);
  }
  SimMotherboard* board() const { return board_; }
  uint32_t cpuId() const { return cpuId_; }

 private:
  SimUltoMaster& master_;
  size_t index_;
  SimMotherboard* board_;
  SimWorld* inner_;
  uint32_t cpuId_;
};

struct SimUltoMaster::Transfer {
  // Fetch of the live map.
  bool fetching = false, fetchDone = false;
  uint8_t mapId = 0;
  // Its size is also the next position to ask for, so a repeated request resumes where the data
  // ends.
  Bytes got;
  uint32_t fetchSize = 0;
  double requestAt = 0;
  // File sent to the modem.
  bool sending = false;
  uint16_t fileId = 0;
  Bytes file;
  uint32_t pos = 0;  // of the item waiting for its ack
  double sentAt = 0;
  size_t acked = 0, resent = 0;
};

SimUltoMaster::SimUltoMaster() = default;
// Defined here because unique_ptr can delete a Port or Transfer only where the type is complete.
SimUltoMaster::~SimUltoMaster() = default;

size_t SimUltoMaster::addModem(SimMotherboard* board, uint32_t cpuId) {
  Bytes versions(32, 0);
  versions[0] = 1;
  versions[1] = 1;
  // Bytes 6, 8 and 10 take the id, low byte first: 0x030201 gives 01, 02, 03.
  for (int i = 0; i < 3; i++) versions[6 + 2 * i] = static_cast<uint8_t>(cpuId >> (8 * i));
  board->setVersions(versions);
  // The port registers its own address with the board, so it lives on the heap, where growth of
  // the vector does not move it.
  ports_.emplace_back(new Port(*this, ports_.size(), board, cpuId));
  transfers_.emplace_back(new Transfer);
  return ports_.size() - 1;
}

uint32_t SimUltoMaster::cpuId(size_t modem) const { return modem < ports_.size() ? ports_[modem]->cpuId() : 0; }

SimMotherboard* SimUltoMaster::board(size_t modem) const {
  return modem < ports_.size() ? ports_[modem]->board() : nullptr;
}

void SimUltoMaster::tick(double now) {
  if (running_ && now >= nextTimeReset_) {
    issueTimeReset(now);
    // Counted from this call and not from the due time, so a late tick shifts the cycle instead of
    // causing a burst. An interval of 1000 gives 0.1 s.
    nextTimeReset_ = now + interval_ / 10000.0;
  }
  moveTransfers(now);
}

void SimUltoMaster::issueTimeReset(double now) {
  SimUltoTimeResetSpec s;
  s.counter = counter_++;
  s.interval_x100us = interval_;
  // With ahEvery_ at 3, resets 0, 3 and 6 carry the flag. The test for zero must come first, as it
  // guards the modulo.
  s.flags = (ahEvery_ && issued_ % ahEvery_ == 0) ? 1 : 0;
  s.firstShiftMs = firstShift_;
  s.shiftsMs = shifts_;
  s.payloadSizeOverride = payloadSize_;
  const Bytes block = simUltoTimeResetBlock(s);
  for (auto& p : ports_) p->board()->injectUltoTimeReset(block);
  issued_++;
  (void)now;
}

void SimUltoMaster::sendModemsList(const std::vector<std::pair<uint32_t, uint8_t>>& entries) {
  Bytes p(3, 0);
  for (const auto& e : entries) {
    putN(p, e.first, 3);
    p.push_back(e.second);
  }
  p.push_back(0);
  for (auto& port : ports_) port->board()->injectMultiModemReply(simUltoReply(kCodeList, p));
}

void SimUltoMaster::sendNetworkEntry(size_t modem) { sendRaw(modem, simUltoReply(kCodeEntry, {})); }

bool SimUltoMaster::sendRaw(size_t modem, const Bytes& reply) {
  return modem < ports_.size() && ports_[modem]->board()->injectMultiModemReply(reply);
}

void SimUltoMaster::onRequest(size_t modem, const SimRequest& rq) {
  if (rq.cmd != kCmdAhReply && rq.cmd != kCmdTelemetry && rq.cmd != kCmdGeneric) return;
  SimUltoReply r;
  r.seq = seq_++;
  r.time = rq.time;
  r.modem = modem;
  r.cmd = rq.cmd;
  // Command 30 has three bytes ahead of its data, the second being the code. For the other two
  // commands r.code stays 0, so they start no transfer step.
  const size_t head = rq.cmd == kCmdGeneric ? 3 : 1;
  if (rq.payload.size() < head) return;
  if (rq.cmd == kCmdGeneric) r.code = rq.payload[1];
  r.data.assign(rq.payload.begin() + static_cast<long>(head), rq.payload.end());
  // Recorded before the transfer steps, so items and acks that those ignore are still listed.
  replies_.push_back(r);
  if (r.code == kCodeServed) onFileItem(modem, r);
  if (r.code == kCodeAck) onAck(modem, r);
}

std::vector<SimUltoReply> SimUltoMaster::repliesOf(size_t modem, uint8_t cmd) const {
  std::vector<SimUltoReply> out;
  for (const SimUltoReply& r : replies_)
    if (r.modem == modem && r.cmd == cmd) out.push_back(r);
  return out;
}

// ---- fetching a live map -----------------------------------------------------------------

namespace {
Bytes requestPayload(uint32_t size, uint32_t pos, uint8_t mapId) {
  Bytes p(3, 0);
  const Bytes h = simUltoFileHeader(kFileLiveMap, size, pos);
  p.insert(p.end(), h.begin(), h.end());
  p.push_back(mapId);
  return p;
}
}  // namespace

void SimUltoMaster::fetchLiveMap(size_t modem, uint8_t mapId, double now) {
  if (modem >= ports_.size()) return;
  Transfer& t = *transfers_[modem];
  t.fetching = true;
  t.fetchDone = false;
  t.mapId = mapId;
  t.got.clear();
  // Stays 0 until the first item tells the size; requests repeated before that carry 0 as well.
  t.fetchSize = 0;
  t.requestAt = now;
  sendRaw(modem, simUltoReply(kCodeRequest, requestPayload(0, 0, mapId)));
}

void SimUltoMaster::onFileItem(size_t modem, const SimUltoReply& r) {
  Transfer& t = *transfers_[modem];
  if (!t.fetching || r.data.size() < kCpuIdSize + kHeadSize) return;
  const uint8_t* h = r.data.data() + kCpuIdSize;
  const uint32_t size = getN(h + 2, 4), pos = getN(h + 6, 4);
  if (pos != t.got.size()) return;  // a repeat of an item already taken
  t.fetchSize = size;
  // Never more than the size the modem announced.
  const size_t len = std::min<size_t>(r.data.size() - kCpuIdSize - kHeadSize, size - std::min<size_t>(size, pos));
  t.got.insert(t.got.end(), r.data.begin() + kCpuIdSize + kHeadSize, r.data.begin() + static_cast<long>(kCpuIdSize + kHeadSize + len));
  // An announced size of 0 ends the fetch at its first item with an empty result. With size 250,
  // the item at 200 adds at most 50 bytes.
  if (t.got.size() >= size) {
    t.fetching = false;
    t.fetchDone = true;
    return;
  }
  t.requestAt = r.time;
  // Asking for the next position is the only answer an item gets; there is no separate ack.
  sendRaw(modem, simUltoReply(kCodeRequest, requestPayload(size, static_cast<uint32_t>(t.got.size()), t.mapId)));
}

bool SimUltoMaster::fetchDone(size_t modem) const { return modem < transfers_.size() && transfers_[modem]->fetchDone; }
// Empty for an unfinished fetch and for an empty map alike; fetchDone tells them apart.
Bytes SimUltoMaster::fetched(size_t modem) const { return fetchDone(modem) ? transfers_[modem]->got : Bytes{}; }

// ---- sending a file ----------------------------------------------------------------------

void SimUltoMaster::sendFile(size_t modem, uint16_t fileId, const Bytes& file, double now) {
  if (modem >= ports_.size()) return;
  Transfer& t = *transfers_[modem];
  // An empty file sends nothing and leaves a progress of 0 of 0 items.
  t.sending = !file.empty();
  t.fileId = fileId;
  t.file = file;
  t.pos = 0;
  t.acked = t.resent = 0;
  if (t.sending) sendItem(modem, now);
}

void SimUltoMaster::sendItem(size_t modem, double now) {
  Transfer& t = *transfers_[modem];
  // Set before the loss below, so a lost item also waits out the pause and moveTransfers sends it
  // again.
  t.sentAt = now;
  // One count for all modems, and resends use it up too: with 2 set, an item can be lost twice
  // before it gets through.
  if (lose_ > 0) {
    lose_--;
    return;
  }
  Bytes p(3, 0);
  const Bytes h = simUltoFileHeader(t.fileId, static_cast<uint32_t>(t.file.size()), t.pos);
  p.insert(p.end(), h.begin(), h.end());
  const size_t len = std::min(kItemData, t.file.size() - t.pos);
  p.insert(p.end(), t.file.begin() + t.pos, t.file.begin() + static_cast<long>(t.pos + len));
  sendRaw(modem, simUltoReply(kCodeItem, p));
}

void SimUltoMaster::onAck(size_t modem, const SimUltoReply& r) {
  Transfer& t = *transfers_[modem];
  if (!t.sending || r.data.size() != kCpuIdSize + kHeadSize) return;
  const uint8_t* h = r.data.data() + kCpuIdSize;
  // Only an ack for the waiting item counts. A second ack for an earlier one, as a resend can
  // cause, would otherwise skip an item.
  if (getN(h, 2) != t.fileId || getN(h + 6, 4) != t.pos) return;
  t.acked++;
  // For 250 bytes the position goes 0, 100, 200 and then 250, not 300, which ends the transfer.
  t.pos = static_cast<uint32_t>(std::min(t.file.size(), t.pos + kItemData));
  if (t.pos >= t.file.size()) {
    t.sending = false;
    return;
  }
  sendItem(modem, r.time);
}

// Throws std::out_of_range for an unknown modem and needs three valid pointers. The total rounds
// up: 250 bytes are 3 items.
void SimUltoMaster::sendProgress(size_t modem, size_t* acked, size_t* total, size_t* resent) const {
  const Transfer& t = *transfers_.at(modem);
  *acked = t.acked;
  *total = (t.file.size() + kItemData - 1) / kItemData;
  *resent = t.resent;
}

void SimUltoMaster::moveTransfers(double now) {
  for (size_t m = 0; m < transfers_.size(); m++) {
    Transfer& t = *transfers_[m];
    if (t.sending && now - t.sentAt > kResendAfterSec) {
      t.resent++;
      sendItem(m, now);
    }
    if (t.fetching && now - t.requestAt > kResendAfterSec) {
      // Restarts the pause; without it each later tick would repeat the request.
      t.requestAt = now;
      const uint32_t pos = static_cast<uint32_t>(t.got.size());
      sendRaw(m, simUltoReply(kCodeRequest, requestPayload(t.fetchSize, pos, t.mapId)));
    }
  }
}

}  // namespace qxsim
