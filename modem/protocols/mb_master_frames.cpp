#include "protocols/mb_master_frames.h"

#include <algorithm>
#include <cstring>

#include "protocols/radio_guards.h"

namespace {

constexpr uint8_t kWriteHead = 7;  // destination, function, code (2), reserved (2), size

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Zeroes the frame and sets its head; the length is the index of the last field plus
// one, so frames that carry the trailing byte pass lastField + 1.
void start(MbMasterFrame* f, uint8_t destination, uint8_t function, uint8_t addressing) {
  std::memset(f->bytes, 0, sizeof f->bytes);
  f->bytes[0] = destination;
  f->bytes[1] = function;
  f->addressing = destination == 0 ? 1 : addressing;  // address 0 reaches every device
  f->waking = false;
  f->length = 0;
}

bool copyOut(uint8_t* to, const uint8_t* from, size_t n) {
  if (n == 0) return true;
  if (!from) return false;
  std::memcpy(to, from, n);
  return true;
}

// A frame whose fields are the function byte followed by n given bytes (exact length).
bool exactFrame(MbMasterFrame* f, uint8_t destination, uint8_t function, const uint8_t* bytes, uint8_t n) {
  if (n > MB_FRAME_SIZE - 2 || (n && !bytes)) return false;
  start(f, destination, function, 0);
  copyOut(f->bytes + 2, bytes, n);
  f->length = static_cast<uint8_t>(n + 1);
  return true;
}

}  // namespace

// ---- register reads and writes ---------------------------------------------------------

bool mb_master_build_read(MbMasterFrame* f, uint8_t address, uint16_t code, uint8_t p1, uint8_t p2,
                          uint8_t addressing) {
  start(f, address, MBF_READ, addressing);
  put16(f->bytes + 2, code);
  f->bytes[4] = p1;
  f->bytes[5] = p2;
  f->length = 6;
  return true;
}

bool mb_master_build_params_read(MbMasterFrame* f, uint8_t address, uint16_t code, bool extended) {
  return mb_master_build_read(f, address, code, 0, extended ? 1 : 0);
}

bool mb_master_build_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                           uint8_t addressing, uint8_t reserved0, uint8_t reserved1) {
  if (size > MB_WRITE_DATA_MAX || (size && !data)) return false;
  start(f, address, MBF_WRITE, addressing);
  put16(f->bytes + 2, code);
  f->bytes[4] = reserved0;
  f->bytes[5] = reserved1;
  f->bytes[6] = size;
  copyOut(f->bytes + kWriteHead, data, size);
  f->length = static_cast<uint8_t>(size + kWriteHead);
  return true;
}

bool mb_master_build_padded_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data,
                                  uint8_t buffered, uint8_t written) {
  if (buffered > written || written > MB_WRITE_DATA_MAX || (buffered && !data)) return false;
  uint8_t page[MB_FRAME_SIZE] = {};
  copyOut(page, data, buffered);
  return mb_master_build_write(f, address, code, page, written);
}

bool mb_master_build_params_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data,
                                  uint8_t sizeAndFlag) {
  const uint8_t size = sizeAndFlag & 0x7F;
  const uint8_t limit = code == MBR_US_PARAMS ? MB_US_PARAMS_MAX : MB_CONTROL_PARAMS_MAX;
  if (size > limit) return false;
  return mb_master_build_write(f, address, code, data, size, 0, 0, (sizeAndFlag & 0x80) ? 1 : 0);
}

bool mb_master_control_params_keep_radio(const uint8_t* data, uint8_t size, uint8_t profile, uint8_t band) {
  if (size < 4 || !data) return true;
  return (data[3] & 0x07) == (profile & 0x07) && ((data[3] >> 3) & 0x07) == (band & 0x07);
}

namespace {
bool guardedWrite(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* extra, uint8_t extraSize,
                  uint8_t size) {
  uint8_t data[MB_FRAME_SIZE] = {};
  std::memcpy(data, radioGuardFor(code), 4);
  copyOut(data + 4, extra, extraSize);
  return mb_master_build_write(f, address, code, data, size);
}
}  // namespace

bool mb_master_build_force_reset(MbMasterFrame* f, uint8_t address) {
  return guardedWrite(f, address, MBR_FORCE_RESET, nullptr, 0, 8);
}

bool mb_master_build_force_sleep(MbMasterFrame* f, uint8_t address, uint8_t sleepMode) {
  return guardedWrite(f, address, MBR_FORCE_SLEEP, &sleepMode, 1, 8);
}

bool mb_master_build_flash_start(MbMasterFrame* f, uint8_t address) {
  return guardedWrite(f, address, MBR_FLASH_START, nullptr, 0, 4);
}

bool mb_master_build_flash_buffer(MbMasterFrame* f, uint8_t address, uint32_t offset, const uint8_t* bytes32) {
  if (!bytes32) return false;
  uint8_t data[36];
  put32(data, offset);
  std::memcpy(data + 4, bytes32, 32);
  return mb_master_build_write(f, address, MBR_FLASH_BUFFER, data, sizeof data);
}

bool mb_master_build_flash_address(MbMasterFrame* f, uint8_t address, uint32_t flashAddress) {
  uint8_t data[4];
  put32(data, flashAddress);
  return mb_master_build_write(f, address, MBR_FLASH_ADDRESS, data, sizeof data);
}

bool mb_master_build_misc(MbMasterFrame* f, uint8_t address, uint8_t command, const uint8_t* data, uint8_t size) {
  const uint8_t n = std::min(size, MB_MISC_DATA_MAX);
  if (n && !data) return false;
  uint8_t head[2 + MB_MISC_DATA_MAX];
  head[0] = command;
  head[1] = static_cast<uint8_t>(~command);
  copyOut(head + 2, data, n);
  const uint8_t written = std::max<uint8_t>(static_cast<uint8_t>(n + 6), MB_MISC_MIN_WRITTEN);
  return guardedWrite(f, address, MBR_MISC, head, static_cast<uint8_t>(n + 2), written);
}

bool mb_master_build_file_read(MbMasterFrame* f, uint8_t address, uint16_t fileIndex, uint16_t line) {
  if (fileIndex >= MB_FILE_INDEX_LIMIT) return false;
  return mb_master_build_read(f, address, static_cast<uint16_t>(MBR_FILE + fileIndex),
                              static_cast<uint8_t>(line & 0xFF), static_cast<uint8_t>(line >> 8));
}

bool mb_master_build_file_write(MbMasterFrame* f, uint8_t address, uint16_t fileIndex, uint16_t line,
                                const uint8_t* record, uint8_t size) {
  if (fileIndex >= MB_FILE_INDEX_LIMIT) return false;
  return mb_master_build_write(f, address, static_cast<uint16_t>(MBR_FILE + fileIndex), record, size, 0,
                               static_cast<uint8_t>(line & 0xFF), static_cast<uint8_t>(line >> 8));
}

bool mb_master_build_self_oscill_read(MbMasterFrame* f, uint8_t address, uint8_t part, uint8_t p2) {
  return mb_master_build_read(f, address, static_cast<uint16_t>(MBR_SELF_OSCILL + part), 0, p2);
}

bool mb_master_build_oscill_request(MbMasterFrame* f, const uint8_t* request, uint8_t size) {
  if (!request || size < 2 || size >= MB_FRAME_SIZE) return false;
  if (!exactFrame(f, request[0], request[1], request + 2, static_cast<uint8_t>(size - 2))) return false;
  f->length = size;  // the fields and the trailing byte
  return true;
}

// ---- radio parameters ---------------------------------------------------------------------

namespace {
// Size of the option item that starts with this code, 0 when the code ends the walk.
uint8_t optionItemSize(uint8_t code) {
  if (code >= 16) return 0;
  if (code == 1 || code == 8) return 3;
  if (code == 7) return 4;
  return 2;
}
}  // namespace

MbRadioOptions mb_master_walk_radio_options(const uint8_t* data, uint8_t size) {
  MbRadioOptions o;
  if (!data) return o;
  size_t at = 0;
  while (at < size) {
    const uint8_t n = optionItemSize(data[at]);
    if (n == 0 || at + n > size) break;
    if (data[at] == 0) {
      o.newAddress = true;
      o.address = data[at + 1];
    } else if (data[at] == 9) {
      o.channel = true;
      o.channelNumber = data[at + 1];
    }
    at += n;
  }
  o.walked = static_cast<uint8_t>(at);
  return o;
}

bool mb_master_build_radio_params(MbMasterFrame* f, uint8_t address, uint8_t radioOption, const uint8_t* data,
                                  uint8_t size) {
  const MbRadioOptions o = mb_master_walk_radio_options(data, size);
  if (o.newAddress && (o.address == 0 || o.address == 255)) return false;
  return mb_master_build_write(f, address, MBR_RADIO_PARAMS, data, size, 0, 0, radioOption);
}

// ---- routed device parameters ---------------------------------------------------------------

bool mb_master_build_routed_params(MbMasterFrame* f, uint8_t address, const MbRoutedParams& p) {
  uint8_t d[MB_ROUTED_PARAMS_SIZE] = {};
  put16(d, static_cast<uint16_t>(p.defaultHeightMm));
  std::memcpy(d + 10, p.pair, 3);
  std::memcpy(d + 13, p.rtp, 2);
  put32(d + 16, static_cast<uint32_t>(p.latitude));
  put32(d + 20, static_cast<uint32_t>(p.longitude));
  return mb_master_build_write(f, address, MBR_ROUTED_PARAMS, d, sizeof d);
}

// ---- lists and waking -------------------------------------------------------------------------

bool mb_master_build_devices_list(MbMasterFrame* f, const uint8_t* mask32, bool allFrozen) {
  return mb_master_build_write(f, 0, MBR_DEVICES_LIST, mask32, MB_ADDRESS_MASK_SIZE, 1, allFrozen ? 1 : 0, 0);
}

void mb_master_devices_list_mask(uint8_t* out32, const MbListedDevice* devices, size_t count) {
  std::memset(out32, 0, MB_ADDRESS_MASK_SIZE);
  for (size_t i = 1; i < count; i++) {
    const MbListedDevice& d = devices[i];
    if (d.activity <= 1 && (d.flags & 0x200) && !(d.flags & 0x1000))
      out32[d.address / 8] |= static_cast<uint8_t>(1u << (d.address % 8));
  }
}

void mb_master_sleeping_mask(uint8_t* out32, const uint8_t* disabled32, const uint32_t* wakeWords8,
                             const MbListedDevice* devices, size_t count) {
  uint8_t waking[MB_ADDRESS_MASK_SIZE];
  for (size_t i = 0; i < MB_ADDRESS_MASK_SIZE; i++) {
    waking[i] = static_cast<uint8_t>(wakeWords8[i / 4] >> (8 * (i % 4)));
    out32[i] = static_cast<uint8_t>(disabled32[i] | ~waking[i]);
  }
  for (size_t i = 1; i < count; i++) {
    const uint8_t a = devices[i].address;
    const uint8_t bit = static_cast<uint8_t>(1u << (a % 8));
    if (waking[a / 8] & bit) continue;  // being woken: stays clear whatever its state
    if (devices[i].activity == 2) out32[a / 8] |= bit;
    else out32[a / 8] &= static_cast<uint8_t>(~bit);
  }
  // A woken address that the disabled mask still marks would be told to sleep on.
  for (size_t i = 0; i < MB_ADDRESS_MASK_SIZE; i++) out32[i] &= static_cast<uint8_t>(~waking[i]);
}

bool mb_master_build_sleeping_list(MbMasterFrame* f, const uint8_t* mask32) {
  if (!mb_master_build_write(f, 0, MBR_SLEEPING_LIST, mask32, MB_ADDRESS_MASK_SIZE, 1)) return false;
  f->waking = true;
  return true;
}

size_t mb_master_tiny_wake_pick(const MbListedDevice* devices, size_t count, uint8_t* next) {
  if (count < 2) return 0;
  size_t i = (*next >= 1 && *next < count) ? *next : 1;
  const size_t looks = std::min<size_t>(count, 8) - 1;
  for (size_t k = 0; k < looks; k++) {
    const size_t at = i;
    i = i + 1 < count ? i + 1 : 1;
    if (devices[at].activity == 1) {
      *next = static_cast<uint8_t>(i);
      return at;
    }
  }
  *next = static_cast<uint8_t>(i);
  return 0;
}

bool mb_master_build_tiny_wake(MbMasterFrame* f, uint8_t address) {
  start(f, 0, MBF_TINY_WAKE, 1);
  f->bytes[2] = 1;
  f->bytes[3] = address;
  f->length = 4;
  f->waking = true;
  return true;
}

// ---- positions ----------------------------------------------------------------------------------

uint8_t mb_master_fill_coordinates(uint8_t* item, const MbCoordinates& c) {
  const uint8_t size = c.highResolution ? MB_COORDINATES_MM_SIZE : MB_COORDINATES_CM_SIZE;
  const uint8_t posSize = c.highResolution ? 12 : 6;
  std::memset(item, 0, size);
  item[0] = c.address;
  std::memcpy(item + 1, c.position, posSize);
  uint8_t* e = item + 1 + posSize;
  for (uint8_t k = 0; k < std::min<uint8_t>(c.rangeCount, 4); k++, e += 3) {
    e[0] = c.ranges[k].address;
    put16(e + 1, static_cast<uint16_t>(std::min<uint32_t>(c.ranges[k].mm, 0xFFFF)));
  }
  uint8_t flags = std::min<uint8_t>(c.rangesRead, 7);
  if (c.zoneAlarm) flags |= 0x08;
  if (c.waitsReadConfirm) flags |= 0x10;
  if (c.waitsOtherConfirm) flags |= 0x20;
  if (c.highResolution) flags |= 0x80;
  item[size - 7] = flags;
  put16(item + size - 6, static_cast<uint16_t>(c.pairAngle));
  item[size - 4] = c.trust & 0x7F;
  item[size - 3] = c.zoneIndex;
  item[size - 2] = static_cast<uint8_t>((c.notGoodForStreaming ? 1 : 0) | (c.minQualitySet ? 2 : 0));
  return size;
}

bool mb_master_build_coordinates(MbMasterFrame* f, const MbCoordinates& c) {
  start(f, 0, c.highResolution ? MBF_COORDINATES_MM : MBF_COORDINATES_CM, 1);
  f->bytes[2] = 1;
  const uint8_t size = mb_master_fill_coordinates(f->bytes + 3, c);
  f->length = static_cast<uint8_t>(size + 3);
  return true;
}

bool mb_master_build_beacons_pack(MbMasterFrame* f, const MbBeaconItem* beacon, bool lastOfList) {
  start(f, 0, MBF_POSITION, 1);
  uint8_t items = 0;
  if (beacon) {
    uint8_t* p = f->bytes + 3;
    p[0] = beacon->address;
    put32(p + 1, static_cast<uint32_t>(beacon->x));
    put32(p + 5, static_cast<uint32_t>(beacon->y));
    put32(p + 9, static_cast<uint32_t>(beacon->z));
    items = 1;
  }
  f->bytes[2] = static_cast<uint8_t>(items | (lastOfList ? 0x80 : 0));
  f->length = static_cast<uint8_t>(3 + 14 * items);
  return true;
}

size_t mb_master_beacons_pack_pick(const MbListedDevice* devices, size_t count, size_t first, size_t* next) {
  *next = 0;
  for (size_t i = first < 1 ? 1 : first; i < count; i++) {
    *next = i + 1 < count ? i + 1 : 0;
    if (devices[i].beacon && devices[i].activity == 0) return i;
  }
  return 0;
}

bool mb_master_build_owl_position(MbMasterFrame* f, const MbOwlPosition& p) {
  start(f, p.destination, MBF_POSITION, 0);
  uint8_t* b = f->bytes;
  b[2] = static_cast<uint8_t>((p.mobile ? 0xC1 : 0x81) | (p.allFrozen ? 0 : 0x20));
  b[3] = p.address;
  put32(b + 4, static_cast<uint32_t>(p.x));
  put32(b + 8, static_cast<uint32_t>(p.y));
  put32(b + 12, static_cast<uint32_t>(p.z));
  if (!p.mobile) std::memcpy(b + 16, p.ultrasound, 4);
  std::memset(b + 20, 255, 8);
  for (uint8_t k = 0; k < std::min<uint8_t>(p.submapCount, 4); k++) {
    b[20 + 2 * k] = p.submaps[k].id;
    b[21 + 2 * k] = p.submaps[k].flags;
  }
  f->length = 28;
  return true;
}

bool mb_master_build_submap_settings(MbMasterFrame* f, const MbSubmapSettings& s) {
  start(f, s.destination, MBF_SUBMAP_SETTINGS, 0);
  uint8_t* b = f->bytes;
  b[2] = s.id;
  put16(b + 4, static_cast<uint16_t>(s.topHeightCm));
  put16(b + 6, static_cast<uint16_t>(s.angleX100 % 36000));
  for (int k = 0; k < 4; k++) put16(b + 8 + 2 * k, static_cast<uint16_t>(s.quat[k]));
  const uint8_t n = std::min<uint8_t>(s.pointCount, 8);
  b[16] = n;
  uint8_t* p = b + 17;
  for (uint8_t k = 0; k < n; k++, p += 4) {
    put16(p, static_cast<uint16_t>(s.points[k].x));
    put16(p + 2, static_cast<uint16_t>(s.points[k].y));
  }
  p[0] = static_cast<uint8_t>(s.temperatureMinus23);
  p[1] = s.helperAddress;
  p[2] = s.maxHelperDeviationCm;
  put16(p + 3, static_cast<uint16_t>(s.bottomHeightCm));
  f->length = static_cast<uint8_t>(p + 5 - b);  // last field at p + 4, trailing byte after it
  return true;
}

uint8_t mb_master_ultomap_chunk_size(uint32_t size, uint32_t offset) {
  return offset >= size ? 0 : static_cast<uint8_t>(std::min<uint32_t>(size - offset, MB_ULTOMAP_CHUNK_MAX));
}

bool mb_master_build_ultomap_chunk(MbMasterFrame* f, uint8_t destination, const uint8_t* buffer, uint32_t size,
                                   uint32_t offset) {
  if (!buffer || offset >= size) return false;
  const uint32_t remaining = size - offset;
  const uint8_t chunk = mb_master_ultomap_chunk_size(size, offset);
  start(f, destination, MBF_INTERNAL_PAYLOAD, 0);
  f->bytes[2] = 6;
  f->bytes[3] = static_cast<uint8_t>(chunk | (chunk == remaining ? 0x80 : 0));
  put32(f->bytes + 4, offset);
  std::memcpy(f->bytes + 8, buffer + offset, chunk);
  f->length = static_cast<uint8_t>(chunk + 8);
  return true;
}

// ---- messages, schedules, zones, firmware, payload -----------------------------------------------

bool mb_master_build_broadcast_message(MbMasterFrame* f, uint8_t message, const uint8_t* payload, uint8_t size) {
  if (size > MB_FRAME_SIZE - 4 || (size && !payload)) return false;
  start(f, 0, MBF_BROADCAST_MESSAGE, 1);
  f->bytes[2] = message;
  copyOut(f->bytes + 3, payload, size);
  f->length = static_cast<uint8_t>(size + 3);
  return true;
}

bool mb_master_build_schedule(MbMasterFrame* f, uint8_t address, bool mobile, const uint8_t* schedule, uint8_t size) {
  if (size > MB_FRAME_SIZE - 4 || (size && !schedule)) return false;
  start(f, address, MBF_SCHEDULE, 0);
  f->bytes[2] = mobile ? 1 : 0;
  copyOut(f->bytes + 3, schedule, size);
  f->length = static_cast<uint8_t>(size + 3);
  return true;
}

bool mb_master_build_zones(MbMasterFrame* f, uint8_t destination, const uint8_t* packet, uint8_t size) {
  return exactFrame(f, destination, MBF_ZONES, packet, size);
}

bool mb_master_build_firmware_packet(MbMasterFrame* f, const uint8_t* packet, uint8_t size) {
  return exactFrame(f, 0, MBF_FIRMWARE_PACKET, packet, size);
}

bool mb_master_build_firmware_status(MbMasterFrame* f, uint8_t address) {
  const uint8_t zeros[2] = {0, 0};
  return exactFrame(f, address, MBF_FIRMWARE_STATUS, zeros, 2);
}

bool mb_master_build_user_payload(MbMasterFrame* f, uint8_t address, const uint8_t* payload, uint8_t size) {
  if (size > MB_USER_PAYLOAD_LENGTH - 3 || (size && !payload)) return false;
  start(f, address, MBF_USER_PAYLOAD, 0);
  f->bytes[2] = 0x80;
  f->bytes[3] = size;
  copyOut(f->bytes + 4, payload, size);
  f->length = MB_USER_PAYLOAD_LENGTH;
  return true;
}
