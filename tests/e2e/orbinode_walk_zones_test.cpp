// The zone alarm in the orbinode binary's stream frames while the mobile walks in and
// out of a geofencing zone given in "zones.bin": among the four beacons handed over
// frozen in "map.bin", the mobile walks back and forth across the zone's edge; its
// position frames carry the alarm bit about 3 s after it is more than the zone's
// margin (1 m) inside, never once it is out again, and its quality frames name the
// zone while the alarm holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/limiting_zones.h"
#include "protocols/stream_payloads.h"
#include "soft_functions/cflash.h"
#include "soft_functions/zones_file.h"
#include "support/frozen_map_walk.h"

namespace {

using qxtest::WalkPoint;
using qxtest::WalkStreamFrame;

// The zone: the square's left part, x 0..5.5 m; with its 1 m margin the alarm asks for
// x < 4.5 m. The mobile walks between x = 2.5 m and 6.5 m at y = 5 m, 16 s a round.
constexpr int16_t kZoneRightCm = 550;
constexpr double kZoneRightMm = kZoneRightCm * 10.0;
constexpr double kDeepBelowMm = kZoneRightMm - 1000;
constexpr double kAlarmDelaySec = 3.0;
constexpr long long kZoneField = 1;  // the quality frame's zone: index + 1, 0 for none
const char* const kBackAndForth = "measure path 20 500 2500 5000 0 6500 5000 0\n";

std::vector<uint8_t> zonesFile() {
  LimitingZones zones;
  LimitingZone* z = zones.findOrAddZone(3);
  z->zoneOptions = ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING;
  const PolygonPoint outline[] = {{0, 0}, {kZoneRightCm, 0}, {kZoneRightCm, 1000}, {0, 1000}};
  z->zonePolygon.allocatePoints(4, outline);
  return zonesFileEncode(zones);
}

// One ready position frame of the mobile with the truth at its cycle's time reset.
struct Sample {
  double tTR = 0;
  double x = 0;       // the truth
  bool deep = false;  // more than the margin inside, by the truth
  bool alarm = false;
  size_t frame = 0;  // in streamFrames
};

class OrbinodeWalkZones : public qxtest::FrozenMapWalk {
 protected:
  void SetUp() override {
    writeFile("zones.bin", zonesFile());
    startWalk(
        [] {
          streamMillimetrePositions();
          saveable_data_cflash.mode_saveable.protocol_flags |= 0x80;  // quality frames
        },
        kBackAndForth);
  }

  // The samples of the frames collected so far; each frame's truth is asked once.
  const std::vector<Sample>& samples() {
    for (; sampled_ < streamFrames.size(); sampled_++) {
      const WalkStreamFrame& f = streamFrames[sampled_];
      long long flags = 0;
      const qxtest::WalkCycle* cycle = cycleBefore(f.time);
      if (!isMobilePosition(f) || !f.field("flags", &flags) || (flags & SPF_NOT_READY) || !cycle) continue;
      const double x = truth(kMobile, cycle->tTR).x;
      samples_.push_back({cycle->tTR, x, x < kDeepBelowMm, (flags & SPF_ZONE_ALARM) != 0, sampled_});
    }
    return samples_;
  }
  const std::string& line(const Sample& x) const { return streamFrames[x.frame].line; }

  // An entry deep into the zone seen whole: the samples from its first deep one to the
  // first one out again after it, and one more after that.
  static bool wholeVisit(const std::vector<Sample>& s, size_t* in, size_t* out) {
    for (size_t i = 1; i < s.size(); i++) {
      if (!s[i].deep || s[i - 1].deep) continue;
      for (size_t j = i + 1; j + 1 < s.size(); j++)
        if (!s[j].deep) return *in = i, *out = j, true;
    }
    return false;
  }

 private:
  std::vector<Sample> samples_;
  size_t sampled_ = 0;
};

TEST_F(OrbinodeWalkZones, TheAlarmBitFollowsTheWalkInAndOutOfTheZone) {
  collectFixes(10, 20000);
  size_t in = 0, out = 0;
  collectStream([&] { return wholeVisit(samples(), &in, &out); }, 40000);
  const std::vector<Sample>& s = samples();
  ASSERT_TRUE(wholeVisit(s, &in, &out)) << s.size() << " samples\n" << node.console();

  // The frame goes out as the fix is filtered, before the zone test of that fix: its
  // alarm bit is the one of the mobile's fix before. Never while outside the zone, never
  // unless the fix before was more than the margin inside; from about 3 s after the
  // entry on, in every frame of the visit; gone in the second frame after it.
  for (size_t i = 1; i < s.size(); i++) {
    if (!s[i].alarm) continue;
    EXPECT_LT(s[i].x, kZoneRightMm) << "alarm outside: " << line(s[i]);
    EXPECT_TRUE(s[i - 1].deep) << "alarm after a fix " << kDeepBelowMm - s[i - 1].x << " mm inside the margin";
  }
  // The alarm timer starts at the first fix more than the margin inside; the first fix
  // past the delay raises the alarm, which the frame after it shows.
  bool alarmSeen = false;
  for (size_t i = in + 1; i <= out; i++) {
    const double since = s[i - 1].tTR - s[in].tTR;
    const bool early = since < kAlarmDelaySec - 0.1, due = since > kAlarmDelaySec + 0.1;
    EXPECT_TRUE(early ? !s[i].alarm : (!due || s[i].alarm)) << since << " s inside: " << line(s[i]);
    alarmSeen = alarmSeen || s[i].alarm;
  }
  ASSERT_TRUE(alarmSeen) << "no alarm in the visit";
  EXPECT_FALSE(s[out + 1].alarm) << line(s[out + 1]);

  // A quality frame follows each position; it goes after the zone test of that fix,
  // so it names the zone (index + 1) exactly when the next position frame has the alarm.
  const WalkStreamFrame* quality = nullptr;
  size_t qualities = 0;
  for (const WalkStreamFrame& f : streamFrames) {
    long long zone = 0, flags = 0;
    if (f.line.rfind("quality addr=20 ", 0) == 0) quality = &f;
    if (!isMobilePosition(f) || !quality) continue;
    ASSERT_TRUE(quality->field("zone", &zone) && f.field("flags", &flags)) << quality->line << "\n" << f.line;
    EXPECT_EQ(zone, (flags & SPF_ZONE_ALARM) ? kZoneField : 0) << quality->line << "\n" << f.line;
    quality = nullptr;
    qualities++;
  }
  EXPECT_GE(qualities, out - in);
}

}  // namespace
