// The orbinode binary writing NMEA sentences to the board's UART while it positions the
// simulated mobile walking among the beacons of a frozen map: the sentences chosen by
// the mask after each map update, one per pass at least 5 ms apart, as command-14
// payloads and as records of the stream log the host reads; the time the host sets.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/gpsd_watch.h"
#include "support/nmea_fields.h"
#include "support/orbinode_world.h"

namespace {

using qxtest::WalkScene;
using qxtest::WorldPoint;

constexpr qxtest::GeoOrigin kOrigin = {557558000, 376173000};
constexpr uint8_t kSerialModeNmea = 1;
constexpr uint8_t kMaskRmcVtg = 0x05;
constexpr uint8_t kStreamLogNmea = 0x2A;
constexpr size_t kSets = 6;

std::string le32Hex(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return buf;
}

struct Sentence {
  double t = 0;  // the board's clock when it took the payload
  std::string text;
};

class OrbinodeNmea : public qxtest::OrbinodeWorld {
 protected:
  void startWithMask(uint8_t mask) {
    startWorld([mask] {
      saveable_data_cflash.mode_saveable.protocol_flags = kSerialModeNmea;
      saveable_data_cflash.mode_saveable.nmeaFramesMask = mask;
      saveable_data_cflash.mode_saveable.nmeaNimbet = 0;
      saveable_data_cflash.router_saveable.latitude_x100ndeg = kOrigin.latitude_x100ndeg;
      saveable_data_cflash.router_saveable.longitude_x100ndeg = kOrigin.longitude_x100ndeg;
    });
  }

  // Every command-14 payload so far that is a sentence (its length byte dropped).
  std::vector<Sentence> sentences() {
    std::vector<Sentence> out;
    for (const TimedPayload& c : timedPayloads(14)) {
      const std::vector<uint8_t>& p = c.bytes;
      EXPECT_FALSE(p.empty());
      if (p.empty()) continue;
      EXPECT_EQ(p[0] + 1u, p.size()) << "the length byte";
      if (p.size() > 1 && p[1] == '$') out.push_back({c.t, std::string(p.begin() + 1, p.end())});
    }
    return out;
  }

  // The NMEA records the host reads out of the stream log (0x4120), up to reads reads:
  // each one's data (the sentence, then the mobile's address).
  std::vector<std::string> loggedSentences(int reads) {
    std::vector<std::string> out;
    for (int r = 0; r < reads; r++) {
      const std::vector<uint8_t> a = host({"read", "255", "0x4120"});
      if (a.size() < 3 + 8) break;
      const uint8_t* body = a.data() + 3;  // [address][function][size]
      const size_t n = a.size() - 3;
      size_t at = 8;
      for (uint8_t k = 0; k < body[7] && at + 7 <= n; k++) {
        const uint8_t size = body[at];
        if (at + 7u + size > n) break;
        uint8_t sum = 0;
        for (size_t i = at; i < at + 6u + size; i++) sum = static_cast<uint8_t>(sum + body[i]);
        EXPECT_EQ(body[at + 6 + size], sum) << "record checksum";
        if (body[at + 1] == kStreamLogNmea) out.emplace_back(body + at + 6, body + at + 6 + size);
        at += 7u + size;
      }
    }
    return out;
  }

  // Misc command 29: the host's time, whole seconds.
  void setHostTime(uint32_t unixSeconds) {
    EXPECT_EQ(misc(29, le32Hex(unixSeconds) + "00"), std::vector<uint8_t>({0xFF, 0x10, 0x07, 0xB0, 0x00, 0x00}));
  }
  // The geographic origin as the host writes it: the modem's routed-device record.
  void writeOrigin(const qxtest::GeoOrigin& o) {
    const std::string record = std::string(32, '0') + le32Hex(static_cast<uint32_t>(o.latitude_x100ndeg)) +
                               le32Hex(static_cast<uint32_t>(o.longitude_x100ndeg)) + "00000000";
    EXPECT_EQ(host({"write", "255", "0x5002", "0", record}), std::vector<uint8_t>({0xFF, 0x10, 0x02, 0x50, 0x00, 0x00}));
  }

  // True once count fixes of the mobile close to its truth have been broadcast.
  bool mobileFixes(size_t count) {
    qxtest::PublishedFix f;
    for (size_t n = 0; n < count;) {
      if (!nextMobileFix(&f, 5000)) return false;
      n += qxtest::planarDistance(f.p, truthMeasuredBefore(f.t)) < 50.0;
    }
    return true;
  }
};

TEST_F(OrbinodeNmea, RmcAfterEachMapUpdateThenVtgOnALaterPassAndBothInTheStreamLog) {
  startWithMask(kMaskRmcVtg);
  std::vector<Sentence> s;
  ASSERT_TRUE(qxtest::waitUntil(
      [&] {
        s = sentences();
        return s.size() >= 2 * kSets;
      },
      30000))
      << s.size() << " sentences\n" << node.console();

  size_t measured = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const std::vector<std::string> rmc = qxtest::nmeaFields(s[i].text), vtg = qxtest::nmeaFields(s[i + 1].text);
    ASSERT_EQ(rmc[0], "$GPRMC") << s[i].text;
    ASSERT_EQ(vtg[0], "$GPVTG") << s[i + 1].text;
    EXPECT_TRUE(qxtest::nmeaChecksumHolds(s[i].text)) << s[i].text;
    EXPECT_TRUE(qxtest::nmeaChecksumHolds(s[i + 1].text)) << s[i + 1].text;
    // The board stamps a sentence when its exchange reaches it: an RMC exchange slowed
    // by a loaded machine eats into the modem's 5 ms wait, so only the order is sure.
    EXPECT_GT(s[i + 1].t, s[i].t) << "VTG after RMC";
    if (rmc[2] != "A") continue;
    const WorldPoint t = truthMeasuredBefore(s[i].t);
    const double lat = qxtest::nmeaDegrees(rmc[3], rmc[4]), lon = qxtest::nmeaDegrees(rmc[5], rmc[6]);
    EXPECT_LT(qxtest::nmeaOffsetFromTruthMm(kOrigin, lat, lon, t.x, t.y), 50.0) << s[i].text;
    measured++;
  }
  EXPECT_GE(measured, kSets - 2) << "sets with a valid fix";

  // The stream log carries each sentence sent, then the mobile's address.
  const std::vector<std::string> logged = loggedSentences(40);
  ASSERT_GE(logged.size(), 2 * kSets);
  std::vector<std::string> sent;
  for (const Sentence& x : sentences()) sent.push_back(x.text);
  for (const std::string& r : logged) {
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(r.back()), WalkScene::kMobile);
    EXPECT_NE(std::find(sent.begin(), sent.end(), r.substr(0, r.size() - 1)), sent.end()) << r;
  }
}

// The host's time (misc command 29) is the time and date of the next sets.
TEST_F(OrbinodeNmea, TheHostsTimeIsTheTimeOfTheNextSets) {
  startWithMask(kMaskRmcVtg);
  ASSERT_TRUE(mobileFixes(2)) << node.console();
  const double setAt = qxtest::monotonicNow();
  setHostTime(951782400);  // 29 February 2000, midnight
  std::vector<Sentence> after;
  ASSERT_TRUE(qxtest::waitUntil(
      [&] {
        after.clear();
        for (const Sentence& x : sentences())
          if (x.t >= setAt + 0.5 && x.text.rfind("$GPRMC", 0) == 0) after.push_back(x);
        return after.size() >= 3;
      },
      10000));
  for (const Sentence& x : after) {
    const std::vector<std::string> f = qxtest::nmeaFields(x.text);
    ASSERT_GT(f.size(), 9u) << x.text;
    EXPECT_EQ(f[9], "290200") << x.text;
    const double since = static_cast<double>(qxtest::nmeaUnixMs(f[1], f[9])) / 1000.0 - 951782400.0;
    EXPECT_GE(since, x.t - setAt - 0.5) << x.text;
    EXPECT_LE(since, x.t - setAt + 0.5) << x.text;
  }
}

TEST_F(OrbinodeNmea, MaskZeroSendsNoSentence) {
  startWithMask(0);
  ASSERT_TRUE(mobileFixes(5)) << node.console();
  EXPECT_TRUE(sentences().empty());
  EXPECT_TRUE(loggedSentences(3).empty());
}

// A real GPS client on the board's UART, forwarded to a pseudo-terminal: the machine's
// GPS daemon reads the sentences of a mobile walking at 1 m/s, with the origin and a
// recent time set by the host. Its reports carry the sentences' positions, lie within
// 0.5 m of the mobile's true place, give its speed and follow the time set; the daemon
// drops a sentence with a bad checksum, so the checksums are checked as well.
TEST_F(OrbinodeNmea, TheGpsDaemonOnTheUartReportsTheWalkingMobile) {
  const std::string missing = qxtest::GpsdWatch::missingTool();
  if (!missing.empty()) GTEST_SKIP() << missing;
  scene.paceMmPerS = 1000;
  startWorld([] {
    saveable_data_cflash.mode_saveable.protocol_flags = kSerialModeNmea;
    saveable_data_cflash.mode_saveable.nmeaFramesMask = 0x1F;
  });
  writeOrigin(kOrigin);
  const uint32_t timeSet = static_cast<uint32_t>(::time(nullptr));
  const double setAt = qxtest::monotonicNow();
  setHostTime(timeSet);
  ASSERT_TRUE(sim.ok("uartpty uart"));
  qxtest::GpsdWatch gpsd;
  ASSERT_TRUE(gpsd.start(dir.path(), dir.file("uart"))) << gpsd.daemonLog() << gpsd.output();
  ASSERT_TRUE(gpsd.waitReports("TPV", 10, 30000)) << gpsd.output() << gpsd.daemonLog();

  std::map<std::string, Sentence> rmcByTime;  // by its time as the daemon writes it
  for (const Sentence& x : sentences()) {
    const std::vector<std::string> f = qxtest::nmeaFields(x.text);
    if (f[0] == "$GPRMC" && f.size() > 9) rmcByTime[qxtest::gpsdTime(qxtest::nmeaUnixMs(f[1], f[9]))] = x;
  }
  std::vector<double> speeds;
  double worst = 0;
  for (const std::string& tpv : gpsd.reports("TPV")) {
    const std::string time = qxtest::jsonMember(tpv, "time");
    const auto sent = rmcByTime.find(time);
    ASSERT_NE(sent, rmcByTime.end()) << "a report at a time that was never sent: " << tpv;
    const std::vector<std::string> rmc = qxtest::nmeaFields(sent->second.text);
    const double lat = std::stod(qxtest::jsonMember(tpv, "lat")), lon = std::stod(qxtest::jsonMember(tpv, "lon"));
    EXPECT_NEAR(lat, qxtest::nmeaDegrees(rmc[3], rmc[4]), 5e-9) << tpv;
    EXPECT_NEAR(lon, qxtest::nmeaDegrees(rmc[5], rmc[6]), 5e-9) << tpv;
    const WorldPoint t = truthMeasuredBefore(sent->second.t);
    const double off = qxtest::nmeaOffsetFromTruthMm(kOrigin, lat, lon, t.x, t.y);
    EXPECT_LT(off, 500.0) << tpv;
    worst = std::max(worst, off);
    const double since = static_cast<double>(qxtest::nmeaUnixMs(rmc[1], rmc[9])) / 1000.0 - timeSet;
    EXPECT_GE(since, sent->second.t - setAt - 1.0) << tpv;
    EXPECT_LE(since, sent->second.t - setAt + 1.0) << tpv;
    speeds.push_back(std::stod(qxtest::jsonMember(tpv, "speed")));
  }
  ASSERT_FALSE(speeds.empty());
  EXPECT_NEAR(qxtest::medianOf(speeds), 1.0, 0.2) << "median speed, m/s";
  std::printf("%zu reports, worst %.1f mm from the truth, median speed %.3f m/s\n", speeds.size(), worst,
              qxtest::medianOf(speeds));
}

}  // namespace
