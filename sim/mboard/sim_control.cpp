/*
 * Executes one text command against a simulated motherboard and returns its complete answer.
 * simControlExecute splits the line into words, offers the text to the stream commands first, and
 * then picks a handler by the first word. The handlers inject, configure and fault return null for
 * success or a short reason, which is turned into "ok" or "error" at the end. Listing commands go
 * to report, which writes its own closing line.
 */
#include "sim/mboard/sim_control.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/stream/stream_control.h"

namespace qxsim {
namespace {

struct Args {
  std::vector<std::string> w;
  size_t size() const { return w.size(); }
  // A word past the end reads as empty, so handlers can index without checking the count, and a
  // missing number then fails in number. The static string keeps the returned reference valid.
  const std::string& operator[](size_t i) const {
    static const std::string none;
    return i < w.size() ? w[i] : none;
  }
};

// The whole word must be a number, in decimal, 0x hex or leading-zero octal. An empty word is
// refused first because strtol would leave end at the terminator and make it look like a valid 0.
bool number(const std::string& s, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return *end == 0;
}

// The range is tested on the long before narrowing, so 256 is refused and does not become 0.
bool byteArg(const std::string& s, uint8_t* v) {
  long n;
  if (!number(s, &n) || n < 0 || n > 255) return false;
  *v = static_cast<uint8_t>(n);
  return true;
}

// A lone "-" stands for no bytes, since an empty argument cannot be written between spaces.
bool hexArg(const std::string& s, Bytes* b) {
  if (s == "-") {
    b->clear();
    return true;
  }
  return parseHex(s, b);
}

std::string line(const char* f, double t, int a, int b, int c, const std::string& hex) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, t, a, b, c);
  return buf + hex + "\n";
}

// An item whose size does not fit the board's 16-bit size field is refused.
const char* queued(bool ok) { return ok ? nullptr : "item too large for its size field"; }

// Each test covers both the kind and its arguments, so a known kind with a wrong argument falls
// through to "bad inject". The comma expressions call a board method that reports no result and
// then return null for success.
const char* inject(SimMotherboard& mb, const Args& a) {
  const std::string& kind = a[1];
  uint8_t x, y;
  Bytes b, c;
  if (kind == "timeout" && byteArg(a[2], &x)) return mb.injectTimeout(x), nullptr;
  if (kind == "ah" && hexArg(a[2], &b) && b.size() == 22) return mb.injectAnybodyHome(b), nullptr;
  if (kind == "answer" && byteArg(a[2], &x) && byteArg(a[3], &y) && hexArg(a[4], &b))
    return queued(mb.injectDeviceAnswer(x, y, b));
  if (kind == "rawanswer" && hexArg(a[2], &b)) return queued(mb.injectRawDeviceAnswer(b));
  // Extra data may be empty, written "-", but is limited to 255 bytes.
  if (kind == "host" && byteArg(a[2], &x) && hexArg(a[3], &b) && hexArg(a[4], &c) && b.size() < 256)
    return queued(mb.injectHostRequest(x, b, c));
  if (kind == "rawhost" && hexArg(a[2], &b)) return queued(mb.injectRawHostRequest(b));
  if (kind == "ulto" && hexArg(a[2], &b) && b.size() == 25) return mb.injectUltoTimeReset(b), nullptr;
  if (kind == "mm" && hexArg(a[2], &b)) return queued(mb.injectMultiModemReply(b));
  return "bad inject";
}

const char* configure(SimMotherboard& mb, const Args& a) {
  const std::string& what = a[1];
  long v;
  uint8_t id, ans;
  Bytes b;
  // Any nonzero number switches fec on; search and reboot work the same way.
  if (what == "fec" && number(a[2], &v)) return mb.setFec(v != 0), nullptr;
  // Accepts 0 to 32767; the check comes before the cast to 16 bits.
  if (what == "voltage" && number(a[2], &v) && v >= 0 && v < 0x8000)
    return mb.setVoltageMv(static_cast<uint16_t>(v)), nullptr;
  if (what == "search" && number(a[2], &v)) return mb.setExternalSearchState(v != 0), nullptr;
  if (what == "reboot" && number(a[2], &v)) return mb.setRebootRequest(v != 0), nullptr;
  // 22 bytes is the upper limit here, and 32 for versions; shorter data is passed on as given.
  if (what == "radio" && hexArg(a[2], &b) && b.size() <= 22) return mb.setRadioSettings(b), nullptr;
  if (what == "versions" && hexArg(a[2], &b) && b.size() <= 32) return mb.setVersions(b), nullptr;
  if (what == "mbanswer" && byteArg(a[2], &id) && byteArg(a[3], &ans)) return mb.setMbCommandAnswer(id, ans), nullptr;
  return "bad set";
}

const char* fault(SimMotherboard& mb, const Args& a) {
  if (a[1] == "clear") return mb.clearFaults(), nullptr;
  uint8_t cmd;
  if (!byteArg(a[1], &cmd)) return "bad fault";
  const std::string& kind = a[2];
  SimFault f;
  long n = 1, code = 0;
  // Position of the optional count. In "fault 5 badcrc 3" it is word 3; in "fault 5 error 2 3"
  // word 3 is the code, so the count moves to word 4. Without it the count is 1.
  size_t countAt = 3;
  if (kind == "error") {
    if (!number(a[3], &code) || code < 0 || code > 255) return "bad fault";
    f.kind = SimFaultKind::ErrorAnswer;
    countAt = 4;
  } else if (kind == "badcrc") {
    f.kind = SimFaultKind::BadCrc;
  } else if (kind == "badstart") {
    f.kind = SimFaultKind::WrongStart;
  } else if (kind == "noready") {
    f.kind = SimFaultKind::NoReadyAfter;
  } else if (kind == "xferfail") {
    f.kind = SimFaultKind::FailRequestXfer;
  } else if (kind == "ansfail") {
    f.kind = SimFaultKind::FailAnswerXfer;
  } else {
    return "bad fault";
  }
  // The size check separates an absent count, which keeps the default, from an unreadable or zero
  // one, which is an error. For xferfail and ansfail the <k> argument lands in the same field.
  if (a.size() > countAt && (!number(a[countAt], &n) || n < 1)) return "bad fault";
  f.code = static_cast<uint8_t>(code);
  f.count = static_cast<int>(n);
  mb.setFault(cmd, f);
  return nullptr;
}

std::string report(SimMotherboard& mb, const Args& a) {
  std::string out;
  const std::string& what = a[0];
  if (what == "status") {
    char buf[128];
    std::snprintf(buf, sizeof buf, "boots %zu state %d status 0x%08x queued %zu uart %u\n", mb.resets().size(),
                  mb.protocolState(), mb.statusWord(), mb.queuedItems(), mb.uartBaud());
    out = buf;
  } else if (what == "captures") {
    // A negative value means no filter, so captures without an argument lists every request.
    long cmd = -1;
    if (a.size() > 1 && !number(a[1], &cmd)) return "error bad command\n";
    for (const SimRequest& r : mb.requests())
      if (cmd < 0 || r.cmd == cmd) out += line("%.6f %d", r.time, r.cmd, 0, 0, " " + toHex(r.payload));
  } else if (what == "radio") {
    for (const SimRadioTx& t : mb.radioTx())
      out += line("%.6f %d %d %d", t.time, t.cmd, t.address, t.flags, " " + toHex(t.data));
  } else if (what == "resets") {
    for (const SimResetEvent& r : mb.resets())
      out += line("%.6f %d %d", r.time, static_cast<int>(r.pulseSec * 1000), r.bootMode, 0, "");
  } else if (what == "testline") {
    for (const SimLineEvent& e : mb.testLine()) out += line("%.6f %d", e.time, e.level, 0, 0, "");
  } else if (what == "hostout") {
    long from = 0;
    if (a.size() > 1 && !number(a[1], &from)) return "error bad sequence\n";
    for (const SimHostDelivery& d : mb.hostDeliveries())
      if (d.seq >= static_cast<unsigned long>(from))
        out += std::to_string(d.seq) + " " +
               line("%.6f %d %d", d.time, d.road, d.relayed, 0,
                    " " + std::to_string(d.requestId) + " " + std::to_string(d.requestMode) + " " + toHex(d.answer));
  } else if (what == "log") {
    for (const std::string& l : mb.log()) out += l + "\n";
  }
  return out + "ok\n";
}

}  // namespace

std::string simControlExecute(SimMotherboard& mb, const std::string& text, bool* quit) {
  Args a;
  std::istringstream in(text);
  for (std::string w; in >> w;) a.w.push_back(w);
  if (a.size() == 0) return "error empty\n";
  const std::string& verb = a[0];
  std::string streamAnswer;
  // Runs before the verbs below, so a command claimed by the stream control never reaches them.
  if (simStreamControl(mb, text, &streamAnswer)) return streamAnswer;
  // Stays in place when no branch matches; each handled verb overwrites it or returns directly.
  const char* err = "unknown command";
  if (verb == "inject") {
    err = inject(mb, a);
  } else if (verb == "set") {
    err = configure(mb, a);
  } else if (verb == "fault") {
    err = fault(mb, a);
  } else if (verb == "readydelay") {
    long n;
    err = number(a[1], &n) && n >= 0 ? (mb.delayReadyReads(static_cast<int32_t>(n)), nullptr) : "bad count";
  } else if (verb == "clear") {
    mb.clearCaptures();
    err = nullptr;
  } else if (verb == "dev" || verb == "measure" || verb == "inverse") {
    // The world gets the original text, not the split words, and its answer is returned unchanged.
    return mb.world() ? mb.world()->control(mb, text) : "error no radio world\n";
  } else if (verb == "quit") {
    *quit = true;
    err = nullptr;
  } else if (verb == "status" || verb == "captures" || verb == "radio" || verb == "resets" || verb == "testline" ||
             verb == "log" || verb == "hostout") {
    return report(mb, a);
  }
  return err ? std::string("error ") + err + "\n" : "ok\n";
}

}  // namespace qxsim
