// The zone list: lookups, the 255-zone limit, resizing, ownership and the send list.
#include <string>

#include "unit/zones/zones_fixture.h"

namespace {

class LimitingZonesTest : public ZonesTest {};

TEST_F(LimitingZonesTest, ANewZoneHasItsDefaultsAndIsFoundByIdAndIndex) {
  LimitingZone* z = limitingZones.findOrAddZone(17);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->zoneOptions, 0);
  EXPECT_EQ(z->z1_cm, -3000);
  EXPECT_EQ(z->z2_cm, 3000);
  EXPECT_EQ(z->defaultSettings.extDistanceMm, 1000);
  EXPECT_EQ(z->defaultSettings.alarmTimeout, 30);
  EXPECT_EQ(z->zonePolygon.getNumPoints(), 0);
  EXPECT_EQ(z->sendMode, notSend);
  // Asking again for an existing id must give back the same object, not a second zone.
  EXPECT_EQ(limitingZones.findOrAddZone(17), z);
  EXPECT_EQ(limitingZones.findZone(17), z);
  EXPECT_EQ(limitingZones.findZone(18), nullptr);
  EXPECT_EQ(limitingZones.getZoneIndex(z), 0);
  // The index is looked up by the object's address, so a zone outside the list gives 255 even
  // though its id matches.
  const LimitingZone stranger(17);
  EXPECT_EQ(limitingZones.getZoneIndex(&stranger), 255);
  EXPECT_EQ(limitingZones.getZoneByIndex(1), nullptr);
}

TEST_F(LimitingZonesTest, The256thIdIsRefusedWithAConsoleLine) {
  // Ids 0 to 254 take all 255 places. Index 255 stays free to mean that no zone was found.
  for (unsigned id = 0; id < 255; ++id) ASSERT_NE(limitingZones.findOrAddZone(static_cast<uint8_t>(id)), nullptr);
  EXPECT_EQ(limitingZones.getNumZones(), 255);
  EXPECT_EQ(limitingZones.getZoneByIndex(254)->id, 254);
  EXPECT_EQ(limitingZones.getZoneByIndex(255), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(limitingZones.findOrAddZone(255), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Zones list full (255), zone 255 not added\r\n");
  EXPECT_EQ(limitingZones.getNumZones(), 255);
  EXPECT_NE(limitingZones.findOrAddZone(100), nullptr);  // an existing id is still found
}

TEST_F(LimitingZonesTest, AllocateKeepsTheFirstZonesAndNeverMakesEmptyPlaces) {
  for (uint8_t id : {5, 6, 7}) limitingZones.findOrAddZone(id);
  // Asking for more places than there are zones leaves the list as it is; it is not padded with
  // blank zones.
  limitingZones.allocate(10);
  EXPECT_EQ(limitingZones.getNumZones(), 3);
  // Shrinking cuts from the end, so ids 5 and 6 stay and 7 is gone.
  limitingZones.allocate(2);
  ASSERT_EQ(limitingZones.getNumZones(), 2);
  EXPECT_EQ(limitingZones.getZoneByIndex(1)->id, 6);
  EXPECT_EQ(limitingZones.findZone(7), nullptr);
  limitingZones.allocate(0);
  EXPECT_EQ(limitingZones.getNumZones(), 0);
}

TEST_F(LimitingZonesTest, ZoneCopiesOwnTheirOutline) {
  LimitingZone* z = addZone(1, 0, square10m());
  LimitingZone copy = *z;
  // Changing the copy must not reach the original: each zone has a point array of its own.
  copy.zonePolygon.setPoint(0, 55, 66);
  EXPECT_EQ(z->zonePolygon.getPoints()[0].xCm, 0);
  EXPECT_NE(copy.zonePolygon.getPoints(), z->zonePolygon.getPoints());
}

TEST_F(LimitingZonesTest, SubmapCountStopsAtTheFirst255) {
  LimitingZone* z = addZone(1, ZONE_TYPE_SERVICE, {});
  // Entries after the first 255 do not count, even when they look valid: 9, 255, 2 and so on gives
  // 1. A list with no 255 uses all eight places.
  struct Case {
    uint8_t ids[8];
    uint8_t n;
  } cases[] = {
      {{255, 1, 2, 3, 4, 5, 6, 7}, 0},
      {{9, 255, 2, 3, 4, 5, 6, 7}, 1},
      {{1, 2, 3, 4, 5, 6, 7, 255}, 7},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8},
  };
  for (const auto& c : cases) {
    std::copy(c.ids, c.ids + 8, z->extendedSettings.zsubmaps.submaps);
    EXPECT_EQ(z->getZoneSubmapsNum(), c.n);
  }
}

TEST_F(LimitingZonesTest, TheSendListTakesEveryZoneInOrderAndLosesThemOneByOne) {
  for (uint8_t id : {5, 6, 7}) limitingZones.findOrAddZone(id);
  limitingZones.setZonesForSending(sendBroadcastFirst);
  ASSERT_EQ(limitingZones.getNumZonesForSending(), 3);
  for (uint8_t i = 0; i < 3; ++i) {
    // The send list holds zone indexes, not ids: zones 5, 6 and 7 are queued as 0, 1 and 2.
    EXPECT_EQ(limitingZones.getZoneForSending(i), i);
    EXPECT_EQ(limitingZones.getZoneByIndex(i)->sendMode, sendBroadcastFirst);
  }
  // Taking out 1 closes the gap, so the list reads 0, 2. The 9 is not in it and changes nothing.
  limitingZones.removeZoneForSending(1);
  limitingZones.removeZoneForSending(9);
  ASSERT_EQ(limitingZones.getNumZonesForSending(), 2);
  EXPECT_EQ(limitingZones.getZoneForSending(1), 2);
  EXPECT_EQ(limitingZones.getZoneForSending(2), 255);
  // Allocating only makes places. The count is 4, yet the first entry reads 255 until a zone is
  // put there.
  limitingZones.allocZonesForSending(4);
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 4);
  EXPECT_EQ(limitingZones.firstZoneForSending(), 255);
  limitingZones.clearZonesForSending();
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 0);
}

TEST_F(LimitingZonesTest, DeletingRestartsTheHostDownload) {
  for (uint8_t id : {5, 6}) addZone(id, 0, square10m());
  uint8_t buf[ZONES_DOWNLOAD_PACKET_SIZE];
  limitingZones.fillDownloadingPacket(buf, true);
  limitingZones.fillDownloadingPacket(buf, false);
  EXPECT_EQ(limitingZones.downloadZoneIndex, 1);
  // Deleting shifts the later zones down, so a download position held from before would point at
  // the wrong zone. It goes back to index 0 and point 255, the start of a zone.
  ASSERT_TRUE(limitingZones.deleteZone(0));
  EXPECT_EQ(limitingZones.downloadZoneIndex, 0);
  EXPECT_EQ(limitingZones.downloadPointIndex, 255);
  limitingZones.fillDownloadingPacket(buf, false);
  EXPECT_EQ(buf[1], 4);
  EXPECT_EQ(buf[2], 255);
  EXPECT_EQ(buf[4], 1);
}

}  // namespace
