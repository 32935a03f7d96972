#include "soft_functions/cflash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "soft_functions/durable_file.h"
#include "utils/gen_utils.h"

tsaveable_data_cflash saveable_data_cflash;  // all zero at process start
tchecksums_saveable checksums_current;
const uint32_t uart_speeds[CFLASH_UART_SPEEDS_NUM] = {500000, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {

tsaveable_data_cflash& rec() { return saveable_data_cflash; }
uint8_t* image() { return reinterpret_cast<uint8_t*>(&saveable_data_cflash); }

uint16_t crcOf(const void* block, uint16_t size) { return calc_crc16(static_cast<const uint8_t*>(block), size); }

// ---- user defaults --------------------------------------------------------------------
// A user-default field and the live field it restores, both as image offsets.
struct FieldCopy {
  uint16_t from;
  uint16_t to;
  uint8_t size;
};
constexpr uint16_t NO_LIVE_FIELD = 0xFFFF;

#define CFLASH_MODE_DEFAULT(f) \
  { CFLASH_OFS(defaultModes, f), CFLASH_OFS(mode_saveable, f), sizeof(tmode_saveable::f) }
#define CFLASH_ROUTER_DEFAULT(f) \
  { CFLASH_OFS(defaultRouter, f), CFLASH_OFS(router_saveable, f), sizeof(trouter_saveable::f) }

// In mask-bit order.
const FieldCopy modeDefaultFields[] = {
    CFLASH_MODE_DEFAULT(mode_flags),
    CFLASH_MODE_DEFAULT(uart_speed_index),
    CFLASH_MODE_DEFAULT(protocol_flags),
    CFLASH_MODE_DEFAULT(interfacesControlFlags),
    CFLASH_MODE_DEFAULT(nmeaFramesMask),
    CFLASH_MODE_DEFAULT(nmeaNimbet),
    CFLASH_MODE_DEFAULT(telemetryInterval),
    CFLASH_MODE_DEFAULT(userPayloadPacketsNum),
    CFLASH_MODE_DEFAULT(userPayloadPacketsToDeviceNum),
    CFLASH_MODE_DEFAULT(mode_b12),
    CFLASH_MODE_DEFAULT(mode_b9),
};

const FieldCopy routerDefaultFields[] = {
    CFLASH_ROUTER_DEFAULT(temperature_air_minus23),
    CFLASH_ROUTER_DEFAULT(reserved0),
    CFLASH_ROUTER_DEFAULT(latitude_x100ndeg),
    CFLASH_ROUTER_DEFAULT(longitude_x100ndeg),
    CFLASH_ROUTER_DEFAULT(controlWord),
    CFLASH_ROUTER_DEFAULT(updateRateIndex),
    CFLASH_ROUTER_DEFAULT(nimbetsPosWindowSize),
    CFLASH_ROUTER_DEFAULT(nimbetsDistanceFilterSize),
    CFLASH_ROUTER_DEFAULT(minUsSignalQuality),
    CFLASH_ROUTER_DEFAULT(rssi_trust),
    CFLASH_ROUTER_DEFAULT(jitterAndTdmaMode),
    CFLASH_ROUTER_DEFAULT(jitterArea),
    CFLASH_ROUTER_DEFAULT(numNimbetsAnswersPerCycle),
    CFLASH_ROUTER_DEFAULT(m1m2_submap1_id),
    CFLASH_ROUTER_DEFAULT(m1m2_submap2_id),
    CFLASH_ROUTER_DEFAULT(measurement_mode),
    CFLASH_ROUTER_DEFAULT(spot_filtering_samples_and_flags),
    CFLASH_ROUTER_DEFAULT(spot_filtering_max_jump_x10cm),
    {CFLASH_OFS(defaultRouter, no_consolix_restart_timeout), NO_LIVE_FIELD, 1},
    CFLASH_ROUTER_DEFAULT(controlWord2),
    CFLASH_ROUTER_DEFAULT(timingCorrection_ms),
    CFLASH_ROUTER_DEFAULT(distance_param_a),
    CFLASH_ROUTER_DEFAULT(distance_param_b),
    CFLASH_ROUTER_DEFAULT(distance_param_c),
};

#undef CFLASH_MODE_DEFAULT
#undef CFLASH_ROUTER_DEFAULT

uint64_t readLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// A block whose CRC does not check is ignored whole.
template <typename Block, size_t N>
void applyUserDefaults(const Block& block, const FieldCopy (&fields)[N]) {
  if (crcOf(&block, sizeof block) != 0) return;
  uint64_t mask = readLe64(reinterpret_cast<const uint8_t*>(&block) + offsetof(Block, mask));
  for (size_t i = 0; i < N; i++) {
    if (((mask >> i) & 1u) && fields[i].to != NO_LIVE_FIELD)
      std::memcpy(image() + fields[i].to, image() + fields[i].from, fields[i].size);
  }
}

// ---- hard defaults (pad bytes are left as they are) -------------------------------------
void setHardModes(tmode_saveable& m) {
  m.mode_flags = 0;
  m.uart_speed_index = 0;
  m.protocol_flags = 0;
  m.nmeaFramesMask = 14;
  m.interfacesControlFlags = 0;
  m.reserved1 = 0;
  m.reserved2 = 0;
  m.nmeaNimbet = 0;
  m.telemetryInterval = 0;
  m.userPayloadPacketsNum = 0;
  m.userPayloadPacketsToDeviceNum = 0;
  m.mode_b12 = 0;
  m.mode_b9 = 8;
  m.mode_b13 = 0;
  m.mode_b14 = 30;
  m.mode_b15 = 0;
}

void setHardRouter(trouter_saveable& r) {
  r.temperature_air_minus23 = 0;
  r.reserved0 = 5000;
  r.latitude_x100ndeg = 0;
  r.longitude_x100ndeg = 0;
  r.controlWord = 10;
  r.updateRateIndex = 4;
  r.nimbetsPosWindowSize = 0;
  r.nimbetsDistanceFilterSize = 0;
  r.minUsSignalQuality = 0;
  r.rssi_trust = 0;
  r.jitterAndTdmaMode = 32;
  r.jitterArea = 35;
  r.numNimbetsAnswersPerCycle = 10;
  r.m1m2_submap1_id = 255;
  r.m1m2_submap2_id = 255;
  r.measurement_mode = 0;
  r.spot_filtering_samples_and_flags = 3;
  r.spot_filtering_max_jump_x10cm = 10;
  r.controlWord2 = 2;
  r.timingCorrection_ms = 0;
  r.distance_param_a = 0;
  r.distance_param_b = 0;
  r.distance_param_c = 0;
  r.trackQualityRadiusMax = 50;
  r.trackQualityRadiusCoef = 10;
  r.trackQualityColorCoef = 10;
}

constexpr int32_t FLOOR_HEIGHT_MM = 3500;

// ---- file access ----------------------------------------------------------------------------
// Reads at most dsize bytes straight into dest; good only when all of them arrived.
bool cflash_read_data(const char* fileName, uint16_t dsize, uint8_t* dest) {
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return false;
  uint16_t n = 0;
  int c;
  while (n < dsize && (c = std::fgetc(f)) != EOF) dest[n++] = static_cast<uint8_t>(c);
  std::fclose(f);
  return n == dsize;
}

bool cflash_write_data(const char* fileName, uint16_t dsize, const uint8_t* src) {
  if (durable_file_write(fileName, src, dsize)) return true;
  std::puts("Save file error\r");
  return false;
}

bool pwriteAll(int fd, const uint8_t* buf, uint32_t size, uint32_t at) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, buf + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool fileSize(int fd, uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace

// ---- load, save, init -------------------------------------------------------------------------
bool cflash_read_and_check_saveable() {
  tsaveable_data_cflash& s = rec();
  const bool good = cflash_read_data(CFLASH_FILE_NAME, CFLASH_IMAGE_SIZE, image());
  bool repaired = false;

  if (!good || s.signature != CFLASH_SIGNATURE) {
    s.signature = CFLASH_SIGNATURE;
    repaired = true;
  }
  if (!good || s.mode_saveable.signature != CFLASH_MODES_SIGNATURE) {
    cflash_set_default_modes(true);
    repaired = true;
  }
  if (!good || s.router_saveable.signature != CFLASH_ROUTER_SIGNATURE) {
    cflash_set_default_router(true);
    repaired = true;
  }
  // The host's "waiting to apply" flag never outlives a restart.
  s.router_saveable.controlWord2 &= ~1u;
  router_settings_set_control_word(s.router_saveable.controlWord);

  if (!good || s.router_saveable2.signature != CFLASH_ROUTER2_SIGNATURE) {
    cflash_set_default_router2(true);
    repaired = true;
  }
  // Floors and profile are judged by their signatures alone: after an in-process restart
  // with a short file, the valid blocks still in memory are kept.
  if (s.floors_saveable.signature != CFLASH_FLOORS_SIGNATURE) {
    cflash_set_default_floors();
    repaired = true;
  }
  if (s.profileSignature != CFLASH_PROFILE_SIGNATURE) {
    s.profileSignature = CFLASH_PROFILE_SIGNATURE;
    s.systemProfile = 0;
    repaired = true;
  }
  return good && !repaired;
}

void cflash_init() {
  if (!cflash_read_and_check_saveable()) cflash_save_saveable();
  cflash_recalc_current_checksums();
}

bool cflash_save_saveable() {
  std::printf("Save ctrl word: %d \r\n", static_cast<int>(static_cast<int32_t>(rec().router_saveable.controlWord)));
  return cflash_write_data(CFLASH_FILE_NAME, CFLASH_IMAGE_SIZE, image());
}

// ---- defaults ------------------------------------------------------------------------------------
void cflash_set_default_modes(bool isHardDefault) {
  tsaveable_data_cflash& s = rec();
  s.mode_saveable.signature = CFLASH_MODES_SIGNATURE;
  if (isHardDefault) setHardModes(s.mode_saveable);
  applyUserDefaults(s.defaultModes, modeDefaultFields);
  // Only hard defaults move the reference for the modes (the router's always moves).
  if (isHardDefault) s.checksums.modes_checksum = getModesChecksum();
}

void cflash_set_default_router(bool isHardDefault) {
  tsaveable_data_cflash& s = rec();
  s.router_saveable.signature = CFLASH_ROUTER_SIGNATURE;
  if (isHardDefault) setHardRouter(s.router_saveable);
  applyUserDefaults(s.defaultRouter, routerDefaultFields);
  s.checksums.router_checksum = getRouterChecksum();
}

void cflash_set_default_router2(bool /*isHardDefault*/) {
  trouter_saveable2& r = rec().router_saveable2;
  r.signature = CFLASH_ROUTER2_SIGNATURE;
  r.host_map_shift_x = 0;
  r.host_map_shift_y = 0;
  r.host_map_scale = 0.0f;
  r.oscill_skip_count = 1;
  r.freq_group_measure_mode = 0;
}

void cflash_set_default_floors() {
  tsaveable_data_cflash& s = rec();
  tfloors_saveable& fl = s.floors_saveable;
  fl.signature = CFLASH_FLOORS_SIGNATURE;
  fl.flags = 1;
  for (int i = 0; i < CFLASH_FLOORS_NUM; i++) {
    fl.floors[i].baseLevel_mm = i * FLOOR_HEIGHT_MM;
    fl.floors[i].height_mm = FLOOR_HEIGHT_MM;
    fl.floors[i].flags = 1;
  }
  const DefaultFloors& d = s.defaultFloors;
  if (crcOf(&d, sizeof d) == 0) {
    fl.flags = d.flags;
    for (int i = 0; i < CFLASH_FLOORS_NUM; i++) {
      fl.floors[i].baseLevel_mm = d.floors[i].baseLevel_mm;
      fl.floors[i].height_mm = d.floors[i].height_mm;
      fl.floors[i].flags = d.floors[i].flags;
    }
  }
  s.checksums.floors_checksum = getFloorsChecksum();
}

bool cflash_set_defaults() {
  const tsaveable_data_cflash before = rec();
  cflash_set_default_modes(true);
  cflash_set_default_router(true);
  cflash_set_default_router2(true);
  cflash_set_default_floors();
  if (cflash_save_saveable()) return true;
  rec() = before;
  return false;
}

namespace {

uint8_t* defaultsPart(uint8_t dataId) {
  tsaveable_data_cflash& s = rec();
  switch (dataId) {
    case CFLASH_DEFAULTS_MODES: return reinterpret_cast<uint8_t*>(&s.defaultModes);
    case CFLASH_DEFAULTS_ROUTER: return reinterpret_cast<uint8_t*>(&s.defaultRouter);
    case CFLASH_DEFAULTS_FLOORS: return reinterpret_cast<uint8_t*>(&s.defaultFloors);
    default: return nullptr;
  }
}

}  // namespace

uint16_t cflash_defaults_part_size(uint8_t dataId) {
  switch (dataId) {
    case CFLASH_DEFAULTS_MODES: return sizeof(DefaultModes);
    case CFLASH_DEFAULTS_ROUTER: return sizeof(DefaultRouter);
    case CFLASH_DEFAULTS_FLOORS: return sizeof(DefaultFloors);
    default: return 0;
  }
}

bool updateDefaultsPart(uint8_t dataId, const uint8_t* src) {
  uint8_t* part = defaultsPart(dataId);
  const uint16_t size = cflash_defaults_part_size(dataId);
  if (!part) return false;
  std::memcpy(part, src, size);
  const uint16_t crc = crcOf(part, static_cast<uint16_t>(size - 2));
  part[size - 2] = static_cast<uint8_t>(crc & 0xFF);
  part[size - 1] = static_cast<uint8_t>(crc >> 8);
  return true;
}

// ---- checksums ---------------------------------------------------------------------------------------
uint16_t getModesChecksum() { return crcOf(&rec().mode_saveable, sizeof(tmode_saveable)); }
uint16_t getRouterChecksum() { return crcOf(&rec().router_saveable, sizeof(trouter_saveable)); }
uint16_t getFloorsChecksum() { return crcOf(&rec().floors_saveable, sizeof(tfloors_saveable)); }

void cflash_recalc_current_checksums() {
  checksums_current.radio_checksum = 0;
  checksums_current.modes_checksum = getModesChecksum();
  checksums_current.router_checksum = getRouterChecksum();
  checksums_current.floors_checksum = getFloorsChecksum();
}

bool cflash_checksums_default() {
  const tchecksums_saveable& stored = rec().checksums;
  return checksums_current.modes_checksum == stored.modes_checksum &&
         checksums_current.router_checksum == stored.router_checksum &&
         checksums_current.floors_checksum == stored.floors_checksum;
}

// ---- raw host access -------------------------------------------------------------------------------------
bool cflash_read_data_dump(uint32_t adr, uint16_t dsize, uint8_t* dest) {
  int fd = ::open(CFLASH_FILE_NAME, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t size = 0;
  bool ok = fileSize(fd, size);
  if (ok) {
    std::memset(dest, 0xFF, dsize);
    if (adr < size) {
      uint64_t avail = size - adr < dsize ? size - adr : dsize;
      ok = ::pread(fd, dest, static_cast<size_t>(avail), static_cast<off_t>(adr)) >= 0;
    }
  }
  ::close(fd);
  return ok;
}

// Positioned, so that a retried or out-of-order chunk of an upload can neither be
// duplicated nor land at the wrong place.
bool cflash_write_data_dump(uint32_t adr, uint32_t dsize, const uint8_t* buf) {
  if (adr > CFLASH_IMAGE_SIZE || dsize > CFLASH_IMAGE_SIZE - adr) return false;
  const int flags = O_WRONLY | O_CLOEXEC | (adr == 0 ? O_CREAT | O_TRUNC : 0);
  int fd = ::open(CFLASH_FILE_NAME, flags, 0644);
  if (fd < 0) return false;
  uint64_t size = 0;
  bool ok = fileSize(fd, size) && adr <= size && pwriteAll(fd, buf, dsize, adr);
  if (::close(fd) != 0) ok = false;
  return ok;
}
