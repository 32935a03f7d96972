// Host zone uploads against any bytes. The input is a run of packets, each one length
// byte (0-40) and then that many bytes. A packet shorter than 37 bytes is refused and
// changes nothing; an accepted one leaves its zone with the count and options it named
// and never an empty list; a full download afterwards stays within its 38 bytes, ends,
// and reports the list as it is; the list always survives a trip through "zones.bin".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "map/limiting_zones.h"
#include "soft_functions/zones_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void applyPacket(const uint8_t* p, size_t n) {
  std::vector<uint8_t> packet(p, p + n);  // exactly n bytes, so any read beyond is caught
  const std::vector<uint8_t> before = zonesFileEncode(limitingZones);
  const bool accepted = limitingZones.processUploadingPacket(packet.data(), packet.size());
  if (n < ZONES_UPLOAD_PACKET_SIZE) {
    require(!accepted);
    require(zonesFileEncode(limitingZones) == before);
    return;
  }
  if (!accepted) {  // only a new zone beyond the 255th
    require(limitingZones.getNumZones() == ZONES_MAX && zonesFileEncode(limitingZones) == before);
    return;
  }
  const LimitingZone* zone = limitingZones.findZone(packet[0]);
  require(zone && zone->zonePolygon.getNumPoints() == packet[1] && zone->zoneOptions == packet[3]);
}

void downloadAll() {
  uint8_t buf[ZONES_DOWNLOAD_PACKET_SIZE + 4];
  unsigned settingsPackets = 0;
  for (unsigned i = 0; i < 20000; ++i) {
    std::memset(buf, 0xA5, sizeof buf);
    limitingZones.fillDownloadingPacket(buf, i == 0);
    for (size_t k = ZONES_DOWNLOAD_PACKET_SIZE; k < sizeof buf; ++k) require(buf[k] == 0xA5);
    require(buf[4] == limitingZones.getNumZones());
    if (buf[2] == ZONES_SETTINGS_PACKET && buf[37] == 0) ++settingsPackets;
    if (buf[37] == 1) {
      require(settingsPackets == limitingZones.getNumZones());
      return;
    }
  }
  require(false);  // the download never ended
}

void survivesTheFile() {
  const std::vector<uint8_t> image = zonesFileEncode(limitingZones);
  const ZonesFileDecoded d = zonesFileDecode(image.data(), image.size());
  require(d.result == ZonesFileResult::ok && d.zones.size() == limitingZones.getNumZones());
  for (size_t i = 0; i < d.zones.size(); ++i) {
    const LimitingZone& a = d.zones[i];
    const LimitingZone& b = *limitingZones.getZoneByIndex(static_cast<uint8_t>(i));
    require(a.id == b.id && a.zoneOptions == b.zoneOptions && a.z1_cm == b.z1_cm && a.z2_cm == b.z2_cm);
    require(a.zonePolygon.getNumPoints() == b.zonePolygon.getNumPoints());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  limitingZones.deleteAllZones();
  size_t at = 0;
  while (at < size) {
    const size_t n = data[at] % 41;
    ++at;
    const size_t take = n < size - at ? n : size - at;
    applyPacket(data + at, take);
    at += take;
  }
  downloadAll();
  survivesTheFile();
  Vector3int p(static_cast<int32_t>(size) * 37, -static_cast<int32_t>(size) * 11, 0);
  const uint8_t hit = limitingZones.zonesLocationGoodIndex(&p, ZONE_TYPE_GEOFENCING, nullptr);
  require(hit == ZONE_NONE || hit < limitingZones.getNumZones());
  return 0;
}
