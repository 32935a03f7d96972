// Control lines of the simulated ulto master; the answer is zero or more lines, then
// "ok" or "error <why>".
//   ulto interval <x100us> | ulto ah <k> | ulto first <ms> | ulto shifts <ms>...
//   ulto plsize <n>|off | ulto start | ulto stop | ulto tr
//   ulto list <cpu>:<map>... | ulto entry <i> | ulto raw <i> <hex> | ulto lose <n>
//   ulto fetch <i> <map> | ulto fetched <i> | ulto send <i> <file id> <hex>
//   ulto sendfetched <i> <file id> <from> | ulto progress <i>
//   ulto replies [after]    "<seq> <time> <modem> <cmd> <code> <hex>" per reply
//   ulto modems             "<i> <cpu id>" per modem
//   board <i> <line>        the line for that board's own control (sim_control.h)
//   quit
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/mboard/sim_control.h"
#include "sim/ulto/sim_ulto_master.h"

namespace qxsim {
namespace {

bool num(const std::string& s, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return *end == 0;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

std::string replyLine(const SimUltoReply& r) {
  char head[96];
  std::snprintf(head, sizeof head, "%u %.6f %zu %d %d ", r.seq, r.time, r.modem, r.cmd, r.code);
  return head + toHex(r.data) + "\n";
}

}  // namespace

std::string SimUltoMaster::control(const std::string& line, bool* quit) {
  const std::vector<std::string> w = words(line);
  auto arg = [&](size_t i) -> const std::string& {
    static const std::string none;
    return i < w.size() ? w[i] : none;
  };
  long a = 0, b = 0;
  const double now = SimMotherboard::now();
  if (w.empty()) return "error empty line\n";
  if (w[0] == "quit") return *quit = true, "ok\n";
  if (w[0] == "board" && num(arg(1), &a) && a >= 0 && static_cast<size_t>(a) < ports_.size()) {
    const size_t at = line.find(arg(2), line.find(arg(1)) + arg(1).size());
    bool ignored = false;
    return simControlExecute(*board(static_cast<size_t>(a)), at == std::string::npos ? "" : line.substr(at), &ignored);
  }
  if (w[0] != "ulto") return "error unknown command\n";
  const std::string& v = arg(1);
  if (v == "interval" && num(arg(2), &a) && a > 0) return setInterval(static_cast<uint32_t>(a)), "ok\n";
  if (v == "ah" && num(arg(2), &a) && a >= 0) return setAnybodyHomeEvery(static_cast<uint32_t>(a)), "ok\n";
  if (v == "first" && num(arg(2), &a)) return setFirstShift(static_cast<uint16_t>(a)), "ok\n";
  if (v == "shifts") {
    std::vector<uint16_t> s;
    for (size_t i = 2; i < w.size(); i++) {
      if (!num(w[i], &a)) return "error bad shift\n";
      s.push_back(static_cast<uint16_t>(a));
    }
    return setShifts(s), "ok\n";
  }
  if (v == "plsize") return setPayloadSizeOverride(num(arg(2), &a) ? static_cast<int>(a & 0xFF) : -1), "ok\n";
  if (v == "start" || v == "stop") return start(v == "start"), nextTimeReset_ = now, "ok\n";
  if (v == "tr") return issueTimeReset(now), "ok\n";
  if (v == "list") {
    std::vector<std::pair<uint32_t, uint8_t>> e;
    for (size_t i = 2; i < w.size(); i++) {
      const size_t colon = w[i].find(':');
      if (colon == std::string::npos || !num(w[i].substr(0, colon), &a) || !num(w[i].substr(colon + 1), &b))
        return "error bad entry\n";
      e.emplace_back(static_cast<uint32_t>(a), static_cast<uint8_t>(b));
    }
    return sendModemsList(e), "ok\n";
  }
  if (v == "lose" && num(arg(2), &a) && a >= 0) return loseItems(static_cast<uint32_t>(a)), "ok\n";
  if (v == "modems") {
    std::string out;
    char buf[48];
    for (size_t i = 0; i < ports_.size(); i++) {
      std::snprintf(buf, sizeof buf, "%zu 0x%06X\n", i, static_cast<unsigned>(cpuId(i)));
      out += buf;
    }
    return out + "ok\n";
  }
  if (v == "replies") {
    long after = -1;
    if (w.size() > 2 && !num(arg(2), &after)) return "error bad seq\n";
    std::string out;
    for (const SimUltoReply& r : replies_)
      if (static_cast<long>(r.seq) > after) out += replyLine(r);
    return out + "ok\n";
  }
  // The rest name a modem.
  if (!num(arg(2), &a) || a < 0 || static_cast<size_t>(a) >= ports_.size()) return "error bad modem\n";
  const size_t m = static_cast<size_t>(a);
  Bytes bytes;
  if (v == "entry") return sendNetworkEntry(m), "ok\n";
  if (v == "raw" && parseHex(arg(3), &bytes)) return sendRaw(m, bytes) ? "ok\n" : "error refused\n";
  if (v == "fetch" && num(arg(3), &b)) return fetchLiveMap(m, static_cast<uint8_t>(b), now), "ok\n";
  if (v == "fetched") return fetchDone(m) ? "size " + std::to_string(fetched(m).size()) + "\n" + toHex(fetched(m)) + "\nok\n"
                                          : "error pending\n";
  if (v == "send" && num(arg(3), &b) && parseHex(arg(4), &bytes))
    return sendFile(m, static_cast<uint16_t>(b), bytes, now), "ok\n";
  long from = 0;
  if (v == "sendfetched" && num(arg(3), &b) && num(arg(4), &from) && fetchDone(static_cast<size_t>(from)))
    return sendFile(m, static_cast<uint16_t>(b), fetched(static_cast<size_t>(from)), now), "ok\n";
  if (v == "progress") {
    size_t acked = 0, total = 0, resent = 0;
    sendProgress(m, &acked, &total, &resent);
    return "acked " + std::to_string(acked) + " total " + std::to_string(total) + " resent " +
           std::to_string(resent) + "\nok\n";
  }
  return "error bad ulto line\n";
}

}  // namespace qxsim
