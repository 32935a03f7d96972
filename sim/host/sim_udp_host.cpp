/*
 * Runs a UDP host that is driven by text lines. SimUdpHostServer polls the control socket, lets
 * SimUdpHost collect waiting datagrams, and passes each line to control, which sends, lists or
 * changes the listener. Replies arrive on the socket that sent the request, so one socket per
 * local address stays open in senders_. Replies and stream datagrams draw their numbers from the
 * same counter, so either list alone can show gaps.
 */
#include "sim/host/sim_udp_host.h"

#include <poll.h>

#include <cstdlib>
#include <sstream>

#include "sim/host/host_frame.h"
#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Base 0 takes decimal, 0x and leading-zero octal, so 0x10 is 16 and 010 is 8. The minus sign is
// refused because strtoull would wrap -1 to a huge value; an overflow yields the largest value and
// fails the max test when max is smaller.
bool number(const std::string& s, unsigned long long max, unsigned long long* v) {
  char* end = nullptr;
  *v = std::strtoull(s.c_str(), &end, 0);
  return !s.empty() && s[0] != '-' && *end == 0 && *v <= max;
}

// Joins the remaining words first, so "01 02" reads the same as "0102".
bool hexFrom(const std::vector<std::string>& w, size_t at, Bytes* out) {
  std::string all;
  for (size_t i = at; i < w.size(); i++) all += w[i];
  return parseHex(all, out) && !out->empty();
}

// A missing or unreadable number becomes 0, which lists everything.
uint32_t afterOf(const std::vector<std::string>& w) {
  unsigned long long v = 0;
  return w.size() > 1 && number(w[1], 0xFFFFFFFFull, &v) ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

SimUdpHost::SimUdpHost(const std::string& modemAddress, uint16_t apiPort) : modem_(modemAddress), apiPort_(apiPort) {}

UdpEndpoint* SimUdpHost::sender(const std::string& address) {
  auto& s = senders_[address];
  if (!s) s = std::make_unique<UdpEndpoint>(address);
  if (s->ok()) return s.get();
  // An endpoint that failed to bind is removed, so the next command for this address tries again.
  senders_.erase(address);
  return nullptr;
}

std::string SimUdpHost::send(const std::vector<std::string>& w, bool withCrc) {
  unsigned long long index = 0;
  const size_t from = withCrc ? 2 : 1;
  Bytes bytes;
  if (w.size() <= from + 1 || (withCrc && !number(w[1], 0xFFFFFFFFull, &index)) || !hexFrom(w, from + 1, &bytes))
    return "error usage: send <index> <from> <hex> | raw <from> <hex>\n";
  // The CRC goes on the request frame before the datagram header is put around it. A raw datagram
  // gets neither.
  if (withCrc) bytes = udpRequestDatagram(static_cast<uint32_t>(index), hostWithCrc(bytes));
  UdpEndpoint* s = sender(w[from]);
  if (!s) return "error cannot send from " + w[from] + "\n";
  return s->sendTo(modem_, apiPort_, bytes) ? "ok\n" : "error send failed\n";
}

std::string SimUdpHost::listen(const std::vector<std::string>& w) {
  unsigned long long port = 0;
  if (w.size() != 2 || !number(w[1], 65535, &port) || port == 0) return "error usage: listen <port>\n";
  auto socket = std::make_unique<UdpEndpoint>("0.0.0.0", static_cast<uint16_t>(port));
  if (!socket->ok()) return "error cannot listen on " + w[1] + "\n";
  // The old listener is replaced only once the new socket is bound, so a failed command leaves it
  // working.
  listener_ = std::move(socket);
  return "ok\n";
}

std::string SimUdpHost::list(const std::vector<std::string>& w, bool streams) const {
  const uint32_t after = afterOf(w);
  std::ostringstream out;
  if (streams) {
    for (const auto& s : streams_)
      if (s.first >= after) out << s.first << " " << s.second << "\n";
  } else {
    for (const Reply& r : replies_) {
      if (r.seq < after) continue;
      out << r.seq << " " << r.from << " index " << r.answer.udpIndex << " sender " << int(r.answer.udpSender)
          << " port " << r.answer.udpSourcePort << ": " << toHex(r.answer.bytes) << "\n";
    }
  }
  return out.str() + "ok\n";
}

std::string SimUdpHost::control(const std::string& line, bool* quit) {
  const std::vector<std::string> w = words(line);
  if (w.empty()) return "error empty line\n";
  if (w[0] == "send" || w[0] == "raw") return send(w, w[0] == "send");
  if (w[0] == "replies" || w[0] == "streams") return list(w, w[0] == "streams");
  if (w[0] == "listen") return listen(w);
  if (w[0] == "clear") {
    // seq_ is not reset, so an "after" value a client already holds stays usable.
    replies_.clear();
    streams_.clear();
    return "ok\n";
  }
  if (w[0] == "quit") {
    *quit = true;
    return "ok\n";
  }
  return "error unknown command " + w[0] + "\n";
}

void SimUdpHost::take(const std::string& from, const UdpEndpoint& socket) {
  Bytes d;
  uint16_t port = 0;
  while (socket.receive(&d, 0, &port)) {
    HostAnswer a;
    // Datagrams that are not replies are dropped without using a number, unlike those at the
    // listener, which are kept as text.
    if (!parseUdpReply(d, &a)) continue;
    a.udpSourcePort = port;
    replies_.push_back({seq_++, from, a});
  }
}

void SimUdpHost::collect() {
  for (const auto& s : senders_) take(s.first, *s.second);
  if (!listener_) return;
  Bytes d;
  while (listener_->receive(&d, 0)) {
    UdpStreamDatagram s;
    streams_.emplace_back(seq_++, parseUdpStreamDatagram(d, &s) ? describeUdpStreamDatagram(s)
                                                                 : "not a stream datagram: " + toHex(d));
  }
}

bool SimUdpHostServer::start(const std::string& modemApi, const std::string& controlSocket) {
  const size_t colon = modemApi.rfind(':');
  unsigned long long port = 0;
  if (colon == std::string::npos || !number(modemApi.substr(colon + 1), 65535, &port) || port == 0) return false;
  peer_ = std::make_unique<SimUdpHost>(modemApi.substr(0, colon), static_cast<uint16_t>(port));
  if (controlSocket.empty()) return true;
  controlOpen_ = control_.listen(controlSocket);
  return controlOpen_;
}

void SimUdpHostServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds;
  if (controlOpen_) control_.addTo(fds);
  // The UDP sockets are read without waiting on them: a short wait keeps replies prompt.
  ::poll(fds.data(), fds.size(), timeoutMs < 5 ? timeoutMs : 5);
  peer_->collect();
  if (controlOpen_ && control_.serve(fds, 0, [this](const std::string& line, bool* quit) {
        peer_->collect();  // what came before the line is listed by it
        return peer_->control(line, quit);
      }))
    quit_ = true;
}

}  // namespace qxsim
