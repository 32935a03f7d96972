/*
 * Plays the measuring side of the beacons: it decodes time resets, range reads and published
 * positions, and turns places on a path into distances, raw ranges and answer frames with due
 * times. A time reset leaves its range limit and time behind, and a later range read measures with
 * them, so the time reset has to come first. Noisy measurements draw from one generator, so their
 * values depend on the order of the calls. The control lines at the end change or query the same
 * world.
 */
#include "sim/radio/sim_measure.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qxsim {
namespace {

constexpr uint8_t kTimeReset = 81, kRangeRead = 83;
constexpr uint8_t kSlotsInFrame = 6;
constexpr size_t kSlotsAt = 5;      // frame byte 6, counted from the function code
constexpr size_t kListAt = 15;      // frame byte 16
constexpr uint8_t kModeAlways = 0x04, kModeItems = 0x08;
constexpr uint8_t kMinList = 4, kMaxList = 13, kSingleList = 8;
constexpr uint8_t kItemReceivers = 24;
constexpr uint16_t kQuality = 2000;
constexpr double kSpeedRef = 343.0;
constexpr double kChipOffsetMm = 70.0;
constexpr uint8_t kCoordsCm = 87, kCoordsMm = 94, kBeaconsPack = 95;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Payload size of an item, or -1 for an unknown id or one cut short.
int itemSize(const uint8_t* b, size_t at, size_t end) {
  // Item 24 is the one with a variable size: its count byte plus that many addresses. An unknown
  // id has to fail, because without its size the walk cannot find the next item.
  switch (b[at]) {
    case 21: return 0;
    case 24: return at + 1 < end ? 1 + b[at + 1] : -1;
    case 28: return 1;
    case 30: return 5;
    case 31: return 4;
    default: return -1;
  }
}

// Items occupy [at, end); true when the walk lands exactly on end, item 24's list kept.
bool walkItems(const uint8_t* b, size_t at, size_t end, Bytes* extra) {
  while (at < end) {
    const int size = itemSize(b, at, end);
    // Tested before the list is copied, so that the copy stays inside the frame. For item 24 with
    // 3 addresses the size is 4: the list is the 3 bytes after the count, and the walk moves on by
    // 5. A second item 24 replaces the list of the first.
    if (size < 0 || at + 1 + static_cast<size_t>(size) > end) return false;
    if (b[at] == kItemReceivers) extra->assign(b + at + 2, b + at + 1 + size);
    at += 1 + static_cast<size_t>(size);
  }
  return true;
}

// The layout with list length L: mode byte at index 15 + L, items up to the trailing byte.
bool fitsList(const uint8_t* b, size_t n, uint8_t L, uint8_t* mode, Bytes* extra) {
  const size_t modeAt = kListAt + L;
  // Room for the mode byte and the trailing byte: with L = 8 the mode byte is at index 23 and the
  // frame has at least 25 bytes. Without items it must have exactly 25; with items the walk must
  // end at the trailing byte.
  if (n < modeAt + 2) return false;
  const uint8_t m = b[modeAt];
  if (!(m & kModeAlways)) return false;
  // Without items the receivers are just the six of the frame, so nothing may remain from before.
  extra->clear();
  if (!(m & kModeItems)) return n == modeAt + 2;
  if (!walkItems(b, modeAt + 1, n - 1, extra)) return false;
  *mode = m;
  return true;
}

double span(const SimPosition& a, const SimPosition& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void putLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool simDecodeTimeReset(const uint8_t* b, size_t n, SimTimeReset* out, std::string* why) {
  if (!b || n < 1 || b[0] != kTimeReset) return fail(why, "not a time reset");
  // The shortest layout has a list of 4: 15 + 4 + 2 = 21 bytes.
  if (n < kListAt + kMinList + 2) return fail(why, "time reset too short");
  // The single-frequency list first, then the multi-frequency lengths.
  uint8_t lengths[kMaxList - kMinList + 2] = {kSingleList};
  size_t count = 1;
  for (uint8_t L = kMinList; L <= kMaxList; L++)
    if (L != kSingleList) lengths[count++] = L;
  // The frame does not state its list length, so each one is tried and the first that fits wins;
  // the order of lengths therefore decides when more than one would fit.
  for (size_t i = 0; i < count; i++) {
    uint8_t mode = 0;
    Bytes extra;
    if (!fitsList(b, n, lengths[i], &mode, &extra)) continue;
    SimTimeReset q;
    q.transmitter = b[1];
    // The low bit is the mobile flag and the rest the range: 0x33 gives 25 m from a mobile
    // transmitter.
    q.rangeM = static_cast<uint8_t>(b[2] >> 1);
    q.txMobile = b[2] & 0x01;
    q.nextWake = le16(b + 3);
    q.receivers.assign(b + kSlotsAt, b + kSlotsAt + kSlotsInFrame);
    // The addresses of item 24 follow the six fixed places, so their slots start at index 6.
    q.receivers.insert(q.receivers.end(), extra.begin(), extra.end());
    q.waitX10us = le16(b + 11);
    q.slotX10us = le16(b + 13);
    q.listLen = lengths[i];
    q.mode = b[kListAt + lengths[i]];
    // A length can fit the layout and still give a list that does not decode; the search then goes
    // on with the next length, and out is not touched.
    if (q.multiFrequency() && !simDecodeMultiFrequencyList(b + kListAt, lengths[i], &q)) continue;
    *out = q;
    return true;
  }
  return fail(why, "no transmitter list length fits the mode byte and items");
}

bool simDecodePublished(const uint8_t* b, size_t n, double time, SimPublished* out) {
  if (!b || n < 2 || (b[0] != kCoordsCm && b[0] != kCoordsMm && b[0] != kBeaconsPack)) return false;
  if ((b[1] & 0x7F) == 0) return false;  // no item
  const bool cm = b[0] == kCoordsCm;
  const size_t field = cm ? 2 : 4;
  // Only the first item is read, after a 3-byte head: 9 bytes are enough with cm fields and 15
  // with mm fields.
  if (n < 3 + 3 * field) return false;
  auto coord = [&](size_t at) {
    const uint8_t* p = b + at;
    // The cast to a signed type comes before the scaling, so that negative coordinates survive:
    // 0xFF9C is -100 cm, or -1000 mm.
    if (cm) return static_cast<double>(static_cast<int16_t>(p[0] | p[1] << 8)) * 10.0;
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24));
  };
  out->address = b[2];
  out->function = b[0];
  out->position = {coord(3), coord(3 + field), coord(3 + 2 * field)};
  out->time = time;
  return true;
}

bool simDecodeRangeRead(const uint8_t* b, size_t n, SimRangeRead* out, std::string* why) {
  if (!b || n < 1 || b[0] != kRangeRead) return fail(why, "not a range read");
  if (n < 3) return fail(why, "range read too short");
  out->transmitter = b[1];
  out->txMobile = b[2] & 0x01;
  return true;
}

// The range a beacon reports for a true distance: it is scaled by the ratio of the reference speed
// of sound to the speed at this temperature. At 20 C the speed is 343.42 m/s, so 5000 mm with
// paramA 0 and scale 1 gives 5000 x 343 / 343.42, rounded to 4994. Zero means no range, and large
// results stop at 65535 instead of wrapping.
uint16_t simRawRange(double distanceMm, double temperatureC, int16_t paramA, uint8_t rangeScaleMult,
                     bool chipOffset) {
  if (!(distanceMm > 0.0) || rangeScaleMult == 0) return 0;
  const double speed = 331.3 + 0.606 * temperatureC;
  const double raw =
      std::round((distanceMm + (chipOffset ? kChipOffsetMm : 0.0) - paramA) * kSpeedRef / speed / rangeScaleMult);
  if (!(raw > 0.0)) return 0;
  return raw >= 65535.0 ? 65535 : static_cast<uint16_t>(raw);
}

void SimMeasureWorld::setChipOffset(uint8_t transmitter, bool on) {
  if (on) chipOffset_.insert(transmitter);
  else chipOffset_.erase(transmitter);
}

void SimMeasureWorld::setDropout(uint8_t transmitter, uint8_t receiver, bool on) {
  if (on) dropouts_.insert({transmitter, receiver});
  else dropouts_.erase({transmitter, receiver});
}

void SimMeasureWorld::setAsleep(uint8_t address, bool on) {
  if (on) asleep_.insert(address);
  else asleep_.erase(address);
}

void SimMeasureWorld::setPath(uint8_t address, const std::vector<SimPosition>& points, double speedMmS) {
  // A path holds at least one point, which positionAt() relies on when it reads the first; an
  // empty list leaves the old path in place.
  if (points.empty()) return;
  // A speed that is zero, negative or not a number becomes 0: the device stays at its first point.
  paths_[address] = {points, speedMmS > 0.0 ? speedMmS : 0.0};
}

bool SimMeasureWorld::positionAt(uint8_t address, double t, SimPosition* p) const {
  const auto it = paths_.find(address);
  if (it == paths_.end()) return false;
  const std::vector<SimPosition>& pts = it->second.points;
  const size_t n = pts.size();
  // The path is closed: the last point leads back to the first, and a single point gives a length
  // of 0.
  double loop = 0.0;
  for (size_t i = 0; i < n; i++) loop += span(pts[i], pts[(i + 1) % n]);
  *p = pts[0];
  // A loop of length 0 has to return here, as fmod by 0 gives no number. Times up to 0 give the
  // first point.
  if (!(loop > 0.0) || !(t > 0.0) || it->second.speedMmS == 0.0) return true;
  // With points at x = 0 and x = 1000 and 500 mm/s the loop is 2000 mm; at t = 3 s the device has
  // gone 1500 mm, which is 500 mm into the way back, at x = 500.
  double s = std::fmod(it->second.speedMmS * t, loop);
  for (size_t i = 0; i < n; i++) {
    const SimPosition& a = pts[i];
    const SimPosition& b = pts[(i + 1) % n];
    const double len = span(a, b);
    // Repeated points make a segment of length 0, which is passed over to avoid dividing by it.
    if (s <= len && len > 0.0) {
      const double f = s / len;
      *p = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
      return true;
    }
    s -= len;
  }
  // Reached only if rounding leaves s just past the last segment; p still holds the first point,
  // where the loop closes.
  return true;
}

double SimMeasureWorld::trueDistanceMm(uint8_t a, uint8_t b, double t) const {
  SimPosition pa, pb;
  // A negative distance marks a device without a place; callers test for it before using the
  // value.
  if (!positionAt(a, t, &pa) || !positionAt(b, t, &pb)) return -1.0;
  return span(pa, pb);
}

uint16_t SimMeasureWorld::measureRaw(uint8_t transmitter, uint8_t receiver, uint8_t rangeM, double t) {
  double d = trueDistanceMm(transmitter, receiver, t);
  if (d < 0.0 || asleep_.count(transmitter) || asleep_.count(receiver)) return 0;
  // The pair is ordered, so a dropout from one device to another leaves the opposite direction
  // working. Pairs dropped here draw no noise and do not advance the generator.
  if (dropouts_.count({transmitter, receiver})) return 0;
  if (noiseSigmaMm > 0.0) d += std::normal_distribution<double>(0.0, noiseSigmaMm)(rng_);
  // The limit applies to the distance with noise, so near the edge the same pair may be heard once
  // and not the next time.
  if (d > rangeM * 1000.0) return 0;
  return simRawRange(d, temperatureC, paramA, rangeScaleMult, chipOffset_.count(transmitter) != 0);
}

void SimMeasureWorld::notePublished(const uint8_t* b, size_t n, double time) {
  // A frame that does not decode leaves the last published position as it was.
  SimPublished p;
  if (simDecodePublished(b, n, time, &p)) published_[p.address] = p;
}

const SimPublished* SimMeasureWorld::published(uint8_t address) const {
  const auto it = published_.find(address);
  return it == published_.end() ? nullptr : &it->second;
}

Bytes SimMeasureWorld::telemetryAt(double due) const {
  // Works on a copy, so the shared telemetry settings stay as they are. In cases 0 and 1 the word
  // is the due time in whole seconds: 12.9 gives 12.
  SimShortTelemetry t = telemetry;
  if (t.telemetryCase <= 1) t.word = static_cast<uint32_t>(due);
  return simShortTelemetry(t);
}

SimPlannedAnswer SimMeasureWorld::rangeResult(uint8_t receiver, uint8_t transmitter, uint16_t raw, double due) const {
  Bytes p{transmitter};
  putLe16(p, raw);
  p.push_back(0);
  const Bytes t = telemetryAt(due);
  p.insert(p.end(), t.begin(), t.end());
  putLe16(p, kQuality);
  p.insert(p.end(), 8, 0);  // no second or third candidate
  return {due, simAnswerFrame(receiver, kRangeRead, p)};
}

SimPlannedAnswer SimMeasureWorld::timeResetAnswer(uint8_t transmitter, double due) const {
  Bytes p{static_cast<uint8_t>(askBeaconsPack ? 0x02 : 0x00), 3};
  const Bytes t = telemetryAt(due);
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  return {due, simAnswerFrame(transmitter, kTimeReset, p)};
}

std::vector<SimPlannedAnswer> SimMeasureWorld::answersToTimeReset(
    const SimTimeReset& q, double tTR, const std::function<double(size_t)>& answerAirSec) {
  std::vector<SimPlannedAnswer> out;
  // Stored before any branch returns, so that a range read after any kind of time reset finds
  // them.
  lastRangeM_ = q.rangeM;
  lastTimeResetSec_ = tTR;
  if (q.multiFrequency()) return answersToMultiFrequency(q, tTR, answerAirSec);
  // A device the world has no place for answers too, as a beacon that heard nothing:
  // the transmitter with its telemetry, a receiver with no range (the radio world drops
  // the answers of addresses it has no device for).
  if (q.transmitter != 0 && !asleep_.count(q.transmitter))
    out.push_back(timeResetAnswer(q.transmitter, tTR + txAnswerDelaySec));
  if (q.unfrozen()) return out;  // nothing says how beacons would report then
  const size_t resultSize = 26;
  // With a wait of 5000 and a slot of 2000 units, index 2 falls (5000 + 4000) x 10 us = 90 ms
  // after the time reset, plus the air time of a 26-byte result.
  auto slotDue = [&](size_t k) {
    return tTR + (q.waitX10us + k * q.slotX10us) * 10e-6 + answerAirSec(resultSize);
  };
  if (q.searchMode()) {
    // No receivers are listed in this mode, so every placed device awake and within range answers.
    // The slot is the address modulo 6: address 13 takes slot 1, as does address 7.
    for (const auto& e : paths_) {
      const uint8_t a = e.first;
      const double d = trueDistanceMm(q.transmitter, a, tTR);
      // This tests the distance without noise; measureRaw() tests it again with noise, so a device
      // that passes here may still answer with range 0. A transmitter without a place gives d
      // below 0 and so no answers.
      if (a == q.transmitter || asleep_.count(a) || d < 0.0 || d > q.rangeM * 1000.0) continue;
      out.push_back(rangeResult(a, q.transmitter, measureRaw(q.transmitter, a, q.rangeM, tTR), slotDue(a % kSlotsInFrame)));
    }
    return out;
  }
  for (size_t k = 0; k < q.receivers.size(); k++) {
    const uint8_t rx = q.receivers[k];
    // A skipped entry still uses its slot, because the due time comes from the index: in the list
    // 5, 0, 7 the device 7 answers in slot 2.
    if (rx == 0 || asleep_.count(rx)) continue;
    out.push_back(rangeResult(rx, q.transmitter, measureRaw(q.transmitter, rx, q.rangeM, tTR), slotDue(k)));
  }
  return out;
}

SimPlannedAnswer SimMeasureWorld::answerToRangeRead(uint8_t receiver, const SimRangeRead& s, double heardAt) {
  // Measures at the time of the last time reset, not when the read is heard, so a moving device is
  // placed where it was then. Noise is drawn anew, so with noise on the value can differ from the
  // one already reported.
  const uint16_t raw = s.transmitter == 0 ? 0 : measureRaw(s.transmitter, receiver, lastRangeM_, lastTimeResetSec_);
  return rangeResult(receiver, s.transmitter, raw, heardAt + rangeReadDelaySec);
}

// ---- control lines -------------------------------------------------------------------------

namespace {

// The two comparisons also refuse "nan", which strtod accepts, as no comparison with it holds.
bool real(const std::string& s, double lo, double hi, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return *end == 0 && *v >= lo && *v <= hi;
}

bool address(const std::string& s, uint8_t* a) {
  double v;
  // Whole numbers in any form strtod reads are taken, such as 7.0 or 0x10; 7.5 is refused.
  if (!real(s, 0, 255, &v) || v != std::floor(v)) return false;
  *a = static_cast<uint8_t>(v);
  return true;
}

bool onOff(const std::string& s, bool* on) {
  *on = s == "on";
  return s == "on" || s == "off";
}

std::string word(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i] : std::string(); }

// The optional time word at i (now when absent); false when it is there and bad.
bool timeWord(const std::vector<std::string>& a, size_t i, double now, double* t) {
  *t = now;
  return i >= a.size() || real(a[i], 0, 1e9, t);
}

// The answer of a query line (where, truth, published), or the reason it has none.
const char* query(SimMeasureWorld& w, const std::vector<std::string>& a, double now, std::string* out) {
  uint8_t x, y;
  double t;
  char buf[96];
  if (a[1] == "published") {
    // The address is parsed first, so x is read only when it has been set. A bad address or an
    // extra word gives the same answer as a device that has published nothing.
    const SimPublished* p = address(word(a, 2), &x) && a.size() == 3 ? w.published(x) : nullptr;
    if (!p) return "nothing published";
    std::snprintf(buf, sizeof buf, "%.6f %d %.1f %.1f %.1f\n", p->time, p->function, p->position.x, p->position.y,
                  p->position.z);
  } else if (a[1] == "where") {
    SimPosition p;
    if (!address(word(a, 2), &x) || !timeWord(a, 3, now, &t) || a.size() > 4) return "bad measure command";
    if (!w.positionAt(x, t, &p)) return "not placed";
    std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f\n", p.x, p.y, p.z);
  } else {
    // The caller passes only three query names on to this function, so what is left here is
    // "truth".
    if (!address(word(a, 2), &x) || !address(word(a, 3), &y) || !timeWord(a, 4, now, &t) || a.size() > 5)
      return "bad measure command";
    const double d = w.trueDistanceMm(x, y, t);
    if (d < 0.0) return "not placed";
    std::snprintf(buf, sizeof buf, "%.1f\n", d);
  }
  *out = buf;
  return nullptr;
}

// "measure path <addr> <mm/s> <x> <y> <z> ...": at least one point, whole points only.
const char* path(SimMeasureWorld& w, const std::vector<std::string>& a) {
  uint8_t x;
  double speed;
  // The count is tested for at least 7 before 4 is subtracted, as the unsigned difference would
  // wrap for shorter lines. Two points make 4 + 6 = 10 words.
  if (!address(word(a, 2), &x) || !real(word(a, 3), 0, 1e6, &speed) || a.size() < 7 || (a.size() - 4) % 3 != 0)
    return "bad measure command";
  // All points are parsed before the path is set, so one bad number leaves the old path whole.
  std::vector<SimPosition> pts;
  for (size_t i = 4; i + 2 < a.size(); i += 3) {
    SimPosition p;
    if (!real(a[i], -1e7, 1e7, &p.x) || !real(a[i + 1], -1e7, 1e7, &p.y) || !real(a[i + 2], -1e7, 1e7, &p.z))
      return "bad measure command";
    pts.push_back(p);
  }
  w.setPath(x, pts, speed);
  return nullptr;
}

const char* setting(SimMeasureWorld& w, const std::vector<std::string>& a) {
  const std::string& k = a[1];
  double v[3] = {};
  uint8_t x, y;
  bool on;
  // Each branch tests the name together with its values, so a known name with a bad value falls
  // through to the error at the end and changes nothing in the world.
  if (k == "place" && address(word(a, 2), &x) && real(word(a, 3), -1e7, 1e7, &v[0]) &&
      real(word(a, 4), -1e7, 1e7, &v[1]) && real(word(a, 5), -1e7, 1e7, &v[2]))
    w.place(x, {v[0], v[1], v[2]});
  else if (k == "temperature" && real(word(a, 2), -60, 100, &v[0])) w.temperatureC = v[0];
  else if (k == "noise" && real(word(a, 2), 0, 1e5, &v[0]) && real(word(a, 3), 0, 4294967295.0, &v[1])) {
    w.noiseSigmaMm = v[0];
    // Seeding on every noise line makes runs repeatable: the same line followed by the same
    // measurements gives the same noise.
    w.seed(static_cast<uint32_t>(v[1]));
  } else if (k == "dropout" && address(word(a, 2), &x) && address(word(a, 3), &y) && onOff(word(a, 4), &on))
    w.setDropout(x, y, on);
  else if (k == "chip" && address(word(a, 2), &x) && onOff(word(a, 3), &on)) w.setChipOffset(x, on);
  else if (k == "pack" && onOff(word(a, 2), &on)) w.askBeaconsPack = on;
  else if (k == "voltage" && real(word(a, 2), 0, 0x1FFF, &v[0])) w.telemetry.millivolts = static_cast<uint16_t>(v[0]);
  else if (k == "offset" && real(word(a, 2), -32768, 32767, &v[0])) w.paramA = static_cast<int16_t>(v[0]);
  else if (k == "scale" && real(word(a, 2), 1, 255, &v[0])) w.rangeScaleMult = static_cast<uint8_t>(v[0]);
  else return "bad measure command";
  return nullptr;
}

}  // namespace

std::string simMeasureControl(SimMeasureWorld& w, const std::vector<std::string>& a, double now) {
  std::string out;
  const char* err = nullptr;
  // The word count is tested first, since the branches below and the functions they call read a[1]
  // unchecked.
  if (a.size() < 2 || a[0] != "measure") err = "not a measure line";
  else if (a[1] == "where" || a[1] == "truth" || a[1] == "published") err = query(w, a, now, &out);
  else if (a[1] == "path") err = path(w, a);
  else err = setting(w, a);
  return err ? std::string("error ") + err + "\n" : out + "ok\n";
}

}  // namespace qxsim
