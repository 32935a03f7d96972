#include "sim/radio/sim_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "router/us_cycle.h"
#include "sim/radio/sim_telemetry.h"

namespace qxsim {
namespace {

constexpr uint8_t kTimeReset = 0x71, kOwlAnswer = 0x72, kSchedule = 115;
constexpr uint8_t kModeFrozen = 0x02, kModeItems = 0x08, kModeNamesTx = 0x40;
constexpr size_t kFixed = 11, kNamedTx = 2;
constexpr size_t kOwlScheduleSize = 14, kMobileScheduleSize = 17;
constexpr uint8_t kMaxRanges = 6;
constexpr uint8_t kItemFreeSlot = 30;
constexpr uint8_t kNoPosition = 0x80, kQualityGood = 90;
constexpr size_t kMobileAnswerSize = 58, kListenerAnswerSize = 43;
constexpr uint8_t kPlaceholderFilter = 5;
constexpr uint8_t kChecksumCase = 6;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Payload sizes of the items; 0 for an id this firmware does not know.
size_t itemSize(uint8_t id, const uint8_t* p, size_t left) {
  switch (id) {
    case 21: return 0;
    case 23: return 2;
    case 25: return left >= 3 ? 3u + p[2] : 3;
    case 26: return 2 + 32;
    case 27:
    case 28: return 1;
    case 33: return 3;
    case 29:
    case 32: return 4;
    case 30: return 5;
    default: return SIZE_MAX;
  }
}

void takeItem(uint8_t id, const uint8_t* p, SimInverseTimeReset* q) {
  if (id == 25) {
    q->slotX10us = u16(p);
    q->answering.assign(p + 3, p + 3 + p[2]);
  } else if (id == 26) {
    // A second answer list replaces the first: the mobiles answer one list.
    q->slotX10us = u16(p);
    q->answering.clear();
    for (int a = 0; a < 256; ++a)
      if (p[2 + a / 8] & (1u << (a % 8))) q->answering.push_back(static_cast<uint8_t>(a));
  } else if (id == 29) {
    q->listener = p[0];
    q->listenerMask = p[1];
    q->listenerStartX10us = u16(p + 2);
  } else if (id == 30) {
    q->freeSlotStart = u16(p);
    q->freeSlotEnd = u16(p + 2);
  }
}

// Least squares over (owl position, range): the horizontal place at the owls' mean
// height, Gauss-Newton from their centroid.
bool solve(const std::vector<std::pair<SimPosition, double>>& obs, SimPosition* out) {
  if (obs.size() < 3) return false;
  SimPosition p;
  for (const auto& o : obs) {
    p.x += o.first.x / obs.size();
    p.y += o.first.y / obs.size();
    p.z += o.first.z / obs.size();
  }
  p.x += 1.0;  // off the centroid, where the gradient of a symmetric layout vanishes
  for (int it = 0; it < 50; ++it) {
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (const auto& o : obs) {
      const double dx = p.x - o.first.x, dy = p.y - o.first.y, dz = p.z - o.first.z;
      const double d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz), 1e-6);
      const double jx = dx / d, jy = dy / d, r = d - o.second;
      a11 += jx * jx;
      a12 += jx * jy;
      a22 += jy * jy;
      b1 += jx * r;
      b2 += jy * r;
    }
    const double det = a11 * a22 - a12 * a12;
    if (std::fabs(det) < 1e-12) return false;
    const double sx = (a22 * b1 - a12 * b2) / det, sy = (a11 * b2 - a12 * b1) / det;
    p.x -= sx;
    p.y -= sy;
    if (std::fabs(sx) + std::fabs(sy) < 1e-4) break;
  }
  *out = p;
  return true;
}

}  // namespace

bool simDecodeInverseTimeReset(const uint8_t* b, size_t n, SimInverseTimeReset* out, std::string* why) {
  if (!b || n < kFixed + 1 || b[0] != kTimeReset) return fail(why, "not an inverse time reset");
  SimInverseTimeReset q;
  q.mode = b[1];
  q.rangeM = b[2] >> 1;
  q.nextWake = u16(b + 3);
  q.index = b[5];
  size_t at = kFixed;
  q.namesTransmitter = (q.mode & kModeNamesTx) || !(q.mode & kModeFrozen);
  if (q.namesTransmitter) {
    if (n < at + kNamedTx + 1) return fail(why, "transmitter bytes cut short");
    q.transmitter = b[at];
    at += kNamedTx;
  }
  bool freeSlot = false;
  if (q.mode & kModeItems) {
    while (at < n - 1) {
      const uint8_t id = b[at++];
      freeSlot = freeSlot || id == kItemFreeSlot;
      const size_t size = itemSize(id, b + at, n - 1 - at);
      if (size == SIZE_MAX) return fail(why, "unknown item");
      if (size > n - 1 - at) return fail(why, "item cut short");
      takeItem(id, b + at, &q);
      at += size;
    }
  }
  if (at != n - 1) return fail(why, "no trailing byte");
  if ((q.mode & kModeItems) && !freeSlot) return fail(why, "no free-slot item");
  *out = q;
  return true;
}

bool simDecodeSchedule(const uint8_t* b, size_t n, SimSchedule* out, std::string* why) {
  if (!b || n < 2 || b[0] != kSchedule) return fail(why, "not a schedule");
  SimSchedule s;
  s.kind = b[1];
  const uint8_t* p = b + 2;
  if (s.kind == 0 && n >= 2 + kOwlScheduleSize) {
    s.startX10us = u16(p);
    s.slotX10us = u16(p + 2);
    s.cycles = p[4];
    s.cycle = p[5];
    s.slot = p[6];
    s.checksum = u32(p + 10);
  } else if (s.kind == 1 && n >= 2 + kMobileScheduleSize) {
    s.startX10us = u16(p);
    s.shortReplyX10us = u16(p + 4);
    s.rank = p[6];
    s.checksum = u32(p + 13);
  } else {
    return fail(why, "schedule cut short or of unknown kind");
  }
  *out = s;
  return true;
}

bool SimInverseFirmware::takeSchedule(uint8_t address, const uint8_t* b, size_t n) {
  SimSchedule s;
  if (!simDecodeSchedule(b, n, &s, nullptr)) return false;
  schedules_[address] = s;
  if (s.kind == 1) mobiles_.noteSchedule(address, s.checksum);
  return true;
}

void SimInverseFirmware::setOwlFrequency(uint8_t owl, uint16_t hz) {
  if (hz != 0) setFilterId(owl, getUltrasoundFilterId(hz));
}

std::set<uint8_t> SimInverseFirmware::scheduledOwls() const {
  std::set<uint8_t> owls;
  for (const auto& e : schedules_)
    if (e.second.kind == 0) owls.insert(e.first);
  return owls;
}

SimUploadTake SimInverseFirmware::takeUpload(uint8_t mobile, const SimRadioRequest& rq, uint8_t status,
                                             double heardAt, const std::function<double(size_t)>& air,
                                             SimPlannedAnswer* confirmation) {
  const SimUploadTake t = mobiles_.take(mobile, rq, status);
  const SimSchedule* s = schedule(mobile);
  // Without its schedule a mobile does not know its slot in a broadcast's window.
  if (t == SimUploadTake::Confirm && rq.destination == 0 && s && s->kind == 1)
    *confirmation = simBroadcastConfirmation(mobile, rq.function, status, heardAt, s->rank, s->shortReplyX10us, air);
  return t;
}

const SimSchedule* SimInverseFirmware::schedule(uint8_t address) const {
  auto it = schedules_.find(address);
  return it == schedules_.end() ? nullptr : &it->second;
}

// The checksum of its schedule goes back in telemetry case 6, so the modem sees whether
// the device keeps the schedule (or map) it sent last.
uint32_t SimInverseFirmware::telemetryChecksum(uint8_t address) {
  const SimSchedule* s = schedule(address);
  if (!s) return 0;
  return s->kind == 1 ? mobiles_.reportedChecksum(address, s->checksum, scheduledOwls()) : s->checksum;
}

Bytes SimInverseFirmware::telemetryWithChecksum(uint8_t address) {
  SimShortTelemetry t = world_.telemetry;
  if (schedule(address)) {
    t.telemetryCase = kChecksumCase;
    t.word = telemetryChecksum(address);
  }
  return simShortTelemetry(t);
}

SimPlannedAnswer SimInverseFirmware::owlAnswer(uint8_t owl, const SimSchedule& s, double tTR,
                                               const std::function<double(size_t)>& air) {
  Bytes payload{0};
  const Bytes t = telemetryWithChecksum(owl);
  payload.insert(payload.end(), t.begin(), t.end());
  SimPlannedAnswer a;
  a.frame = simAnswerFrame(owl, kOwlAnswer, payload);
  a.due = tTR + (s.startX10us + s.slot * static_cast<double>(s.slotX10us)) * 1e-5 + air(a.frame.size());
  return a;
}

SimPlannedAnswer SimInverseFirmware::mobileAnswer(uint8_t mobile, double due, const SimInverseTimeReset& q) {
  const std::map<uint8_t, SimPosition>& owls = mobiles_.of(mobile).owls;
  std::vector<std::pair<uint8_t, double>> heard;
  for (const auto& o : owls) {
    // A cycle that names its transmitter has only that owl emit.
    if (q.namesTransmitter && q.transmitter != o.first) continue;
    if (world_.measureRaw(o.first, mobile, q.rangeM, due) == 0) continue;
    double d = world_.trueDistanceMm(o.first, mobile, due);
    if (world_.noiseSigmaMm > 0) d += std::normal_distribution<double>(0.0, world_.noiseSigmaMm)(rng_);
    heard.push_back({o.first, d});
  }
  std::stable_sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (heard.size() > kMaxRanges) heard.resize(kMaxRanges);
  std::vector<std::pair<SimPosition, double>> obs;
  for (const auto& h : heard) obs.push_back({owls.at(h.first), h.second});
  SimPosition p;
  const bool fix = solve(obs, &p);
  Bytes f(kMobileAnswerSize - 2, 0);
  f[0] = mobile;
  f[1] = kTimeReset;
  const Bytes t = telemetryWithChecksum(mobile);
  std::copy(t.begin(), t.end(), f.begin() + 3);
  put32(f, 11, static_cast<uint32_t>(static_cast<int32_t>(std::lround(p.x))));
  put32(f, 15, static_cast<uint32_t>(static_cast<int32_t>(std::lround(p.y))));
  put32(f, 19, static_cast<uint32_t>(static_cast<int32_t>(std::lround(p.z))));
  for (size_t i = 0; i < heard.size(); ++i) {
    f[23 + 3 * i] = heard[i].first;
    put16(f, 24 + 3 * i, static_cast<uint16_t>(std::min(std::lround(heard[i].second), 65535L)));
  }
  put32(f, 41, static_cast<uint32_t>(due * 1000.0));
  f[45] = fix ? kQualityGood : kNoPosition;
  put16(f, 46, 0);
  f[48] = 255;
  SimPlannedAnswer a;
  a.frame = simAnswerFrame(mobile, kTimeReset, Bytes(f.begin() + 2, f.end()));
  a.due = due;
  return a;
}

// Six (filter id + 1, range mm) entries of the owls it heard on the filter ids asked for.
SimPlannedAnswer SimInverseFirmware::listenerAnswer(const SimInverseTimeReset& q, double due) {
  Bytes f(kListenerAnswerSize - 2, 0);
  f[0] = q.listener;
  f[1] = kTimeReset;
  const Bytes t = simShortTelemetry(world_.telemetry);
  std::copy(t.begin(), t.end(), f.begin() + 3);
  size_t n = 0;
  for (const auto& e : filterIds_) {
    const uint8_t packed = e.second > kPlaceholderFilter ? static_cast<uint8_t>(e.second - 1) : e.second;
    if (e.first == q.listener || packed > 7 || !(q.listenerMask & (1u << packed)) || n == kMaxRanges) continue;
    if (world_.measureRaw(e.first, q.listener, q.rangeM, due) == 0) continue;
    const double d = world_.trueDistanceMm(e.first, q.listener, due);
    f[23 + 3 * n] = static_cast<uint8_t>(e.second + 1);
    put16(f, 24 + 3 * n, static_cast<uint16_t>(std::min(std::lround(d), 65535L)));
    ++n;
  }
  SimPlannedAnswer a;
  a.frame = simAnswerFrame(q.listener, kTimeReset, Bytes(f.begin() + 2, f.end()));
  a.due = due;
  return a;
}

std::vector<SimPlannedAnswer> SimInverseFirmware::answersToTimeReset(const SimInverseTimeReset& q, double tTR,
                                                                    const std::function<double(size_t)>& air) {
  std::vector<SimPlannedAnswer> out;
  for (const auto& e : schedules_) {
    const SimSchedule& s = e.second;
    // The owl that listens in this cycle answers in its mobile slot instead.
    if (s.kind != 0 || !world_.placed(e.first) || e.first == q.listener) continue;
    const uint8_t n = std::max<uint8_t>(s.cycles, 1);
    if (q.index % n == s.cycle) out.push_back(owlAnswer(e.first, s, tTR, air));
  }
  for (size_t i = 0; i < q.answering.size(); ++i) {
    if (q.listener != 0 && q.answering[i] == q.listener) {
      const double due = tTR + (q.listenerStartX10us + i * static_cast<double>(q.slotX10us)) * 1e-5 +
                         air(kListenerAnswerSize);
      out.push_back(listenerAnswer(q, due));
      continue;
    }
    const SimSchedule* s = schedule(q.answering[i]);
    if (!s || s->kind != 1) continue;
    const double due = tTR + (s->startX10us + i * static_cast<double>(q.slotX10us)) * 1e-5 + air(kMobileAnswerSize);
    out.push_back(mobileAnswer(q.answering[i], due, q));
  }
  return out;
}

namespace {

bool number(const std::string& w, double* v) {
  char* end = nullptr;
  *v = std::strtod(w.c_str(), &end);
  return !w.empty() && end && *end == 0 && std::isfinite(*v);
}

bool address(const std::string& w, uint8_t* a) {
  double v = 0;
  if (!number(w, &v) || v < 1 || v > 254 || v != std::floor(v)) return false;
  *a = static_cast<uint8_t>(v);
  return true;
}

bool count(const std::string& w, int* n) {
  double v = 0;
  if (!number(w, &v) || v < 0 || v > 1000000 || v != std::floor(v)) return false;
  *n = static_cast<int>(v);
  return true;
}

std::string scheduleLine(const SimSchedule& s) {
  return std::to_string(s.kind) + " " + std::to_string(s.startX10us) + " " + std::to_string(s.slotX10us) + " " +
         std::to_string(s.cycles) + " " + std::to_string(s.cycle) + " " + std::to_string(s.slot) + " " +
         std::to_string(s.checksum) + "\n";
}

// "holds": the mobile's map, and the checksum it reports now.
std::string holdsLines(SimInverseFirmware& f, uint8_t mobile) {
  std::string out = simMobileMapLines(f.mobiles().of(mobile));
  if (const SimSchedule* s = f.schedule(mobile))
    if (s->kind == 1) out += "checksum " + std::to_string(f.telemetryChecksum(mobile)) + "\n";
  return out;
}

// The upload faults of a mobile: "miss <n>" and "lose <n>".
std::string faultLine(SimInverseFirmware& f, uint8_t mobile, const std::string& kind, const std::string& n) {
  int v = 0;
  if (!count(n, &v)) return "error bad count\n";
  SimMobileMap& m = f.mobiles().of(mobile);
  (kind == "miss" ? m.missBroadcasts : m.loseConfirmations) = v;
  return "ok\n";
}

}  // namespace

std::string simInverseControl(SimInverseFirmware& f, const std::vector<std::string>& a) {
  uint8_t addr = 0;
  if (a.size() < 3 || a[0] != "inverse" || !address(a[2], &addr)) return "error bad inverse line\n";
  if (a[1] == "owl" && a.size() == 6) {
    SimPosition p;
    if (!number(a[3], &p.x) || !number(a[4], &p.y) || !number(a[5], &p.z)) return "error bad position\n";
    f.provisionOwl(addr, p);
    return "ok\n";
  }
  if (a[1] == "filter" && a.size() == 4) {
    double id = 0;
    if (!number(a[3], &id) || id < 0 || id > 8 || id != std::floor(id)) return "error bad filter id\n";
    f.setFilterId(addr, static_cast<uint8_t>(id));
    return "ok\n";
  }
  if (a[1] == "schedule" && a.size() == 3) {
    const SimSchedule* s = f.schedule(addr);
    return s ? scheduleLine(*s) + "ok\n" : "error no schedule\n";
  }
  if (a[1] == "blank" && a.size() == 3) {
    f.mobiles().makeBlank(addr);
    return "ok\n";
  }
  if ((a[1] == "miss" || a[1] == "lose") && a.size() == 4) return faultLine(f, addr, a[1], a[3]);
  if (a[1] == "holds" && a.size() == 3) return holdsLines(f, addr) + "ok\n";
  return "error bad inverse line\n";
}

}  // namespace qxsim
