// "map.bin": the submaps and devices of the map between runs, as a pure codec (bytes <->
// records). Every field is packed byte by byte, little-endian; nothing here touches the
// router or the file system.
//
// Layout: a 12-byte header {u32 signature, u32 map checksum, u8 stationary beacons for
// tracking, u8 device count, u8 submap count, reserved}, the submap records (108 bytes),
// the device records (36 bytes; one of a mobile may be followed by its no-service
// block: u8 word count, then the words), then a 20-byte tail {u32 signature, u32 map
// flags, 8 reserved bytes, u32 whose low byte is the modem's ulto-map id}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Math/polygon.h"
#include "Math/vector3.h"

constexpr const char* MAP_FILE_NAME = "map.bin";
constexpr uint32_t MAP_FILE_SIGNATURE = 0x7A921A4D;
constexpr uint32_t MAP_FILE_SUBMAP_SIGNATURE = 0x50617288;
constexpr uint32_t MAP_FILE_DEVICE_SIGNATURE = 0x1A2B3C4F;
constexpr uint32_t MAP_FILE_TAIL_SIGNATURE = 0x9A742D01;
constexpr size_t MAP_FILE_HEADER_SIZE = 12;
constexpr size_t MAP_FILE_SUBMAP_SIZE = 108;
constexpr size_t MAP_FILE_DEVICE_SIZE = 36;
constexpr size_t MAP_FILE_TAIL_SIZE = 20;
constexpr uint8_t MAP_FILE_POLYGON_POINTS = 8;
constexpr uint8_t MAP_FILE_SUBMAP_MEMBERS = 4;
constexpr uint8_t MAP_FILE_NO_SERVICE_WORDS = 7;

// Device record flags.
constexpr uint8_t MAP_FILE_DEV_TELEMETRY_MASK = 0x0F;  // low nibble of timeResetAnswerFlags
constexpr uint8_t MAP_FILE_DEV_NO_SERVICE = 0x20;      // a no-service block follows
constexpr uint8_t MAP_FILE_DEV_MANUALLY_LOCATED = 0x40;
constexpr uint8_t MAP_FILE_DEV_POS_FIXED = 0x80;

struct MapFileMember {
  uint8_t address = 0;  // 0: empty slot
  int16_t heightCm = 0;  // plane-local z
};

struct MapFileSubmap {
  uint8_t id = 0;
  uint8_t controlWord = 0;
  uint16_t angle_cdeg = 0;
  Vector3int basePoint;
  uint8_t firstBeacons[4] = {0, 0, 0, 0};
  uint8_t maxDeviceDistance = 0;
  uint8_t numPoints = 0;  // at most MAP_FILE_POLYGON_POINTS once decoded
  PolygonPoint points[MAP_FILE_POLYGON_POINTS] = {};
  int16_t topHeightCm = 0;
  int16_t bottomHeightCm = 0;
  float quat[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  int32_t defaultNimbetsHeightMm = 0;
  uint8_t helperBeaconAddress = 0;
  uint8_t maxHelperDistanceDeviation_cm = 0;
  uint8_t controlWord2 = 0;
  uint8_t measureTemperatureIntervalMin = 0;
  uint8_t useTemperatureSubmap = 0;
  uint8_t calibratingBeaconsIndex = 0;
  MapFileMember members[MAP_FILE_SUBMAP_MEMBERS];
};

struct MapFileDevice {
  uint8_t fileIndex = 0;  // position among the device records (0: the modem's own)
  uint8_t adr = 0;
  uint8_t version[6] = {};  // major, minor, minor2, device_type, options, usecase
  Vector3int pos;
  int32_t defaultHeightMm = 0;
  uint32_t activityMode = 0;
  uint8_t flags = 0;
  uint32_t owlReplySlot = 0;
  // The no-service block: written exactly when hasNoService (which sets flags bit 5).
  bool hasNoService = false;
  uint8_t noServiceWords = 0;
  uint32_t noService[MAP_FILE_NO_SERVICE_WORDS] = {};
};

struct MapFileTail {
  uint32_t mapFlags = 0;
  uint8_t ultoMapId = 255;
};

struct MapFileContent {
  uint32_t mapChecksum = 0;
  uint8_t stationaryBeacons4TrackingCount = 0;
  std::vector<MapFileSubmap> submaps;
  std::vector<MapFileDevice> devices;
  MapFileTail tail;
};

enum class MapFileResult : uint8_t {
  ok,
  empty,      // no bytes at all: first start or after an erase
  badHeader,  // short header or another signature
  truncated,  // the file ends inside a submap record, a device record or a no-service block
};

struct MapFileDecoded {
  MapFileResult result = MapFileResult::empty;
  uint8_t headerDevices = 0;  // the counts the header announces
  uint8_t headerSubmaps = 0;
  bool hasTail = false;       // a complete tail with its signature
  // Only the sound records: those with another signature, a submap id 255 or already
  // seen, a device address 0 or 255 are left out.
  MapFileContent content;
};

// At most 255 submaps and 255 devices are written (the header counts what was written).
std::vector<uint8_t> mapFileEncode(const MapFileContent& content);
MapFileDecoded mapFileDecode(const uint8_t* data, size_t size);

// Angle in degrees <-> the stored hundredths of a degree, 0 to 35999.
uint16_t mapFileAngleToCdeg(float angleDeg);

// The largest file the format describes (255 submaps, 255 devices each with a full
// no-service block): the loader never reads more.
constexpr size_t MAP_FILE_MAX_SIZE = MAP_FILE_HEADER_SIZE + 255u * MAP_FILE_SUBMAP_SIZE +
                                     255u * (MAP_FILE_DEVICE_SIZE + 1u + 4u * MAP_FILE_NO_SERVICE_WORDS) +
                                     MAP_FILE_TAIL_SIZE;
