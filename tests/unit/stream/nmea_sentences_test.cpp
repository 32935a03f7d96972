// The sentences byte for byte, the geographic conversion, speed, heading and checksum.
#include <cmath>
#include <functional>
#include <limits>

#include "protocols/nmea_geo.h"
#include "router/beacon_pairs.h"
#include "unit/stream/nmea_fixture.h"

// The coordinates follow from the mobile at 1000 mm east and north of an origin at 0. North gives
// 90 units of 1e-7 degrees, which is 0.000009 degrees or 0.000540 minutes; east gives 89 units, or
// 0.000534 minutes.
TEST_F(NmeaTest, SentencesOfTheReferenceMobileByteForByte) {
  const struct {
    const char* what;
    std::function<void(NmeaTest&)> setup;
    Builder builder;
    const char* sentence;
  } cases[] = {
      {"RMC", [](NmeaTest&) {}, NMEAprepareFrameGPRMC,
       "$GPRMC,000001.000,A,0000.000540,N,00000.000534,E,0.000,0.0,010170,,A*47\r\n"},
      {"RMC not ready", [](NmeaTest& t) { t.mobile_->map_data.posGlobal.mapPosState = notReady; },
       NMEAprepareFrameGPRMC, "$GPRMC,000001.000,V,0000.000540,N,00000.000534,E,0.000,0.0,010170,,N*5F\r\n"},
      {"GGA high resolution", [](NmeaTest&) { router.controlWord = RCW_HIGH_RESOLUTION; }, NMEAprepareFrameGPGGA,
       "$GPGGA,000001.000,0000.000540,N,00000.000534,E,1,08,1.2,0.089,M,0.0,M,,*64\r\n"},
      {"GGA low resolution", [](NmeaTest&) {}, NMEAprepareFrameGPGGA,
       "$GPGGA,000001.000,0000.000540,N,00000.000534,E,1,08,1.2,0.09,M,0.0,M,,*5C\r\n"},
      {"GGA with address",
       [](NmeaTest&) {
         router.controlWord = RCW_HIGH_RESOLUTION;
         // With this bit set GGA ends in the mobile's address as three digits, 005, where the
         // field is otherwise empty.
         saveable_data_cflash.mode_saveable.mode_b9 = kAddressInNmea;
       },
       NMEAprepareFrameGPGGA, "$GPGGA,000001.000,0000.000540,N,00000.000534,E,1,08,1.2,0.089,M,0.0,M,,005*51\r\n"},
      {"VTG", [](NmeaTest&) {}, NMEAprepareFrameGPVTG, "$GPVTG,0.0,T,0.000,M,0.000,N,0.000,K,A*23\r\n"},
      {"ZDA", [](NmeaTest&) {}, NMEAprepareFrameGPZDA, "$GPZDA,000001.000,01,01,1970,00,00*58\r\n"},
      {"HDT", [](NmeaTest&) {}, NMEAprepareFrameGPHDT, "$GPHDT,-90.0,T*21\r\n"},
  };
  for (const auto& c : cases) {
    // The cases share one mobile and the global settings, so the three values a case may change
    // are put back first.
    router.controlWord = 0;
    saveable_data_cflash.mode_saveable.mode_b9 = 0;
    mobile_->map_data.posGlobal.mapPosState = ultrasound;
    c.setup(*this);
    EXPECT_EQ(built(c.builder), c.sentence) << c.what;
  }
}

TEST_F(NmeaTest, NoDeviceGivesNoSentence) {
  // A length of 0 is how a builder reports that there is no sentence, so a caller can tell without
  // looking at the buffer.
  uint8_t buf[NMEA_SENTENCE_MAX];
  for (Builder b : {NMEAprepareFrameGPRMC, NMEAprepareFrameGPGGA, NMEAprepareFrameGPVTG, NMEAprepareFrameGPZDA,
                    NMEAprepareFrameGPHDT}) {
    EXPECT_EQ(b(buf, nullptr), 0);
  }
}

TEST_F(NmeaTest, ChecksumCoversTheBytesBetweenDollarAndStar) {
  const std::string s = "$GPHDT,-90.0,T*21\r\n";
  uint8_t x = 0;
  // The expected value is the exclusive or of the bare text, while nmeaChecksum gets the complete
  // sentence and has to find the dollar and the star itself.
  for (char c : std::string("GPHDT,-90.0,T")) x ^= static_cast<uint8_t>(c);
  EXPECT_EQ(nmeaChecksum(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size())), x);
  EXPECT_EQ(x, 0x21);
}

TEST(NmeaGeo, LatitudeAndLongitudeOffsets) {
  // Offsets x and y are in mm, angles in units of 1e-7 degrees. The same 1000 mm east gives 89
  // units at the equator but 139 at 50.5 degrees south, because the meridians draw together.
  // Negative y lowers the latitude.
  const struct {
    int32_t baseLat, baseLon, x, y, lat, lon;
  } cases[] = {
      {0, 0, 0, 1000, 90, 0},
      {0, 0, 0, 10000, 901, 0},
      {0, 0, 1000, 0, 0, 89},
      {-505000000, 0, 1000, 0, -505000000, 139},
      {557558000, 376173000, 12345, -6789, 557557389, 376174933},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nmeaLatitude(c.baseLat, c.y), c.lat) << c.baseLat << " " << c.y;
    EXPECT_EQ(nmeaLongitude(c.baseLat, c.baseLon, c.x), c.lon) << c.baseLat << " " << c.x;
  }
}

TEST(NmeaGeo, NearThePolesAndAtTheRangeEndsTheResultSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Dividing by a cosine near 0 makes the offset far larger than an int32_t can hold, so the
  // result must stop at the end of the range instead of wrapping to the other sign.
  EXPECT_EQ(nmeaLongitude(900000000, 0, kMax), kMax) << "cos(90 deg) is about 0";
  EXPECT_EQ(nmeaLongitude(-900000000, 0, kMin), kMin);
  EXPECT_EQ(nmeaLongitude(0, kMax, 1000), kMax);
  EXPECT_EQ(nmeaLatitude(kMin, -1000000), kMin);
  // Even a single millimetre must give a bounded step at the pole. At the equator 1 mm is about
  // 0.089832 units, and a scale of 1e6 makes that 89832.
  const int32_t nearPole = nmeaLongitude(900000000, 0, 1);
  EXPECT_GT(nearPole, 0);
  EXPECT_LE(nearPole, 89832) << "1 mm at a scale of at most 1e6";
}

TEST_F(NmeaTest, OriginAndSouthernLatitudesAsPrinted) {
  saveable_data_cflash.router_saveable.latitude_x100ndeg = 557558000;
  saveable_data_cflash.router_saveable.longitude_x100ndeg = 376173000;
  mobile_->map_data.posGlobal.posMm.set(12345, -6789, 0);
  // 557557389 is 55.7557389 degrees. The fraction times 60 is 45.344334 minutes, printed as
  // 5545.344334.
  EXPECT_EQ(GPSlatitude_x100ndeg(mobile_), 557557389);
  EXPECT_EQ(GPSlongitude_x100ndeg(mobile_), 376174933);
  EXPECT_NE(built(NMEAprepareFrameGPRMC).find(",5545.344334,N,03737.049598,E,"), std::string::npos);

  // Negative angles print as magnitudes with S or W: -12.3456789 degrees becomes 12 degrees and
  // 20.740734 minutes south.
  saveable_data_cflash.router_saveable.latitude_x100ndeg = -123456789;
  saveable_data_cflash.router_saveable.longitude_x100ndeg = -1234567890;
  mobile_->map_data.posGlobal.posMm.set(0, 0, 0);
  EXPECT_NE(built(NMEAprepareFrameGPGGA).find(",1220.740734,S,12327.407340,W,"), std::string::npos)
      << built(NMEAprepareFrameGPGGA);
}

TEST_F(NmeaTest, FilterVelocityInMmPerMsGivesKnotsAndKilometresPerHour) {
  mobile_->posFilter.speed = Vector3f(0.0f, 1.0f, 0.0f);  // 1 m/s north
  EXPECT_FLOAT_EQ(nmeaSpeed_mms(mobile_), 1000.0f);
  EXPECT_EQ(built(NMEAprepareFrameGPVTG), "$GPVTG,0.0,T,0.000,M,1.944,N,3.600,K,A*2E\r\n");
  // The vertical part counts for the speed but not for the course: 0.6 and 0.8 combine to 1 m/s,
  // or 1.944 knots, while x alone points due west, 270.0.
  mobile_->posFilter.speed = Vector3f(-0.6f, 0.0f, 0.8f);
  EXPECT_NE(built(NMEAprepareFrameGPRMC).find(",1.944,270.0,"), std::string::npos) << built(NMEAprepareFrameGPRMC);
}

TEST_F(NmeaTest, HeadingIsThePairAngleLessNinetyEvenWhenNegative) {
  beaconsCombinations.addCombination(new BeaconsPair(5, 6, false, 50, PAIR_FLAG_IMU_FUSION_ANGLE, 0));
  BeaconsPair* pair = beaconsCombinations.findPair(5);
  ASSERT_NE(pair, nullptr);
  // Angles are in tenths of a degree. 1234 gives 123.4 - 90 = 33.4. -100 is the direction 350.0
  // and gives 260.0, whereas 0 gives -90.0, which is printed without wrapping.
  const struct {
    int16_t fromBeacon;
    const char* sentence;
  } cases[] = {{1234, "$GPHDT,33.4,T*"}, {-100, "$GPHDT,260.0,T*"}, {0, "$GPHDT,-90.0,T*"}};
  for (const auto& c : cases) {
    // The field is unsigned and holds -100 as 65436, so the heading code must read it back as
    // signed.
    pair->angleFromBeacon = static_cast<uint16_t>(c.fromBeacon);
    EXPECT_EQ(built(NMEAprepareFrameGPHDT).substr(0, std::string(c.sentence).size()), c.sentence) << c.fromBeacon;
  }
  const uint8_t addresses[] = {5, 6};
  // The pair list is global, so the pair is taken out again here. Without a pair the angle counts
  // as 0 and the heading is -90.
  beaconsCombinations.removeCombinations(addresses, 2);
  EXPECT_EQ(beaconsCombinations.findPair(5), nullptr);
  EXPECT_FLOAT_EQ(GPS_GetHeadingAngle(mobile_), -90.0f);
}
