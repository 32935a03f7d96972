/*
 * Decodes the three map upload frames and keeps what they deliver in one map per mobile, created
 * on first use. An upload is stored first and only then is the fate of its confirmation decided. A
 * schedule with a new checksum restarts the record of what has arrived, and the checksum a blank
 * mobile reports is worked out from that record.
 */
#include "sim/radio/sim_inverse_upload.h"

#include <algorithm>
#include <cstdio>

namespace qxsim {
namespace {

constexpr uint8_t kOwlFlags = 0x81, kMobileFlag = 0x40;
// 1 flags + 1 address + 12 position + 4 ultrasound + 8 submap bytes.
constexpr size_t kOwlPositionFields = 26;  // flags to the last submap pair
constexpr size_t kSubmapHead = 15, kSubmapTail = 5;
constexpr uint8_t kSubmapPointsMax = 8;
constexpr size_t kZoneHead = 3;
constexpr size_t kConfirmationSize = 5;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
int32_t s32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(u16(p)) | (static_cast<uint32_t>(u16(p + 2)) << 16));
}

// n points of (x, y) cm from p; the caller checked the length.
std::vector<std::pair<int16_t, int16_t>> points(const uint8_t* p, size_t n) {
  std::vector<std::pair<int16_t, int16_t>> out;
  for (size_t k = 0; k < n; ++k, p += 4) out.push_back({s16(p), s16(p + 2)});
  return out;
}

}  // namespace

bool simIsMapUpload(uint8_t function) {
  return function == kSimOwlPositionFunction || function == kSimSubmapSettingsFunction ||
         function == kSimZonesFunction;
}

bool simDecodeOwlPosition(const Bytes& f, SimOwlPosition* out) {
  // Both bits of the mask must be set: 0x81 and 0xC1 (a mobile's own position) pass, 0x80 does
  // not.
  if (f.size() < kOwlPositionFields || (f[0] & kOwlFlags) != kOwlFlags) return false;
  SimOwlPosition o;
  o.mobile = (f[0] & kMobileFlag) != 0;
  o.address = f[1];
  o.p = {static_cast<double>(s32(&f[2])), static_cast<double>(s32(&f[6])), static_cast<double>(s32(&f[10]))};
  std::copy(f.begin() + 18, f.begin() + 26, o.submaps);
  *out = o;
  return true;
}

bool simDecodeSubmapSettings(const Bytes& f, SimSubmapSettings* out) {
  if (f.size() < kSubmapHead) return false;
  const size_t n = f[14];
  // The point count is bounded before it enters the length: 4 points need 15 + 16 + 5 = 36 bytes,
  // and a count of 9 is refused however long the frame is.
  if (n > kSubmapPointsMax || f.size() < kSubmapHead + 4 * n + kSubmapTail) return false;
  SimSubmapSettings s;
  s.id = f[0];
  s.topCm = s16(&f[2]);
  s.angleX100 = u16(&f[4]);
  s.points = points(&f[kSubmapHead], n);
  const uint8_t* tail = &f[kSubmapHead + 4 * n];
  s.helper = tail[1];
  s.bottomCm = s16(tail + 3);
  *out = s;
  return true;
}

bool simDecodeZonePacket(const Bytes& f, SimZonePacket* out) {
  if (f.size() < kZoneHead + 1) return false;
  SimZonePacket z;
  z.zone = f[0];
  z.count = f[1];
  z.first = f[2];
  size_t at = kZoneHead;
  // Only the packet that starts at point 0 carries the type and a block, which is skipped by its
  // size: with a block of 6 bytes the point count n is at index 3 + 2 + 6 = 11.
  if (z.first == 0) {
    if (f.size() < at + 2 || f.size() < at + 2 + f[at + 1]) return false;
    z.typed = true;
    z.type = f[at];
    at += 2 + f[at + 1];
  }
  if (f.size() < at + 1) return false;
  const size_t n = f[at++];
  // Store() indexes the zone's points by first + k without a check of its own, so the range is
  // enforced here: first 8 with 3 points in a zone of 10 is refused.
  if (f.size() < at + 4 * n || z.first + n > z.count) return false;
  z.points = points(&f[at], n);
  *out = z;
  return true;
}

// ---- the mobiles' maps -------------------------------------------------------------------------

void SimMobileMaps::provisionOwl(uint8_t owl, const SimPosition& p) {
  // Kept as well for mobiles not seen yet, which copy this set when of() creates them.
  provisioned_[owl] = p;
  for (auto& e : mobiles_)
    if (!e.second.blank) e.second.owls[owl] = p;
}

void SimMobileMaps::makeBlank(uint8_t mobile) {
  // A fresh map also drops any pending faults, so misses and losses have to be set after this.
  SimMobileMap m;
  m.blank = true;
  mobiles_[mobile] = m;
}

SimMobileMap& SimMobileMaps::of(uint8_t mobile) {
  auto it = mobiles_.find(mobile);
  if (it != mobiles_.end()) return it->second;
  SimMobileMap& m = mobiles_[mobile];
  m.owls = provisioned_;
  return m;
}

const SimMobileMap* SimMobileMaps::find(uint8_t mobile) const {
  auto it = mobiles_.find(mobile);
  return it == mobiles_.end() ? nullptr : &it->second;
}

void SimMobileMaps::clear() {
  provisioned_.clear();
  mobiles_.clear();
}

// A schedule of the checksum the mobile holds the map of keeps it: the map did not change;
// nor does a repeat of the last schedule mean a new map.
void SimMobileMaps::noteSchedule(uint8_t mobile, uint32_t checksum) {
  SimMobileMap& m = of(mobile);
  // Only the latest map counts as complete: after a schedule for B, a return to checksum A starts
  // the count again.
  if (m.complete && m.completeFor == checksum) return;
  if (m.scheduled && m.scheduledFor == checksum) return;
  m.scheduled = true;
  m.scheduledFor = checksum;
  m.complete = false;
  m.owlsSinceSchedule.clear();
  m.submapsSinceSchedule = 0;
}

bool SimMobileMaps::missesBroadcast(uint8_t mobile, uint8_t function) {
  // Tested before the counter, so that broadcasts of other functions do not use up a miss.
  if (!simIsMapUpload(function)) return false;
  SimMobileMap& m = of(mobile);
  if (m.missBroadcasts <= 0) return false;
  --m.missBroadcasts;
  return true;
}

bool SimMobileMaps::store(SimMobileMap& m, uint8_t mobile, const SimRadioRequest& rq) {
  SimOwlPosition o;
  SimSubmapSettings s;
  SimZonePacket z;
  if (rq.function == kSimOwlPositionFunction && simDecodeOwlPosition(rq.fields, &o)) {
    if (!o.mobile) {
      m.owls[o.address] = o.p;
      // Provisioned positions do not enter this set; only owls heard count towards a complete map.
      // Another mobile's own position is accepted below without being kept.
      m.owlsSinceSchedule.insert(o.address);
    } else if (o.address == mobile) {
      m.ownKnown = true;
      m.own = o.p;
    }
    return true;
  }
  if (rq.function == kSimSubmapSettingsFunction && simDecodeSubmapSettings(rq.fields, &s)) {
    m.submaps[s.id] = s;
    ++m.submapsSinceSchedule;
    return true;
  }
  if (rq.function == kSimZonesFunction && simDecodeZonePacket(rq.fields, &z)) {
    SimHeldZone& h = m.zones[z.zone];
    // A different point count means another shape of the zone, so type and points start over;
    // packets with the same count fill in the points by index in whatever order they come.
    if (h.held.size() != z.count) h = SimHeldZone{0, false, std::vector<bool>(z.count), std::vector<std::pair<int16_t, int16_t>>(z.count)};
    if (z.typed) {
      h.typed = true;
      h.type = z.type;
    }
    for (size_t k = 0; k < z.points.size(); ++k) {
      h.held[z.first + k] = true;
      h.points[z.first + k] = z.points[k];
    }
    return true;
  }
  return false;
}

SimUploadTake SimMobileMaps::take(uint8_t mobile, const SimRadioRequest& rq, uint8_t status) {
  SimMobileMap& m = of(mobile);
  // A non-zero status skips the store but can still be confirmed, since the confirmation carries
  // that status. A malformed frame gets no confirmation and uses up no loss.
  if (status == 0 && !store(m, mobile, rq)) {
    std::fprintf(stderr, "mobile %d: map frame %d refused (%zu bytes)\n", mobile, rq.function, rq.fields.size());
    return SimUploadTake::Refused;
  }
  if (m.loseConfirmations > 0) {
    --m.loseConfirmations;
    return SimUploadTake::Lost;
  }
  return SimUploadTake::Confirm;
}

uint32_t SimMobileMaps::reportedChecksum(uint8_t mobile, uint32_t scheduleChecksum,
                                         const std::set<uint8_t>& scheduledOwls) {
  SimMobileMap& m = of(mobile);
  // A mobile not made blank agrees with whatever its schedule says, whatever it has received.
  if (!m.blank) return scheduleChecksum;
  // An empty set is included in every set, hence the test for scheduled owls. Both sets are
  // sorted, as std::includes requires, and owls beyond the scheduled ones do no harm. Once set,
  // complete stays until a schedule with another checksum arrives.
  if (!m.complete && !scheduledOwls.empty() && m.submapsSinceSchedule > 0 &&
      std::includes(m.owlsSinceSchedule.begin(), m.owlsSinceSchedule.end(), scheduledOwls.begin(),
                    scheduledOwls.end())) {
    m.complete = true;
    m.completeFor = scheduleChecksum;
  }
  // Flipping the lowest bit always gives a different value: 0x1234 is reported as 0x1235.
  return m.complete && m.completeFor == scheduleChecksum ? scheduleChecksum : scheduleChecksum ^ 1u;
}

SimPlannedAnswer simBroadcastConfirmation(uint8_t mobile, uint8_t function, uint8_t status, double heardAt,
                                          uint8_t rank, uint16_t shortReplyX10us,
                                          const std::function<double(size_t)>& answerAirSec) {
  SimPlannedAnswer a;
  a.frame = simAnswerFrame(mobile, function, {status});
  // Rank 2 with a short reply of 500 units waits 2 x 500 x 10 us = 10 ms after the broadcast, then
  // the air time of the 5 bytes is added.
  a.due = heardAt + rank * static_cast<double>(shortReplyX10us) * 1e-5 + answerAirSec(kConfirmationSize);
  return a;
}

std::string simMobileMapLines(const SimMobileMap& m) {
  std::string out;
  char line[128];
  for (const auto& o : m.owls) {
    std::snprintf(line, sizeof line, "owl %d %.0f %.0f %.0f\n", o.first, o.second.x, o.second.y, o.second.z);
    out += line;
  }
  if (m.ownKnown) {
    std::snprintf(line, sizeof line, "own %.0f %.0f %.0f\n", m.own.x, m.own.y, m.own.z);
    out += line;
  }
  for (const auto& s : m.submaps) {
    std::snprintf(line, sizeof line, "submap %d points %zu top %d bottom %d\n", s.first, s.second.points.size(),
                  s.second.topCm, s.second.bottomCm);
    out += line;
  }
  for (const auto& z : m.zones) {
    // Points not received yet stay false in held, so 3 of 10 prints as 3/10.
    const size_t held = static_cast<size_t>(std::count(z.second.held.begin(), z.second.held.end(), true));
    std::snprintf(line, sizeof line, "zone %d type %d points %zu/%zu\n", z.first, z.second.type, held,
                  z.second.held.size());
    out += line;
  }
  return out;
}

}  // namespace qxsim
