// The simulated host application: sends one host request through a running simulated
// motherboard and prints every answer that comes back, in hex and decoded.
//   qx_host <control socket> [options] hex <request bytes>        CRC appended
//   qx_host <control socket> [options] raw <request bytes>        sent as given
//   qx_host <control socket> [options] read <address> <code> [mode] [option]
//   qx_host <control socket> [options] write <address> <code> <mode> <data hex|-> [option]
// Options: --rs485 (default USB), --extra <hex>, --noreply (function 17 for a write),
// --answers <n> (wait for n answers, default 1; 0 collects until the time-out),
// --timeout <seconds> (default 2). Numbers take 0x for hex.
// Ends with status 0 when an answer with a good CRC arrived, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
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
};

bool number(const std::string& s, long max, long* v) {
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && *end == 0 && *v >= 0 && *v <= max;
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
  std::printf("%s%s id %d mode %d: %s\n  %s\n", a.road == qxsim::HOST_ROAD_RS485 ? "rs485" : "usb",
              a.relayed ? " relayed" : "", a.requestId, a.requestMode, qxsim::toHex(a.bytes).c_str(),
              qxsim::hostDescribeAnswer(a.bytes).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> w(argv + (argc > 2 ? 2 : argc), argv + argc);
  Options o;
  Bytes rq;
  if (argc < 3 || !parseOptions(w, &o) || !buildRequest(w, o, &rq)) {
    std::fprintf(stderr,
                 "usage: %s <control socket> [--rs485] [--extra hex] [--noreply] [--answers n] [--timeout s]\n"
                 "       hex|raw <bytes> | read <addr> <code> [mode] [option] | write <addr> <code> <mode> <data|-> "
                 "[option]\n",
                 argv[0]);
    return 2;
  }
  qxsim::SimControlClient client;
  if (!client.connect(argv[1], 5000)) {
    std::fprintf(stderr, "qx_host: no simulator on %s\n", argv[1]);
    return 1;
  }
  qxsim::MbControlTransport transport(client);
  qxsim::SimHost host(transport);
  std::printf("request: %s\n", qxsim::toHex(rq).c_str());
  std::vector<qxsim::HostAnswer> answers;
  if (!host.request(o.road, o.extra, rq, o.answers, o.timeout, &answers)) {
    std::fprintf(stderr, "qx_host: the simulator refused the request\n");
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
