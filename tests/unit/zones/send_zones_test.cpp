// Radio zone packets byte for byte and the sender's transfer of one zone.
#include <cstring>

#include "Device/device_requests.h"
#include "unit/zones/zones_fixture.h"

namespace {

// The buffer is filled with 0xEE first, so a byte the builder counts but does not write shows up
// in the comparison. The next point index is handed out only when asked for.
Bytes packetOf(const LimitingZone& zone, uint8_t index, uint8_t first, uint8_t* next = nullptr) {
  uint8_t buf[ZONES_RADIO_PACKET_MAX];
  std::memset(buf, 0xEE, sizeof buf);
  uint8_t n = 0;
  const size_t size = zonesBuildRadioPacket(zone, index, first, buf, &n);
  if (next) *next = n;
  return Bytes(buf, buf + size);
}

// Points i = 0..n-1 of the test zones: x = 100 + i, y = -(200 + i) cm, as int16 LE.
void appendPoints(Bytes& b, unsigned from, unsigned n) {
  b.push_back(static_cast<uint8_t>(n));
  for (unsigned i = from; i < from + n; ++i) {
    // The negative y is stored as two's complement: point 0 has -200, which is 0xFF38 and goes out
    // as 38 FF.
    const uint16_t x = static_cast<uint16_t>(100 + i), y = static_cast<uint16_t>(-static_cast<int>(200 + i));
    b.insert(b.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                       static_cast<uint8_t>(y >> 8)});
  }
}

// These must stay the same points as appendPoints writes, since the tests compare packets built
// from one with bytes from the other.
std::vector<PolygonPoint> testPoints(unsigned n) {
  std::vector<PolygonPoint> v;
  for (unsigned i = 0; i < n; ++i) v.push_back({static_cast<int16_t>(100 + i), static_cast<int16_t>(-200 - static_cast<int>(i))});
  return v;
}

class SendZonesTest : public ZonesTest {};

TEST_F(SendZonesTest, ATwentyPointGeofencingZoneGoesOutInThreePackets) {
  LimitingZone* z = addZone(40, 0x62, testPoints(20));
  z->z1_cm = -120;
  z->z2_cm = 340;
  z->defaultSettings.extDistanceMm = -1239;  // -123.9 cm toward zero: -123
  z->defaultSettings.alarmTimeout = 0x0102;

  // The head is zone index, total points and first point. Then come the type and a 12-byte
  // settings block: -120 is 88 FF, 340 is 54 01, -123 is 85 FF, the timeout is 02 01, and the
  // options take the last four bytes.
  Bytes first = {0, 20, 0, ZONE_TYPE_GEOFENCING, 12, 0x88, 0xFF, 0x54, 0x01, 0x85, 0xFF, 0x02, 0x01, 0x62, 0x00, 0, 0};
  appendPoints(first, 0, 8);
  // Later packets leave out the type and settings and go from the 3-byte head straight to the
  // points.
  Bytes second = {0, 20, 8};
  appendPoints(second, 8, 8);
  Bytes third = {0, 20, 16};
  appendPoints(third, 16, 4);

  uint8_t next = 0;
  const Bytes a = packetOf(*z, 0, 0, &next);
  EXPECT_EQ(a, first);
  // The size is 3 head bytes, 2 for type and length, 12 of settings, 1 point count and 8 x 4 for
  // the points. Without the settings part, eight points take 36 bytes and four take 20.
  EXPECT_EQ(a.size(), 50u);
  EXPECT_EQ(next, 8);
  const Bytes b = packetOf(*z, 0, 8, &next);
  EXPECT_EQ(b, second);
  EXPECT_EQ(b.size(), 36u);
  EXPECT_EQ(next, 16);
  const Bytes c = packetOf(*z, 0, 16, &next);
  EXPECT_EQ(c, third);
  EXPECT_EQ(c.size(), 20u);
  // The next index is the first point not yet sent, so reaching the total of 20 marks the end of
  // the zone.
  EXPECT_EQ(next, 20);
}

TEST_F(SendZonesTest, ServiceNoServiceAndUnknownTypeBlocks) {
  LimitingZone* service = addZone(1, ZONE_TYPE_SERVICE, testPoints(1));
  // The submap list ends at the first 255, so two ids are sent and the 7s after it must not
  // appear.
  const uint8_t ids[] = {3, 4, 255, 7, 7, 7, 7, 7};
  std::memcpy(service->extendedSettings.zsubmaps.submaps, ids, 8);
  Bytes s = {2, 1, 0, ZONE_TYPE_SERVICE, 2, 3, 4};
  appendPoints(s, 0, 1);
  EXPECT_EQ(packetOf(*service, 2, 0), s);

  // The type byte carries the type alone; the active option set here does not show up in the
  // packet.
  const LimitingZone* noService = addZone(2, ZONE_OPTION_ACTIVE | ZONE_TYPE_NO_SERVICE, testPoints(2));
  Bytes n = {3, 2, 0, ZONE_TYPE_NO_SERVICE, 0};
  appendPoints(n, 0, 2);
  EXPECT_EQ(packetOf(*noService, 3, 0), n);

  const LimitingZone* unknown = addZone(3, 17, {});
  // An unknown type is sent as it is with a settings length of 0, and the zone has no points, so
  // six bytes remain.
  EXPECT_EQ(packetOf(*unknown, 4, 0), (Bytes{4, 0, 0, 17, 0, 0}));
}

TEST_F(SendZonesTest, AMarginBeyondTheSixteenBitCentimetreRangeIsHeldAtItsEnd) {
  LimitingZone* z = addZone(1, ZONE_TYPE_GEOFENCING, {});
  const struct {
    int32_t mm;
    // 400000 mm would be 40000 cm, beyond the 32767 that fits, so it is held there. 327679 mm is
    // cut to exactly 32767 cm, and -19 mm becomes -1 because the division drops the fraction
    // toward zero.
    int16_t cm;
  } cases[] = {{400000, 32767}, {-400000, -32768}, {327679, 32767}, {-19, -1}, {19, 1}};
  for (const auto& c : cases) {
    z->defaultSettings.extDistanceMm = c.mm;
    const Bytes p = packetOf(*z, 0, 0);
    // The margin follows the 3-byte head, type, length and the two 2-byte heights, which puts it
    // at bytes 9 and 10.
    EXPECT_EQ(static_cast<int16_t>(p[9] | (p[10] << 8)), c.cm) << c.mm;
  }
}

class ZoneTransferTest : public SendZonesTest {
 protected:
  void SetUp() override {
    SendZonesTest::SetUp();
    mobile = addMobile(50);
    zone = addZone(6, ZONE_OPTION_ACTIVE | ZONE_TYPE_NO_DRIVING, testPoints(10));
    setInverse(true);
    // The zone must be in the list before this call, since it queues the zones present at that
    // moment.
    limitingZones.setZonesForSending(sendSingle);
  }
  MobileDevice* mobile = nullptr;
  LimitingZone* zone = nullptr;
};

TEST_F(ZoneTransferTest, ASingleTransferRunsPacketByPacketToTheDeviceAndEnds) {
  deviceAddSendZoneSettingsForNimbet(mobile);
  sendZones2Beacons.reset(nullptr);  // counts restart; the sender takes the queued zone
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 0);
  ASSERT_TRUE(sendZonesRequestForDevice(mobile));
  ASSERT_EQ(packets().size(), 1u);
  EXPECT_EQ(packets()[0].destination, 50);
  EXPECT_EQ(packets()[0].bytes[2], 0);
  sendZones2Beacons.confirmRequest(true);
  ASSERT_TRUE(sendZonesRequestForDevice(mobile));
  // The confirmation moved the transfer on by eight points, so the second packet starts at point 8
  // and carries the last two.
  EXPECT_EQ(packets()[1].bytes, packetOf(*zone, 0, 8));
  sendZones2Beacons.confirmRequest(true);
  // The last confirmation does not clear the device's flag. The next request does, once it finds
  // nothing left to send.
  EXPECT_TRUE(getDeviceRequestFlag(mobile, DEV_RQ_ZONE_SETTINGS));

  EXPECT_FALSE(sendZonesRequestForDevice(mobile));  // all 10 points sent
  EXPECT_EQ(packets().size(), 2u);
  EXPECT_EQ(zone->sendMode, notSend);
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 0);
  EXPECT_FALSE(getDeviceRequestFlag(mobile, DEV_RQ_ZONE_SETTINGS));
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
}

TEST_F(ZoneTransferTest, ASenderResetBeforeTheZonesWereQueuedTakesTheFirstQueuedZone) {
  limitingZones.clearZonesForSending();
  sendZones2Beacons.reset(nullptr);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
  // No reset follows the queueing. The request itself notices that the sender holds no zone and
  // takes the first one from the list.
  limitingZones.setZonesForSending(sendSingle);
  ASSERT_TRUE(sendZonesRequestForDevice(mobile));
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 0);
  EXPECT_EQ(packets().back().bytes, packetOf(*zone, 0, 0));
}

TEST_F(ZoneTransferTest, NothingQueuedClearsTheDevicesZoneRequest) {
  deviceAddSendZoneSettingsForNimbet(mobile);
  limitingZones.clearZonesForSending();
  sendZones2Beacons.reset(nullptr);
  // The request must clear the flag even though no transfer ever started, or the device would keep
  // asking.
  EXPECT_FALSE(sendZonesRequestForDevice(mobile));
  EXPECT_TRUE(packets().empty());
  EXPECT_FALSE(getDeviceRequestFlag(mobile, DEV_RQ_ZONE_SETTINGS));
}

TEST_F(ZoneTransferTest, TenFailuresKeepTheZoneTheEleventhEndsIt) {
  sendZones2Beacons.reset(zone);
  // A failed packet is counted but does not move the point index, so each try repeats the same
  // packet. The zone is given up when the count goes above 10.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(sendZones2Beacons.sendNextRequest(sendSingle));
    sendZones2Beacons.confirmRequest(false);
  }
  EXPECT_EQ(sendZones2Beacons.errorsCount, 10);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 0);
  EXPECT_EQ(sendZones2Beacons.pointIndex, 0);  // the same packet again
  ASSERT_TRUE(sendZones2Beacons.sendNextRequest(sendSingle));
  EXPECT_EQ(packets().back().bytes, packets().front().bytes);
  sendZones2Beacons.confirmRequest(false);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
  EXPECT_EQ(zone->sendMode, notSend);
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 0);
}

TEST_F(ZoneTransferTest, AZoneWithoutPointsEndsAfterItsOnlyPacket) {
  zone->zonePolygon.allocatePoints(0);
  sendZones2Beacons.reset(zone);
  ASSERT_TRUE(sendZones2Beacons.sendNextRequest(sendSingle));
  // A zone with no points still sends one packet, so its type reaches the device. Confirming it
  // ends the zone at once.
  EXPECT_EQ(packets().back().bytes, (Bytes{0, 0, 0, ZONE_TYPE_NO_DRIVING, 0, 0}));
  sendZones2Beacons.confirmRequest(true);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
  EXPECT_EQ(zone->sendMode, notSend);
}

TEST_F(ZoneTransferTest, NoActiveMobileBeaconEndsTheTransferWithoutSending) {
  // A lost beacon does not count as active. The zone then leaves the send list instead of waiting
  // for the beacon to return.
  mobile->activity_mode = amActiveLost;
  sendZones2Beacons.reset(zone);
  EXPECT_EQ(sendZones2Beacons.sendNextPacket(sendSingle), ZoneSendStep::nothingToSend);
  EXPECT_TRUE(packets().empty());
  EXPECT_EQ(zone->sendMode, notSend);
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 0);
}

TEST_F(ZoneTransferTest, BroadcastModeSendsToAllAndARefusedPacketIsNotCountedAsSent) {
  sendZones2Beacons.reset(zone);
  sendZones2Beacons.curBeaconAddress = 50;
  radioAccepts() = false;
  // A refusal by the radio keeps the zone selected, so the same packet can be tried again later.
  EXPECT_EQ(sendZones2Beacons.sendNextPacket(sendBroadcast), ZoneSendStep::refused);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 0);  // the transfer goes on
  radioAccepts() = true;
  ASSERT_TRUE(sendZones2Beacons.sendNextRequest(sendBroadcast));
  // Address 0 stands for all beacons, and it replaces the single address 50 set above.
  EXPECT_EQ(packets().back().destination, 0);
  EXPECT_EQ(sendZones2Beacons.curBeaconAddress, 0);
  EXPECT_EQ(zone->sendMode, sendBroadcast);
}

TEST_F(ZoneTransferTest, SuccessWhileRepliesAreAwaitedChangesNothing) {
  sendZones2Beacons.reset(zone);
  ASSERT_TRUE(sendZones2Beacons.sendNextRequest(sendBroadcast));
  sendZones2Beacons.incBeaconsRepliesWait();
  sendZones2Beacons.incBeaconsRepliesWait();
  // Two replies are still awaited, so this success must not move the transfer on. Once the count
  // is back at 0, the same call takes it from point 0 to 8.
  sendZones2Beacons.confirmRequest(true);
  EXPECT_EQ(sendZones2Beacons.pointIndex, 0);
  sendZones2Beacons.decBeaconsRepliesWait();
  sendZones2Beacons.decBeaconsRepliesWait();
  sendZones2Beacons.decBeaconsRepliesWait();  // never below 0
  EXPECT_EQ(sendZones2Beacons.numBeaconsRepliesWait, 0);
  sendZones2Beacons.confirmRequest(true);
  EXPECT_EQ(sendZones2Beacons.pointIndex, 8);
}

TEST_F(ZoneTransferTest, FinishingOneZoneMovesTheSenderToTheNextQueuedZone) {
  addZone(7, ZONE_TYPE_NO_DRIVING, testPoints(3));
  limitingZones.setZonesForSending(sendBroadcastFirst);
  sendZones2Beacons.reset(nullptr);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 0);
  // Finishing removes the zone from the list and picks the next queued one, which keeps its send
  // mode. With the list empty the sender goes to 255.
  sendZones2Beacons.finishTransmit();
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 1);
  EXPECT_EQ(limitingZones.getZoneByIndex(1)->sendMode, sendBroadcastFirst);
  sendZones2Beacons.finishTransmit();
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
}

TEST_F(ZoneTransferTest, DeletingAZoneClearsTheSendListAndTheSender) {
  addZone(7, ZONE_TYPE_NO_DRIVING, testPoints(3));
  limitingZones.setZonesForSending(sendSingle);
  sendZones2Beacons.reset(limitingZones.getZoneByIndex(1));
  // The send list holds indexes, and deleting zone 0 shifts them. The whole list and the sender
  // are therefore cleared, even though the sender was working on the other zone.
  ASSERT_TRUE(limitingZones.deleteZone(0));
  EXPECT_EQ(limitingZones.getNumZonesForSending(), 0);
  EXPECT_EQ(sendZones2Beacons.zoneIndex, 255);
  // One zone is left, at index 0, so index 1 no longer exists.
  EXPECT_FALSE(limitingZones.deleteZone(1));
  EXPECT_FALSE(limitingZones.deleteZone(255));
}

}  // namespace
