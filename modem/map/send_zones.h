// Transfer of one zone by radio to the mobile beacons, packet by packet: built here,
// sent by the device radio protocol's zone write, scheduled by the device requests and
// the inverse-system reply scheduler. One transfer at a time (global sendZones2Beacons).
#pragma once

#include <cstddef>
#include <cstdint>

#include "map/limiting_zones.h"

class Device;

constexpr uint8_t ZONES_RADIO_POINTS_PER_PACKET = 8;
constexpr size_t ZONES_RADIO_PACKET_MAX = 50;
constexpr uint8_t ZONES_RADIO_MAX_ERRORS = 10;  // one more failed packet ends the zone

// Radio zone packet of zone (at zoneIndex in the list) from point pointIndex into buf
// (ZONES_RADIO_PACKET_MAX bytes): the type block when pointIndex is 0, then up to 8
// points. Returns the packet size; *pointIndexNext = the index after the last point.
size_t zonesBuildRadioPacket(const LimitingZone& zone, uint8_t zoneIndex, uint8_t pointIndex, uint8_t* buf,
                             uint8_t* pointIndexNext);

// Hands a zone packet to the radio: true when it went out.
using ZoneRadioSender = bool (*)(uint8_t destination, const uint8_t* bytes, uint8_t size);

enum class ZoneSendStep : uint8_t { nothingToSend, sent, refused };

class SendZones2Beacons {
 public:
  // Starts a transfer of zone; null takes the first zone still queued for sending.
  void reset(const LimitingZone* zone);
  // Next packet of the transfer; false when there was nothing to send (the transfer is
  // then finished) or the radio refused the packet.
  bool sendNextRequest(ZoneSendMode mode) { return sendNextPacket(mode) == ZoneSendStep::sent; }
  ZoneSendStep sendNextPacket(ZoneSendMode mode);
  void confirmRequest(bool success);
  void finishTransmit();
  void incBeaconsRepliesWait();
  void decBeaconsRepliesWait();

  // The radio the packets go to (null: the device radio protocol's zone write).
  void setRadioSender(ZoneRadioSender sender);

  uint8_t curBeaconAddress = 0;  // destination, 0 = broadcast
  uint8_t zoneIndex = ZONE_NONE;
  uint8_t pointIndex = 0;
  uint8_t pointIndexNext = 0;
  uint8_t errorsCount = 0;
  uint8_t numBeaconsRepliesWait = 0;

 private:
  LimitingZone* currentZone();
  ZoneRadioSender radioSender = nullptr;
};

extern SendZones2Beacons sendZones2Beacons;

// The zone step of a mobile beacon's zone-settings request: the sender is aimed at the
// device and sends its next packet there; when there is nothing left to send the
// device's zone request is cleared. True when a packet went out.
bool sendZonesRequestForDevice(Device* dev);
