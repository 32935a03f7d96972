// The simulated host application: sends one host request through a running simulated
// motherboard and prints every answer that comes back, in hex and decoded.
//   qx_host <control socket> [options] hex <request bytes>        CRC appended
//   qx_host <control socket> [options] raw <request bytes>        sent as given
//   qx_host <control socket> [options] read <address> <code> [mode] [option]
//   qx_host <control socket> [options] write <address> <code> <mode> <data hex|-> [option]
// Options: --rs485 (default USB), --extra <hex>, --noreply (function 17 for a write),
// --answers <n> (wait for n answers, default 1; 0 collects until the time-out),
// --timeout <seconds> (default 2), --index <n> and --from <address> (UDP). Numbers
// take 0x for hex.
// In place of the control socket, udp:<address>:<port> sends over the modem's UDP API.
//   qx_host listen <port> [seconds]      prints the stream datagrams that arrive there
// Ends with status 0 when an answer with a good CRC arrived, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/host_udp.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_control_client.h"
#include "sim/mboard/sim_motherboard.h"

namespace {

using qxsim::Bytes;

struct Options {
  uint8_t road = qxsim::HOST_ROAD_USB;
  Bytes extra;
  bool noReply = false;
  size_t answers = 1;
  double timeout = 2.0;
  uint32_t index = 1;
  std::string from = "127.0.0.1";
};

bool number(const std::string& s, long max, long* v) {
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && *end == 0 && *v >= 0 && *v <= max;
}

// A 32-bit request index (also on boards where long has 32 bits).
bool index32(const std::string& s, uint32_t* v) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end != 0 || s[0] == '-' || n > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

bool hexWords(const std::vector<std::string>& w, size_t from, Bytes* out) {
  std::string all;
  for (size_t i = from; i < w.size(); i++) all += w[i];
  return qxsim::parseHex(all, out);
}

bool parseOptions(std::vector<std::string>& w, Options* o) {
  while (!w.empty() && w[0].rfind("--", 0) == 0) {
    const std::string opt = w[0];
    w.erase(w.begin());
    long v = 0;
    if (opt == "--rs485") {
      o->road = qxsim::HOST_ROAD_RS485;
    } else if (opt == "--noreply") {
      o->noReply = true;
    } else if (opt == "--extra" && !w.empty() && qxsim::parseHex(w[0], &o->extra)) {
      w.erase(w.begin());
    } else if (opt == "--answers" && !w.empty() && number(w[0], 1000, &v)) {
      o->answers = static_cast<size_t>(v);
      w.erase(w.begin());
    } else if (opt == "--timeout" && !w.empty() && (o->timeout = std::atof(w[0].c_str())) > 0) {
      w.erase(w.begin());
    } else if (opt == "--index" && !w.empty() && index32(w[0], &o->index)) {
      w.erase(w.begin());
    } else if (opt == "--from" && !w.empty()) {
      o->from = w[0];
      w.erase(w.begin());
    } else {
      return false;
    }
  }
  return true;
}

// The request named by the words; false on a bad word.
bool buildRequest(const std::vector<std::string>& w, const Options& o, Bytes* rq) {
  if (w.empty()) return false;
  long addr = 0, code = 0, mode = 0, option = 0;
  if (w[0] == "hex" || w[0] == "raw") {
    if (!hexWords(w, 1, rq) || rq->empty()) return false;
    if (w[0] == "hex") *rq = qxsim::hostWithCrc(*rq);
    return true;
  }
  if (w.size() < 3 || !number(w[1], 255, &addr) || !number(w[2], 0xFFFF, &code)) return false;
  if (w[0] == "read") {
    if (w.size() > 3 && !number(w[3], 255, &mode)) return false;
    if (w.size() > 4 && !number(w[4], 255, &option)) return false;
    *rq = qxsim::hostReadRequest(static_cast<uint8_t>(addr), static_cast<uint16_t>(code), static_cast<uint8_t>(mode),
                                 static_cast<uint8_t>(option));
    return true;
  }
  Bytes data;
  if (w[0] != "write" || w.size() < 5 || !number(w[3], 255, &mode)) return false;
  if (w[4] != "-" && !qxsim::parseHex(w[4], &data)) return false;
  if (w.size() > 5 && !number(w[5], 255, &option)) return false;
  *rq = qxsim::hostWriteRequest(static_cast<uint8_t>(addr), o.noReply ? 17 : 16, static_cast<uint16_t>(code),
                                static_cast<uint8_t>(mode), static_cast<uint8_t>(option), data);
  return true;
}

void print(const qxsim::HostAnswer& a) {
  if (a.road == qxsim::HOST_ROAD_UDP) {
    std::printf("udp index %u sender %d port %d: %s\n  %s\n", a.udpIndex, a.udpSender, a.udpSourcePort,
                qxsim::toHex(a.bytes).c_str(), qxsim::hostDescribeAnswer(a.bytes).c_str());
    return;
  }
  std::printf("%s%s id %d mode %d: %s\n  %s\n", a.road == qxsim::HOST_ROAD_RS485 ? "rs485" : "usb",
              a.relayed ? " relayed" : "", a.requestId, a.requestMode, qxsim::toHex(a.bytes).c_str(),
              qxsim::hostDescribeAnswer(a.bytes).c_str());
}

// "udp:<address>:<port>": false when target is not one.
bool udpTarget(const std::string& target, std::string* address, long* port) {
  if (target.rfind("udp:", 0) != 0) return false;
  const size_t colon = target.rfind(':');
  if (colon <= 4) return false;
  *address = target.substr(4, colon - 4);
  return number(target.substr(colon + 1), 65535, port) && *port > 0;
}

int listen(const std::vector<std::string>& w) {
  long port = 0;
  const double seconds = w.size() > 1 ? std::atof(w[1].c_str()) : 10.0;
  if (w.empty() || !number(w[0], 65535, &port)) return 2;
  qxsim::UdpEndpoint socket("0.0.0.0", static_cast<uint16_t>(port));
  if (!socket.ok()) {
    std::fprintf(stderr, "qx_host: cannot listen on port %ld\n", port);
    return 1;
  }
  qxsim::Bytes d;
  for (int waited = 0; waited < seconds * 1000; waited += 100) {
    while (socket.receive(&d, 100)) {
      qxsim::UdpStreamDatagram s;
      std::printf("%s\n", qxsim::parseUdpStreamDatagram(d, &s) ? qxsim::describeUdpStreamDatagram(s).c_str()
                                                               : ("not a stream datagram: " + qxsim::toHex(d)).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

// Runs the request on the transport and prints the answers; the exit status.
int run(qxsim::HostTransport& transport, const Options& o, uint8_t road, const Bytes& rq) {
  qxsim::SimHost host(transport);
  std::printf("request: %s\n", qxsim::toHex(rq).c_str());
  std::vector<qxsim::HostAnswer> answers;
  if (!host.request(road, o.extra, rq, o.answers, o.timeout, &answers)) {
    std::fprintf(stderr, "qx_host: the road refused the request\n");
    return 1;
  }
  bool good = false;
  for (const qxsim::HostAnswer& a : answers) {
    print(a);
    good = good || a.crcOk;
  }
  if (answers.empty()) std::printf("no answer within %g s\n", o.timeout);
  return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "listen") return listen(std::vector<std::string>(argv + 2, argv + argc));
  std::vector<std::string> w(argv + (argc > 2 ? 2 : argc), argv + argc);
  Options o;
  Bytes rq;
  if (argc < 3 || !parseOptions(w, &o) || !buildRequest(w, o, &rq)) {
    std::fprintf(stderr,
                 "usage: %s <control socket>|udp:<address>:<port> [--rs485] [--extra hex] [--noreply] [--answers n]\n"
                 "       [--timeout s] [--index n] [--from address]\n"
                 "       hex|raw <bytes> | read <addr> <code> [mode] [option] | write <addr> <code> <mode> <data|-> "
                 "[option]\n"
                 "       %s listen <port> [seconds]\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::string address;
  long port = 0;
  if (udpTarget(argv[1], &address, &port)) {
    qxsim::UdpHostTransport transport(address, static_cast<uint16_t>(port), o.from);
    if (!transport.ok()) {
      std::fprintf(stderr, "qx_host: cannot open a socket on %s\n", o.from.c_str());
      return 1;
    }
    transport.setNextIndex(o.index);
    return run(transport, o, qxsim::HOST_ROAD_UDP, rq);
  }
  qxsim::SimControlClient client;
  if (!client.connect(argv[1], 5000)) {
    std::fprintf(stderr, "qx_host: no simulator on %s\n", argv[1]);
    return 1;
  }
  qxsim::MbControlTransport transport(client);
  return run(transport, o, o.road, rq);
}
