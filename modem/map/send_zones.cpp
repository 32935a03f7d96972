/*
 * Splits a limiting zone into radio packets and steps a single transfer through them.
 * sendNextPacket builds the packet at pointIndex and hands it to the radio, and confirmRequest
 * then moves pointIndex on to pointIndexNext. Until that confirmation, another send repeats the
 * same packet. finishTransmit takes the zone off the sending queue and restarts the state on the
 * next queued zone. All of this state sits in one global object, so a request for one device
 * redirects the transfer in progress.
 */
#include "map/send_zones.h"

#include <algorithm>
#include <limits>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "protocols/mb_master.h"
#include "router/router.h"
#include "utils/le_bytes.h"

SendZones2Beacons sendZones2Beacons;

namespace {

constexpr uint8_t kGeofencingBlockSize = 12;

// Clamps instead of wrapping: 400000 mm is 40000 cm and is sent as 32767.
int16_t marginCm(int32_t mm) {
  const int32_t cm = mm / 10;
  return static_cast<int16_t>(std::clamp<int32_t>(cm, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Bytes 4 onward of the first packet; returns the offset after the block.
size_t putTypeBlock(const LimitingZone& zone, uint8_t* buf) {
  uint8_t* p = buf + 4;
  if (zone.getZoneType() == ZONE_TYPE_GEOFENCING) {
    // The length byte counts the six 16-bit fields after it, so the block ends at offset 5 + 12 =
    // 17.
    p[0] = kGeofencingBlockSize;
    le_put16(p + 1, static_cast<uint16_t>(zone.z1_cm));
    le_put16(p + 3, static_cast<uint16_t>(zone.z2_cm));
    le_put16(p + 5, static_cast<uint16_t>(marginCm(zone.defaultSettings.extDistanceMm)));
    le_put16(p + 7, zone.defaultSettings.alarmTimeout);
    le_put16(p + 9, zone.zoneOptions);
    le_put16(p + 11, 0);
    return 5 + kGeofencingBlockSize;
  }
  if (zone.namesSubmaps()) {
    const uint8_t n = zone.getZoneSubmapsNum();
    p[0] = n;
    std::copy(zone.extendedSettings.zsubmaps.submaps, zone.extendedSettings.zsubmaps.submaps + n, p + 1);
    return 5 + n;
  }
  p[0] = 0;  // no-service, no-driving and unknown types carry no settings
  return 5;
}

}  // namespace

// The largest packet fills the buffer exactly: 17 bytes up to the end of a geofencing block, one
// count byte and 8 points of 4 bytes make 50. Adding a field or a point needs a larger
// ZONES_RADIO_PACKET_MAX.
size_t zonesBuildRadioPacket(const LimitingZone& zone, uint8_t zoneIndex, uint8_t pointIndex, uint8_t* buf,
                             uint8_t* pointIndexNext) {
  const uint8_t count = zone.zonePolygon.getNumPoints();
  buf[0] = zoneIndex;
  buf[1] = count;
  buf[2] = pointIndex;
  size_t at = 3;
  if (pointIndex == 0) {
    buf[3] = zone.getZoneType();
    at = putTypeBlock(zone, buf);
  }
  // The comparison keeps count - pointIndex from going negative. A zone of 11 points goes out as 8
  // and then 3, with next indexes 8 and 11.
  const unsigned n = pointIndex < count ? std::min<unsigned>(ZONES_RADIO_POINTS_PER_PACKET, count - pointIndex) : 0;
  buf[at++] = static_cast<uint8_t>(n);
  for (unsigned i = 0; i < n; ++i) {
    const PolygonPoint& pt = zone.zonePolygon.getPoints()[pointIndex + i];
    le_put16(buf + at, static_cast<uint16_t>(pt.xCm));
    le_put16(buf + at + 2, static_cast<uint16_t>(pt.yCm));
    at += 4;
  }
  if (pointIndexNext) *pointIndexNext = static_cast<uint8_t>(pointIndex + n);
  return at;
}

void SendZones2Beacons::setRadioSender(ZoneRadioSender sender) { radioSender = sender; }

void SendZones2Beacons::reset(const LimitingZone* zone) {
  zoneIndex = zone ? limitingZones.getZoneIndex(zone) : limitingZones.firstZoneForSending();
  curBeaconAddress = 0;
  pointIndex = 0;
  pointIndexNext = 0;
  errorsCount = 0;
  numBeaconsRepliesWait = 0;
}

// A sender left without a zone (reset before the zones were queued) takes the first
// zone queued now.
LimitingZone* SendZones2Beacons::currentZone() {
  if (!limitingZones.getZoneByIndex(zoneIndex)) zoneIndex = limitingZones.firstZoneForSending();
  return limitingZones.getZoneByIndex(zoneIndex);
}

ZoneSendStep SendZones2Beacons::sendNextPacket(ZoneSendMode mode) {
  LimitingZone* zone = currentZone();
  if (!zone) {
    finishTransmit();
    return ZoneSendStep::nothingToSend;
  }
  zone->sendMode = mode;
  // Index 0 is excluded so that a zone without points still sends its first packet, which carries
  // its type and settings.
  const bool allSent = pointIndex != 0 && pointIndex >= zone->zonePolygon.getNumPoints();
  if (allSent || router.getActiveNimbetsCount() == 0) {
    zone->sendMode = notSend;
    finishTransmit();
    return ZoneSendStep::nothingToSend;
  }
  uint8_t buf[ZONES_RADIO_PACKET_MAX];
  const size_t size = zonesBuildRadioPacket(*zone, zoneIndex, pointIndex, buf, &pointIndexNext);
  if (mode == sendBroadcast) curBeaconAddress = 0;
  const ZoneRadioSender send = radioSender ? radioSender : mb_master_send_write_global_zones_cmd_buf;
  return send(curBeaconAddress, buf, static_cast<uint8_t>(size)) ? ZoneSendStep::sent : ZoneSendStep::refused;
}

void SendZones2Beacons::confirmRequest(bool success) {
  // Failures add up over the whole zone, as a success does not reset the count. The eleventh ends
  // the transfer.
  if (!success) {
    if (++errorsCount > ZONES_RADIO_MAX_ERRORS) finishTransmit();
    return;
  }
  // While replies are still awaited the index stays, so the next send repeats this packet.
  if (numBeaconsRepliesWait > 0) return;
  // A next index of 0 means the zone had no points, so its one packet was the whole transfer.
  if (pointIndexNext == 0) {
    finishTransmit();
    return;
  }
  pointIndex = pointIndexNext;
}

void SendZones2Beacons::finishTransmit() {
  // The device's request must be cleared first, since reset sets the address to 0.
  if (curBeaconAddress != 0) deviceClearSendZoneSettingsForNimbet(router.findDevice(curBeaconAddress));
  if (LimitingZone* zone = limitingZones.getZoneByIndex(zoneIndex)) {
    zone->sendMode = notSend;
    // Must precede the reset, which picks the first zone still queued and would otherwise start
    // this one again.
    limitingZones.removeZoneForSending(zoneIndex);
  }
  reset(nullptr);
}

void SendZones2Beacons::incBeaconsRepliesWait() {
  if (numBeaconsRepliesWait < 255) ++numBeaconsRepliesWait;
}

void SendZones2Beacons::decBeaconsRepliesWait() {
  if (numBeaconsRepliesWait > 0) --numBeaconsRepliesWait;
}

bool sendZonesRequestForDevice(Device* dev) {
  if (!dev) return false;
  sendZones2Beacons.curBeaconAddress = dev->address;
  // With nothing left the transfer finishes, which clears this device's request.
  return sendZones2Beacons.sendNextRequest(sendSingle);
}
