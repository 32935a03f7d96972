// Limiting and geofencing zones: polygons with a height band that the host defines for
// the positioning area. The modem keeps them in the global limitingZones, stores them
// in "zones.bin", lets the host upload and download them packet by packet, tests the
// positions of mobile beacons against them and queues them for the radio. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Math/polygon.h"
#include "Math/vector3.h"

class Device;

// Low 5 bits of zoneOptions.
enum ZoneType : uint8_t {
  ZONE_TYPE_NO_SERVICE = 0,
  ZONE_TYPE_NO_DRIVING = 1,
  ZONE_TYPE_GEOFENCING = 2,
  ZONE_TYPE_SERVICE = 3,
  ZONE_TYPE_HANDOVER = 4,
};
constexpr uint8_t ZONE_TYPE_MASK = 0x1F;
constexpr uint8_t ZONE_OPTION_ACTIVE = 0x20;
constexpr uint8_t ZONE_OPTION_INVERTED = 0x40;

constexpr uint8_t ZONES_MAX = 255;       // the count is 8-bit; index 255 means none
constexpr uint8_t ZONE_SUBMAPS_MAX = 8;  // 255 ends a shorter list
constexpr uint8_t ZONE_NONE = 255;

// Host packets: an upload is 37 bytes (0-36); a download fills 38 (0-37) of the 42
// the host reads.
constexpr size_t ZONES_UPLOAD_PACKET_SIZE = 37;
constexpr size_t ZONES_DOWNLOAD_PACKET_SIZE = 38;
constexpr uint8_t ZONES_HOST_POINTS_PER_PACKET = 4;
constexpr uint8_t ZONES_SETTINGS_PACKET = 255;  // byte 2 of a settings packet

struct ZoneNimbetSetings {
  int32_t extDistanceMm = 1000;  // margin, mm
  uint16_t alarmTimeout = 30;    // alarm delay, 100 ms units
};

struct SubmapsZoneSettings {
  uint8_t submaps[ZONE_SUBMAPS_MAX] = {};
};

enum GeofencingZoneMode : uint32_t { gfzStatic = 0, gfzMobileSimple = 1 };

struct GeofencingZoneMobileSimple {
  uint8_t nimbetAddress = 0;
  uint16_t radius_cm = 0;
  uint8_t reserved = 0;
};

struct GeofencingZoneSettings {
  GeofencingZoneMode mode = gfzStatic;
  struct {
    GeofencingZoneMobileSimple mobSimple;
  } ext;
};

// Service and handover zones use zsubmaps, geofencing zones geofencing. Kept side by
// side rather than overlaid so a zone whose type the host changes never reads one as
// the other.
struct ZoneExtendedSettings {
  SubmapsZoneSettings zsubmaps;
  GeofencingZoneSettings geofencing;
};

enum ZoneSendMode : uint8_t { notSend = 0, sendBroadcastFirst = 1, sendBroadcast = 2, sendSingle = 3 };

class LimitingZone {
 public:
  explicit LimitingZone(uint8_t id_) : id(id_) {}

  ZoneType getZoneType() const { return static_cast<ZoneType>(zoneOptions & ZONE_TYPE_MASK); }
  bool isActive() const { return zoneOptions & ZONE_OPTION_ACTIVE; }
  bool isInverted() const { return zoneOptions & ZONE_OPTION_INVERTED; }
  bool namesSubmaps() const { return getZoneType() == ZONE_TYPE_SERVICE || getZoneType() == ZONE_TYPE_HANDOVER; }
  // Submap ids before the first 255, at most 8.
  uint8_t getZoneSubmapsNum() const;

  uint8_t id;
  uint8_t zoneOptions = 0;
  Polygon zonePolygon;  // vertices in cm; owned, copies are deep
  int16_t z1_cm = -3000;
  int16_t z2_cm = 3000;
  ZoneNimbetSetings defaultSettings;
  ZoneExtendedSettings extendedSettings;
  ZoneSendMode sendMode = notSend;
};

class LimitingZones {
 public:
  LimitingZones() = default;
  LimitingZones(const LimitingZones&) = delete;
  LimitingZones& operator=(const LimitingZones&) = delete;

  uint8_t getNumZones() const { return static_cast<uint8_t>(zones.size()); }
  LimitingZone* findZone(uint8_t id) const;
  // Null (with a console line) when the list already holds 255 zones.
  LimitingZone* findOrAddZone(uint8_t id);
  LimitingZone* getZoneByIndex(uint8_t index) const;
  uint8_t getZoneIndex(const LimitingZone* zone) const;
  // Keeps the first n zones and destroys the others; growing only makes room, the
  // list never holds an empty place. 0 frees everything.
  void allocate(uint8_t n);
  // Both also clear the send list and restart the radio sender and the host download.
  bool deleteZone(uint8_t index);
  void deleteAllZones();

  // Index of the first zone of that type that the position p (mm) triggers, 255 when
  // none. device is the mobile whose position it is (for mobile-simple zones).
  uint8_t zonesLocationGoodIndex(const Vector3int* p, ZoneType type, const Device* device) const;
  // Alarm delay in ms of that zone when it is a geofencing zone, else of the first
  // geofencing zone, else 0.
  uint32_t getGeofencingTimeout(uint8_t zoneIndex) const;

  // Next host download packet into buf (ZONES_DOWNLOAD_PACKET_SIZE bytes, zeroed
  // here); isFirst restarts at zone 0.
  void fillDownloadingPacket(uint8_t* buf, bool isFirst);
  // Applies one host upload packet; false (nothing changed) for a packet shorter than
  // ZONES_UPLOAD_PACKET_SIZE or a new zone beyond the 255th.
  bool processUploadingPacket(const uint8_t* buf, size_t size);

  // ---- radio send list ----
  void setZonesForSending(ZoneSendMode mode);
  void removeZoneForSending(uint8_t index);
  void clearZonesForSending();
  void allocZonesForSending(uint8_t n);  // n places, each 255 (none) until filled
  uint8_t getNumZonesForSending() const { return static_cast<uint8_t>(zonesForSending.size()); }
  uint8_t getZoneForSending(uint8_t pos) const;  // 255 beyond the list
  uint8_t firstZoneForSending() const { return getZoneForSending(0); }

  // Main-loop tick: writes "zones.bin" once the pending save time has passed.
  void service();
  void scheduleSave();

  double saveTimeSec = 0.0;  // pending save, 0 = none
  uint8_t downloadZoneIndex = 0;
  uint8_t downloadPointIndex = ZONES_SETTINGS_PACKET;

 private:
  void forgetPositions();
  void fillSettingsPacket(const LimitingZone& zone, uint8_t* buf);
  void fillPointsPacket(const LimitingZone& zone, uint8_t* buf);
  bool zoneTriggers(const LimitingZone& zone, const Vector3int* p, const Device* device) const;

  std::vector<std::unique_ptr<LimitingZone>> zones;
  std::vector<uint8_t> zonesForSending;
};

extern LimitingZones limitingZones;
