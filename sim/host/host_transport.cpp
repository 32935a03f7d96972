/*
 * Carries host requests to the simulated motherboard and brings its answers back, either as text
 * commands on the control socket or by direct calls in the same process. Both transports keep
 * next_, the lowest sequence number not yet handed out, so an answer is returned once although the
 * board may list it again. Answers from either way end up as the same HostAnswer with the CRC
 * checked here.
 */
#include "sim/host/host_transport.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <sstream>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

namespace {

bool motherboardRoad(uint8_t road) { return road == HOST_ROAD_USB || road == HOST_ROAD_RS485; }

// Hex as one word of a control line ("-" for none).
std::string wordHex(const Bytes& b) {
  // The command is split at spaces, so empty bytes still need a word to hold their place, and
  // toHex()'s spaces must go: "01 03" becomes "0103".
  if (b.empty()) return "-";
  std::string s = toHex(b);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

HostAnswer fromDelivery(const SimHostDelivery& d) {
  HostAnswer a;
  a.seq = d.seq;
  a.road = d.road;
  a.relayed = d.relayed;
  a.requestId = d.requestId;
  a.requestMode = d.requestMode;
  a.bytes = d.answer;
  a.crcOk = hostCrcOk(d.answer);
  return a;
}

}  // namespace

// A short pause between looks for answers, so that waiting does not spin.
void HostTransport::idle() { std::this_thread::sleep_for(std::chrono::microseconds(250)); }

// Six numbers come first: sequence, time, road, relayed, request id and mode. The remaining words
// are joined as the answer's hex. *out is written on success alone, and the time is read just to
// step over it.
bool parseHostOutLine(const std::string& line, HostAnswer* out) {
  std::istringstream in(line);
  unsigned long seq = 0;
  double time = 0;
  int road = 0, relayed = 0, id = 0, mode = 0;
  if (!(in >> seq >> time >> road >> relayed >> id >> mode)) return false;
  std::string rest, word;
  while (in >> word) rest += word;
  HostAnswer a;
  if (!parseHex(rest, &a.bytes)) return false;
  a.seq = static_cast<uint32_t>(seq);
  a.road = static_cast<uint8_t>(road);
  a.relayed = relayed != 0;
  a.requestId = static_cast<uint8_t>(id);
  a.requestMode = static_cast<uint8_t>(mode);
  a.crcOk = hostCrcOk(a.bytes);
  *out = a;
  return true;
}

MbControlTransport::MbControlTransport(SimControlClient& client) : client_(client) {}

bool MbControlTransport::send(uint8_t road, const Bytes& extra, const Bytes& request) {
  if (!motherboardRoad(road) || request.empty()) return false;
  if (!started_) {
    // Answers that were there before the first request are not ours.
    for (const HostAnswer& a : take()) next_ = a.seq + 1;
    started_ = true;
  }
  // Success is exactly the reply "ok" with its newline; other text counts as a refusal.
  return client_.command("inject host " + std::to_string(road) + " " + wordHex(extra) + " " + wordHex(request)) ==
         "ok\n";
}

std::vector<HostAnswer> MbControlTransport::take() {
  std::vector<HostAnswer> out;
  std::istringstream in(client_.command("hostout " + std::to_string(next_)));
  for (std::string line; std::getline(in, line);) {
    HostAnswer a;
    // Unreadable lines and answers already handed out are skipped. After sequence 7, next_ is 8
    // and the next command asks from there.
    if (!parseHostOutLine(line, &a) || a.seq < next_) continue;
    next_ = a.seq + 1;
    out.push_back(a);
  }
  return out;
}

MbInProcessTransport::MbInProcessTransport(SimMotherboard& board, std::function<void()> pump)
    : board_(board), pump_(std::move(pump)) {
  const auto& d = board_.hostDeliveries();
  // Deliveries made before construction are passed over: if the last has sequence 4, reading
  // begins at 5. An empty list starts at 0.
  next_ = d.empty() ? 0 : d.back().seq + 1;
}

bool MbInProcessTransport::send(uint8_t road, const Bytes& extra, const Bytes& request) {
  return motherboardRoad(road) && board_.injectHostRequest(road, extra, request);
}

std::vector<HostAnswer> MbInProcessTransport::take() {
  // The optional pump runs first, giving the caller's code a chance to advance the board before
  // its deliveries are read.
  if (pump_) pump_();
  std::vector<HostAnswer> out;
  for (const SimHostDelivery& d : board_.hostDeliveries()) {
    if (d.seq < next_) continue;
    next_ = d.seq + 1;
    out.push_back(fromDelivery(d));
  }
  return out;
}

}  // namespace qxsim
