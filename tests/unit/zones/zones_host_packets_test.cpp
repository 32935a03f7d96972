// The host's zone download and upload packets, byte for byte.
#include <cstring>
#include <fstream>

#include "unit/zones/zones_fixture.h"

namespace {

// Builds the expected host packets by hand and compares them with what limitingZones produces, or
// feeds uploads to it and checks the resulting zones. Both directions share a head in bytes 0-4;
// from byte 5 come either up to four points as pairs of 32-bit millimetres, or the settings, and a
// download adds an end mark in byte 37. Numbers are little-endian, and zones keep centimetres, so
// the tests also pin the conversion. A download is a sequence: the first call restarts it and each
// later one continues where the previous one stopped.
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Negative values arrive cast to unsigned, which gives their two's complement: -70000 is
// 0xFFFEEE90 and is stored as 90 EE FE FF.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ZoneHostPacketTest : public ZonesTest {
 protected:
  // The position is kept in limitingZones between calls, so the order of calls decides which
  // packet comes back. The 0xEE filler reveals both bytes written too far and bytes left unset.
  Bytes download(bool isFirst) {
    Bytes b(42, 0xEE);  // the host reads 42 bytes; only 0-37 belong to the packet
    limitingZones.fillDownloadingPacket(b.data(), isFirst);
    return b;
  }
  // A zeroed packet of size bytes with its head: zone id (upload) or index (download),
  // point count, first point (255 settings), options, zone count.
  static Bytes packet(size_t size, uint8_t zone, uint8_t numPoints, uint8_t first, uint8_t options, uint8_t zonesNum) {
    Bytes b(size, 0);
    b[0] = zone;
    b[1] = numPoints;
    b[2] = first;
    b[3] = options;
    b[4] = zonesNum;
    return b;
  }
  static Bytes upload(uint8_t id, uint8_t numPoints, uint8_t first, uint8_t options, uint8_t zonesNum) {
    return packet(ZONES_UPLOAD_PACKET_SIZE, id, numPoints, first, options, zonesNum);
  }
  static bool apply(const Bytes& b) { return limitingZones.processUploadingPacket(b.data(), b.size()); }
};

TEST_F(ZoneHostPacketTest, AFivePointZoneDownloadsAsSettingsThenFourAndOnePoints) {
  LimitingZone* z = addZone(7, ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING,
                            {{100, -200}, {300, 400}, {-500, 600}, {700, 800}, {-32768, 32767}});
  z->z1_cm = -150;
  z->z2_cm = 250;
  z->defaultSettings.extDistanceMm = -70000;
  z->defaultSettings.alarmTimeout = 0x1234;
  z->extendedSettings.geofencing.mode = gfzMobileSimple;
  z->extendedSettings.geofencing.ext.mobSimple.nimbetAddress = 44;
  z->extendedSettings.geofencing.ext.mobSimple.radius_cm = 0xABCD;

  // Byte 0 is the index 0 in the list, not the zone's id 7.
  Bytes settings = packet(38, 0, 5, 255, 0x22, 1);
  put16(settings, 6, static_cast<uint16_t>(-150));
  put16(settings, 8, 250);
  put32(settings, 10, static_cast<uint32_t>(-70000));
  put16(settings, 14, 0x1234);
  settings[16] = 1;
  settings[17] = 44;
  put16(settings, 18, 0xABCD);

  Bytes first = packet(38, 0, 5, 0, 0x22, 1);
  const int32_t mm[] = {1000, -2000, 3000, 4000, -5000, 6000, 7000, 8000};
  // Stored centimetres go out times ten: 100 becomes 1000 and -200 becomes -2000. The eighth value
  // fills bytes 33-36, right before the end mark.
  for (int i = 0; i < 8; ++i) put32(first, 5 + 4 * i, static_cast<uint32_t>(mm[i]));

  // The fifth point has index 4 and travels alone, so bytes 13-36 must be zero. Its -32768 cm
  // becomes -327680 mm, which would not fit in 16 bits.
  Bytes last = packet(38, 0, 5, 4, 0x22, 1);
  put32(last, 5, static_cast<uint32_t>(-327680));
  put32(last, 9, 327670);
  last[37] = 1;

  // Declarators are initialised from left to right, so a, b and c are consecutive packets.
  const Bytes a = download(true), b = download(false), c = download(false);
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 38), settings);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 38), first);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 38), last);
  EXPECT_EQ(Bytes(a.begin() + 38, a.end()), Bytes(4, 0xEE));  // nothing beyond the packet

  // Past the end only the zone count and the end mark, until the download restarts.
  Bytes over = packet(38, 0, 0, 0, 0, 1);
  over[37] = 1;
  const Bytes d = download(false);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 38), over);
  const Bytes again = download(true);
  EXPECT_EQ(Bytes(again.begin(), again.begin() + 38), settings);
}

TEST_F(ZoneHostPacketTest, NoZonesGiveOnlyTheEndMark) {
  // Byte 2 stays 0 although this is the first packet: without a zone there are no settings to
  // announce with 255.
  Bytes expected(38, 0);
  expected[37] = 1;
  const Bytes got = download(true);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 38), expected);
}

TEST_F(ZoneHostPacketTest, AnEmptyZoneTakesOneEmptyPointsPacketAndTheNextZoneFollows) {
  addZone(3, ZONE_TYPE_SERVICE, {});
  LimitingZone* second = addZone(4, ZONE_TYPE_HANDOVER, {{1, 2}});
  const uint8_t ids[] = {9, 8, 255, 255, 255, 255, 255, 255};
  std::memcpy(second->extendedSettings.zsubmaps.submaps, ids, 8);

  const Bytes s0 = download(true), p0 = download(false), s1 = download(false), p1 = download(false);
  EXPECT_EQ(s0[2], 255);
  // Byte 37 is 0 here because a second zone still follows.
  const Bytes emptyPoints = packet(38, 0, 0, 0, ZONE_TYPE_SERVICE, 2);
  EXPECT_EQ(Bytes(p0.begin(), p0.begin() + 38), emptyPoints);
  EXPECT_EQ(s1[0], 1);
  EXPECT_EQ(s1[2], 255);
  EXPECT_EQ(Bytes(s1.begin() + 16, s1.begin() + 24), Bytes(ids, ids + 8));
  // The settings of the last zone do not end the download; its points packet does.
  EXPECT_EQ(s1[37], 0);
  EXPECT_EQ(p1[0], 1);
  EXPECT_EQ(p1[5], 10);  // 1 cm = 10 mm
  EXPECT_EQ(p1[9], 20);
  EXPECT_EQ(p1[37], 1);
}

TEST_F(ZoneHostPacketTest, UploadedPointsAreTruncatedToCentimetresAndPointsBeyondTheCountIgnored) {
  Bytes b = upload(12, 3, 0, 0x21, 1);
  // Division truncates toward zero: -15 mm gives -1 cm, where rounding down would give -2. 327679
  // mm still fits as 32767 cm, while -40000000 mm would be -4000000 cm and is clamped. The pair
  // 99, 99 is a fourth point and must be dropped, as the count is 3.
  const int32_t mm[] = {-15, 19, 32767 * 10 + 9, -40000000, 25, 35, 99, 99};
  for (int i = 0; i < 8; ++i) put32(b, 5 + 4 * i, static_cast<uint32_t>(mm[i]));
  ASSERT_TRUE(apply(b));
  const LimitingZone* z = limitingZones.findZone(12);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->zoneOptions, 0x21);
  ASSERT_EQ(z->zonePolygon.getNumPoints(), 3);
  const PolygonPoint* p = z->zonePolygon.getPoints();
  EXPECT_EQ(p[0].xCm, -1);
  EXPECT_EQ(p[0].yCm, 1);
  EXPECT_EQ(p[1].xCm, 32767);
  EXPECT_EQ(p[1].yCm, -32768);  // beyond the 16-bit range: held at its end
  EXPECT_EQ(p[2].xCm, 2);
  EXPECT_EQ(p[2].yCm, 3);
  EXPECT_GT(limitingZones.saveTimeSec, 0.0);

  // A later packet from index 2 stores one point only; the others stay.
  Bytes c = upload(12, 3, 2, 0x21, 1);
  put32(c, 5, 500);
  put32(c, 9, 600);
  put32(c, 13, 700);
  ASSERT_TRUE(apply(c));
  EXPECT_EQ(p[0].xCm, -1);
  EXPECT_EQ(z->zonePolygon.getPoints()[2].xCm, 50);
  EXPECT_EQ(z->zonePolygon.getPoints()[2].yCm, 60);
}

TEST_F(ZoneHostPacketTest, SettingsAreTakenOnlyWhenByteFiveIsZero) {
  Bytes b = upload(2, 0, 255, ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING, 1);
  put16(b, 6, static_cast<uint16_t>(-100));
  put16(b, 8, 400);
  put32(b, 10, 2500);
  put16(b, 14, 12);
  b[16] = 1;
  b[17] = 33;
  put16(b, 18, 450);
  // With byte 5 set the zone is still created and takes its options from the head, but band and
  // margin keep their defaults.
  b[5] = 1;
  ASSERT_TRUE(apply(b));
  const LimitingZone* z = limitingZones.findZone(2);
  EXPECT_EQ(z->z1_cm, -3000);
  EXPECT_EQ(z->defaultSettings.extDistanceMm, 1000);
  EXPECT_EQ(z->zoneOptions, ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING);

  // The same id with the same zone count updates the existing zone, so z stays usable.
  b[5] = 0;
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(z->z1_cm, -100);
  EXPECT_EQ(z->z2_cm, 400);
  EXPECT_EQ(z->defaultSettings.extDistanceMm, 2500);
  EXPECT_EQ(z->defaultSettings.alarmTimeout, 12);
  EXPECT_EQ(z->extendedSettings.geofencing.mode, gfzMobileSimple);
  EXPECT_EQ(z->extendedSettings.geofencing.ext.mobSimple.nimbetAddress, 33);
  EXPECT_EQ(z->extendedSettings.geofencing.ext.mobSimple.radius_cm, 450);
}

TEST_F(ZoneHostPacketTest, ASettingsOnlyUploadSchedulesTheSaveOneSecondLater) {
  Bytes b = upload(2, 0, 255, ZONE_TYPE_SERVICE, 1);
  // The 255 and the zeros after it are not counted, which leaves two submaps.
  const uint8_t ids[] = {3, 4, 255, 0, 0, 0, 0, 0};
  std::memcpy(b.data() + 16, ids, 8);
  ASSERT_TRUE(apply(b));
  EXPECT_DOUBLE_EQ(limitingZones.saveTimeSec, clock_.now() + 1.0);
  EXPECT_EQ(limitingZones.findZone(2)->getZoneSubmapsNum(), 2);

  // Before the due time service writes nothing. At exactly one second it saves and sets
  // saveTimeSec back to 0, meaning no save is pending.
  limitingZones.service();
  EXPECT_FALSE(std::ifstream("zones.bin").good());
  clock_.advance(1.0);
  limitingZones.service();
  EXPECT_EQ(limitingZones.saveTimeSec, 0.0);
  EXPECT_TRUE(std::ifstream("zones.bin").good());
}

TEST_F(ZoneHostPacketTest, FewerZonesAnnouncedDeletesAllFirstAndAnUploadNeverLeavesNone) {
  // The list grows from 0 to 3 while 3 are announced, so no upload deletes anything.
  for (uint8_t id : {1, 2, 3}) ASSERT_TRUE(apply(upload(id, 0, 255, 0, 3)));
  EXPECT_EQ(limitingZones.getNumZones(), 3);
  ASSERT_TRUE(apply(upload(2, 0, 255, 0, 3)));  // same count: kept
  EXPECT_EQ(limitingZones.getNumZones(), 3);
  // 1 announced is fewer than the 3 held: the list is emptied first and zone 9 added afterwards.
  ASSERT_TRUE(apply(upload(9, 0, 255, 0, 1)));
  ASSERT_EQ(limitingZones.getNumZones(), 1);
  EXPECT_EQ(limitingZones.getZoneByIndex(0)->id, 9);
  ASSERT_TRUE(apply(upload(9, 0, 255, 0, 0)));
  EXPECT_EQ(limitingZones.getNumZones(), 1);
}

TEST_F(ZoneHostPacketTest, AShortPacketIsRefusedAndChangesNothing) {
  addZone(1, 0, square10m());
  // Options 0x23, no points and a zone count of 0 would each leave a trace if any of the packet
  // were applied: new options, a lost outline or a scheduled save.
  Bytes b = upload(1, 0, 255, 0x23, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(limitingZones.processUploadingPacket(b.data(), b.size() - 1));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Bad zones packet size: 36"), std::string::npos);
  EXPECT_EQ(limitingZones.getNumZones(), 1);
  EXPECT_EQ(limitingZones.findZone(1)->zoneOptions, 0);
  EXPECT_EQ(limitingZones.findZone(1)->zonePolygon.getNumPoints(), 4);
  EXPECT_EQ(limitingZones.saveTimeSec, 0.0);
}

}  // namespace
