// A real GPS client reads the modem's sentences. The modem runs in-process against the
// simulated board, whose UART goes to the machine's GPS daemon as loopback datagrams or
// through a pseudo-terminal. A mobile crosses a frozen grid map of beacons at 1 m/s:
// every cycle its true ranges go through the map's positioning and the position filter,
// with the geographic origin and the host's time set as the host sets them. The daemon's
// reports must carry the sentences' positions, lie within 0.5 m of the mobile's true
// place, give its speed and course and follow the time set. The daemon drops a sentence
// with a bad checksum, so the checksums are checked as well. The real orbinode cannot
// make positions against the simulator before its measurement cycle sends time resets.
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "sim/stream/uart_forward.h"
#include "support/gpsd_watch.h"
#include "support/map_grid_scene.h"
#include "support/nmea_fields.h"
#include "support/temp_dir.h"
#include "unit/stream/nmea_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kOriginLatitude = 557558000;  // 1e-7 degree
constexpr int32_t kOriginLongitude = 376173000;
constexpr int kCycles = 12;
constexpr int kSubmaps = 30;  // the grid's first three rows of cells: 40 m by 12 m
constexpr uint32_t kFirstCycleMs = 2000;
constexpr uint32_t kCyclePeriodMs = 1000;
constexpr uint32_t kMapUpdateDelayMs = 20;
// 1 m/s along (0.8, 0.6) from the grid scene's start: whole millimetres every cycle.
constexpr int32_t kStepX = 800, kStepY = 600;

struct Truth {
  int32_t x, y;
};

Truth truthAt(int cycle) {
  const Vector3int start = MapGridScene::startPos();
  return {start.x + kStepX * cycle, start.y + kStepY * cycle};
}

constexpr qxtest::GeoOrigin kOrigin = {kOriginLatitude, kOriginLongitude};

double offsetFromTruthMm(double lat, double lon, const Truth& t) {
  return qxtest::nmeaOffsetFromTruthMm(kOrigin, lat, lon, t.x, t.y);
}

struct SentFix {
  int cycle;
  double lat, lon;
};

enum class UartRoad { udp, pty };

class NmeaGpsdTest : public StreamTest, public ::testing::WithParamInterface<UartRoad> {
 protected:
  void SetUp() override {
    const std::string missing = qxtest::GpsdWatch::missingTool();
    if (!missing.empty()) GTEST_SKIP() << missing;
    StreamTest::SetUp();
    useNmeaOutput(0x1F, kOriginLatitude, kOriginLongitude);
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 0;
  }

  // The host's time, a whole second of the machine's clock, arriving now.
  void setHostTime() {
    hostStampMs_ = kFirstCycleMs - 500;
    atWorkTime(hostStampMs_);
    hostTimeMs_ = static_cast<uint64_t>(::time(nullptr)) * 1000u;
    time_sync_update(hostTimeMs_);
  }

  uint64_t cycleTimeMs(int cycle) const {
    return hostTimeMs_ + kFirstCycleMs + kCyclePeriodMs * cycle - hostStampMs_;
  }

  // One measurement cycle of the mobile at its true place, the map update, and the
  // passes that send the rest of the set of sentences after it.
  std::vector<std::string> cycle(MapGridScene& scene, int c) {
    const uint32_t measured = kFirstCycleMs + kCyclePeriodMs * c;
    const Truth t = truthAt(c);
    scene.moveTo(Vector3int(t.x, t.y, MapGridScene::startPos().z));
    setUltrasoundTxTimestamp(measured);
    atWorkTime(measured + kMapUpdateDelayMs);
    scene.measure();
    EXPECT_TRUE(scene.update()) << "cycle " << c;
    for (uint32_t pass = 1; pass <= 4; pass++) {
      atWorkTime(measured + kMapUpdateDelayMs + pass * NMEA_MIN_SPACING_MS);
      stream_serial_service();
    }
    std::vector<std::string> set;
    for (const Bytes& f : framesSent()) set.emplace_back(f.begin(), f.end());
    return set;
  }

  // The board's UART forwarded on the road under test; the daemon's device for it.
  std::string forwardUart(const TempDir& dir) {
    if (GetParam() == UartRoad::pty) {
      const std::string link = dir.file("uart");
      return qxsim::forwardUartToPty(sim, link) ? link : "";
    }
    const uint16_t port = qxtest::freeLoopbackPort(SOCK_DGRAM);
    return port && qxsim::forwardUartToUdp(sim, port) ? qxtest::GpsdWatch::udpDevice(port) : "";
  }

  uint64_t hostTimeMs_ = 0;
  uint32_t hostStampMs_ = 0;
};

TEST_P(NmeaGpsdTest, TheDaemonReportsTheMobilesPathSpeedAndTime) {
  TempDir dir;
  const std::string device = forwardUart(dir);
  ASSERT_FALSE(device.empty());
  qxtest::GpsdWatch gpsd;
  ASSERT_TRUE(gpsd.start(dir.path(), device)) << gpsd.daemonLog() << gpsd.output();
  MapGridScene scene(kSubmaps);
  setHostTime();

  std::map<std::string, SentFix> sentByTime;  // the RMC of each cycle, by its time as ISO text
  for (int c = 0; c < kCycles; c++) {
    const std::vector<std::string> set = cycle(scene, c);
    ASSERT_EQ(set.size(), 5u) << "cycle " << c;
    const std::vector<std::string> rmc = qxtest::nmeaFields(set[0]);
    ASSERT_EQ(rmc[0], "$GPRMC");
    sentByTime[qxtest::gpsdTime(cycleTimeMs(c))] = {c, qxtest::nmeaDegrees(rmc[3], rmc[4]), qxtest::nmeaDegrees(rmc[5], rmc[6])};
    qxtest::sleepMs(50);  // the daemon ends a report cycle when the next one begins
  }
  // The last set may stay open in the daemon until a next set would begin.
  ASSERT_TRUE(gpsd.waitReports("TPV", kCycles - 2, 10000)) << gpsd.output() << gpsd.daemonLog();

  std::vector<double> speeds, courses;
  std::map<int, bool> cyclesReported;
  for (const std::string& tpv : gpsd.reports("TPV")) {
    const std::string time = qxtest::jsonMember(tpv, "time");
    const auto sent = sentByTime.find(time);
    ASSERT_NE(sent, sentByTime.end()) << "a report at a time that was never sent: " << tpv;
    const double lat = std::stod(qxtest::jsonMember(tpv, "lat"));
    const double lon = std::stod(qxtest::jsonMember(tpv, "lon"));
    EXPECT_NEAR(lat, sent->second.lat, 5e-9) << tpv;
    EXPECT_NEAR(lon, sent->second.lon, 5e-9) << tpv;
    EXPECT_LT(offsetFromTruthMm(lat, lon, truthAt(sent->second.cycle)), 500.0) << tpv;
    const std::string altitude = qxtest::jsonMember(tpv, "altMSL");
    if (!altitude.empty()) {
      EXPECT_NEAR(std::stod(altitude), MapGridScene::startPos().z / 1000.0, 0.5) << tpv;
    }
    speeds.push_back(std::stod(qxtest::jsonMember(tpv, "speed")));
    courses.push_back(std::stod(qxtest::jsonMember(tpv, "track")));
    cyclesReported[sent->second.cycle] = true;
  }
  for (int c = 0; c < kCycles - 2; c++) EXPECT_TRUE(cyclesReported[c]) << "no report of cycle " << c;
  ASSERT_FALSE(speeds.empty());
  EXPECT_NEAR(qxtest::medianOf(speeds), 1.0, 0.2) << "median speed, m/s";
  // Degrees clockwise from north (+y) towards east (+x).
  EXPECT_NEAR(qxtest::medianOf(courses), std::atan2(kStepX, kStepY) * 180.0 / kPi, 1.0) << "median course";
}

INSTANTIATE_TEST_SUITE_P(Roads, NmeaGpsdTest, ::testing::Values(UartRoad::udp, UartRoad::pty),
                         [](const ::testing::TestParamInfo<UartRoad>& i) {
                           return std::string(i.param == UartRoad::udp ? "Udp" : "Pty");
                         });

}  // namespace
