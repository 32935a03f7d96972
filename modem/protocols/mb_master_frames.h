// The request frames the modem sends to devices over the radio, built as pure functions
// of their inputs: no router, device or settings state is read here, so every frame can
// be checked byte for byte. The senders gather the inputs, call a builder and hand the
// frame to the motherboard.
//
// Frame: byte 0 destination (0 = every device), byte 1 function code, then the fields,
// little-endian. `length` counts the bytes handed over from the function byte on; most
// frames carry one trailing byte beyond their last field, always 0. Every builder zeroes
// the whole frame first. A builder that refuses its inputs returns false and leaves the
// frame as it was.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MB_FRAME_SIZE = 255;

struct MbMasterFrame {
  uint8_t bytes[MB_FRAME_SIZE] = {};
  uint8_t length = 0;      // bytes handed over, counted from byte 1
  uint8_t addressing = 0;  // 0 one device, 1 broadcast (always for destination 0)
  bool waking = false;     // goes out as a waking packet
};

// Function codes of the frames built here.
enum MbFunction : uint8_t {
  MBF_READ = 3,
  MBF_WRITE = 16,
  MBF_COORDINATES_CM = 87,
  MBF_COORDINATES_MM = 94,
  MBF_POSITION = 95,
  MBF_SUBMAP_SETTINGS = 96,
  MBF_ZONES = 97,
  MBF_TINY_WAKE = 101,
  MBF_BROADCAST_MESSAGE = 103,
  MBF_SCHEDULE = 115,
  MBF_USER_PAYLOAD = 116,
  MBF_INTERNAL_PAYLOAD = 117,
  MBF_FIRMWARE_PACKET = 118,
  MBF_FIRMWARE_STATUS = 119,
};

// Register codes.
enum MbRegister : uint16_t {
  MBR_STATE = 0x0001,
  MBR_EXT_STATE = 0x0002,
  MBR_RADIO_PARAMS = 0x0101,
  MBR_RADIO_REGS = 0x0102,
  MBR_US_PARAMS = 0x0301,
  MBR_STOP_MOVEMENT = 0x0403,
  MBR_DEBUG = 0x0801,
  MBR_GYRO_AXES = 0x0806,
  MBR_ROBOT_CONTROL = 0x1000,
  MBR_CONTROL_PARAMS = 0x1201,
  MBR_SELFCONTROL_PARAMS = 0x1202,
  MBR_US_AMPL_SELFCAL = 0x1203,
  MBR_ZONES_ITEM = 0x1210,
  MBR_IMU_PARAMS = 0x1320,
  MBR_SELF_OSCILL = 0x2300,
  MBR_DEVICES_LIST = 0x3100,
  MBR_SLEEPING_LIST = 0x3101,
  MBR_ROUTED_PARAMS = 0x5002,
  MBR_FORCE_RESET = 0xB000,
  MBR_FORCE_SLEEP = 0xB006,
  MBR_MISC = 0xB007,
  MBR_FILE = 0xF000,
  MBR_FLASH_BUFFER = 0xFA00,
  MBR_FLASH_ADDRESS = 0xFA01,
  MBR_FLASH_START = 0xFB00,
  MBR_VERSIONS = 0xFE00,
  MBR_VERSIONS_CPU_ID = 0xFE01,
};

// Data sizes of the writes that pad their buffered bytes with zeros.
constexpr uint8_t MB_SELFCONTROL_BUFFERED = 9, MB_SELFCONTROL_WRITTEN = 16;
constexpr uint8_t MB_US_AMPL_SELFCAL_BUFFERED = 4, MB_US_AMPL_SELFCAL_WRITTEN = 10;
constexpr uint8_t MB_IMU_PARAMS_BUFFERED = 26, MB_IMU_PARAMS_WRITTEN = 40;
constexpr uint8_t MB_ZONES_ITEM_SIZE = 37;
constexpr uint8_t MB_STOP_MOVEMENT_SIZE = 4;
constexpr uint8_t MB_US_PARAMS_MAX = 46;
constexpr uint8_t MB_CONTROL_PARAMS_MAX = 16;
constexpr uint8_t MB_MISC_DATA_MAX = 100;
constexpr uint8_t MB_MISC_MIN_WRITTEN = 32;
constexpr uint8_t MB_ROUTED_PARAMS_SIZE = 28;
constexpr uint8_t MB_ADDRESS_MASK_SIZE = 32;
constexpr uint16_t MB_FILE_INDEX_LIMIT = 0x1000;  // 0xF000 + index must stay below 0x10000
constexpr uint8_t MB_WRITE_DATA_MAX = MB_FRAME_SIZE - 8;

// ---- register reads and writes ---------------------------------------------------------
bool mb_master_build_read(MbMasterFrame* f, uint8_t address, uint16_t code, uint8_t p1, uint8_t p2,
                          uint8_t addressing = 0);
// A parameter page read in its long form (46 data bytes for 0x0301, 16 for 0x1201).
bool mb_master_build_params_read(MbMasterFrame* f, uint8_t address, uint16_t code, bool extended);
bool mb_master_build_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                           uint8_t addressing = 0, uint8_t reserved0 = 0, uint8_t reserved1 = 0);
// A write of `buffered` bytes zero-padded to `written` (self-control, self-calibration,
// IMU parameters, zones item, stop movement).
bool mb_master_build_padded_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data,
                                  uint8_t buffered, uint8_t written);
// Parameter pages whose size byte carries the long-form bit 7 (0x0301, 0x1201).
bool mb_master_build_params_write(MbMasterFrame* f, uint8_t address, uint16_t code, const uint8_t* data,
                                  uint8_t sizeAndFlag);
// A control page keeps the device on the modem's radio when its data byte 3 names the
// modem's profile (bits 0-2) and band (bits 3-5); a page too short to carry byte 3
// changes nothing on the radio either.
bool mb_master_control_params_keep_radio(const uint8_t* data, uint8_t size, uint8_t profile, uint8_t band);

bool mb_master_build_force_reset(MbMasterFrame* f, uint8_t address);
bool mb_master_build_force_sleep(MbMasterFrame* f, uint8_t address, uint8_t sleepMode);
bool mb_master_build_flash_start(MbMasterFrame* f, uint8_t address);
bool mb_master_build_flash_buffer(MbMasterFrame* f, uint8_t address, uint32_t offset, const uint8_t* bytes32);
bool mb_master_build_flash_address(MbMasterFrame* f, uint8_t address, uint32_t flashAddress);
// Misc command: guard, id, its complement, data; written as max(size + 6, 32) bytes,
// a size above 100 taken as 100.
bool mb_master_build_misc(MbMasterFrame* f, uint8_t address, uint8_t command, const uint8_t* data, uint8_t size);
// One line of a remote text file; refused for a file index of 0x1000 or more.
bool mb_master_build_file_read(MbMasterFrame* f, uint8_t address, uint16_t fileIndex, uint16_t line);
bool mb_master_build_file_write(MbMasterFrame* f, uint8_t address, uint16_t fileIndex, uint16_t line,
                                const uint8_t* record, uint8_t size);
bool mb_master_build_self_oscill_read(MbMasterFrame* f, uint8_t address, uint8_t part, uint8_t p2);
// The oscilloscope's trace request as built by oscill_prepare_request: [receiver]['Z']
// then its fields, handed over with the trailing byte; refused when shorter than the two
// head bytes or too long for a frame.
bool mb_master_build_oscill_request(MbMasterFrame* f, const uint8_t* request, uint8_t size);

// ---- radio parameters (0x0101) ----------------------------------------------------------
// Option items: code 0 new address and 9 channel (2-byte items), 1 and 8 (3 bytes), 7
// (4 bytes), 2-6 and 10-15 (2 bytes); a code of 16 or more ends the walk, and so does an
// item that does not fit the block.
struct MbRadioOptions {
  bool newAddress = false;
  uint8_t address = 0;
  bool channel = false;
  uint8_t channelNumber = 0;
  uint8_t walked = 0;  // bytes of whole items walked
};
MbRadioOptions mb_master_walk_radio_options(const uint8_t* data, uint8_t size);
// Refused when the block names address 0 or 255 as the new address. The caller checks
// for an address already in use. The whole block goes out unchanged.
bool mb_master_build_radio_params(MbMasterFrame* f, uint8_t address, uint8_t radioOption, const uint8_t* data,
                                  uint8_t size);

// ---- routed device parameters (0x5002) --------------------------------------------------
struct MbRoutedParams {
  int16_t defaultHeightMm = 0;
  uint8_t pair[3] = {};  // pair type and flags, paired address, base length
  uint8_t rtp[2] = {};
  int32_t latitude = 0;  // x 100 ndeg
  int32_t longitude = 0;
};
bool mb_master_build_routed_params(MbMasterFrame* f, uint8_t address, const MbRoutedParams& p);

// ---- lists and waking ---------------------------------------------------------------------
// Devices list: broadcast write of the 32-byte mask.
bool mb_master_build_devices_list(MbMasterFrame* f, const uint8_t* mask32, bool allFrozen);

struct MbListedDevice {
  uint8_t address;
  uint8_t activity;     // 0 active-visible, 1 active-lost, 2 sleeping
  uint32_t flags = 0;   // device flags: 0x200 versions known, 0x1000 removed after a radio change
  bool beacon = false;  // a stationary beacon
};
// The devices-list mask: a listed device (index 1 onward) is set when it is active,
// its versions are known and it was not removed after a radio change.
void mb_master_devices_list_mask(uint8_t* out32, const MbListedDevice* devices, size_t count);
// The sleeping-devices mask: the disabled mask, every address not being woken, then
// each listed device set when sleeping and cleared when active; an address being woken
// always stays clear, so a single-device wake wakes it.
void mb_master_sleeping_mask(uint8_t* out32, const uint8_t* disabled32, const uint32_t* wakeWords8,
                             const MbListedDevice* devices, size_t count);
bool mb_master_build_sleeping_list(MbMasterFrame* f, const uint8_t* mask32);

// Tiny wake: index of the device (1..count-1) to wake, starting at *next and looking at
// most min(count, 8) - 1 devices; *next becomes the index after the one looked at last.
// 0 when none is active-lost.
size_t mb_master_tiny_wake_pick(const MbListedDevice* devices, size_t count, uint8_t* next);
bool mb_master_build_tiny_wake(MbMasterFrame* f, uint8_t address);

// ---- positions ------------------------------------------------------------------------------
struct MbRangeEntry {
  uint8_t address;
  uint32_t mm;  // sent as u16, saturated at 65535
};
struct MbCoordinates {
  uint8_t address = 0;
  bool highResolution = false;
  uint8_t position[12] = {};  // x, y, z: int16 cm (6 bytes) or int32 mm (12 bytes)
  MbRangeEntry ranges[4] = {};
  uint8_t rangeCount = 0;     // at most 4 are sent
  uint8_t rangesRead = 0;     // this cycle; 7 or more sent as 7
  bool zoneAlarm = false;
  bool waitsReadConfirm = false;
  bool waitsOtherConfirm = false;
  int16_t pairAngle = 0;      // decidegrees
  uint8_t trust = 0;          // percent, bits 0-6
  uint8_t zoneIndex = 0;
  bool notGoodForStreaming = false;
  bool minQualitySet = false;
};
constexpr uint8_t MB_COORDINATES_CM_SIZE = 26, MB_COORDINATES_MM_SIZE = 32;
// Fills the 26- or 32-byte item; returns its size.
uint8_t mb_master_fill_coordinates(uint8_t* item, const MbCoordinates& c);
bool mb_master_build_coordinates(MbMasterFrame* f, const MbCoordinates& c);

struct MbBeaconItem {
  uint8_t address;
  int32_t x, y, z;  // mm
};
// Beacons pack: none or one beacon; lastOfList sets bit 7 of the count.
bool mb_master_build_beacons_pack(MbMasterFrame* f, const MbBeaconItem* beacon, bool lastOfList);
// The beacon a pack started at index first carries: the first active-visible beacon
// from there (0 none); *next is the index after the last one looked at, 0 once the end
// of the list was reached, which ends the pack sequence.
size_t mb_master_beacons_pack_pick(const MbListedDevice* devices, size_t count, size_t first, size_t* next);

struct MbSubmapPair {
  uint8_t id;
  uint8_t flags;  // 0x08 control bit 1, 0x10 mirrored, 0x20 base beacon of the last case
};
struct MbOwlPosition {
  uint8_t destination = 0;
  uint8_t address = 0;
  bool mobile = false;
  bool allFrozen = false;  // map in the frozen state with every submap frozen
  int32_t x = 0, y = 0, z = 0;
  uint8_t ultrasound[4] = {};  // beacon: tx frequency high byte, jitter, periods, TDMA
  MbSubmapPair submaps[4] = {};
  uint8_t submapCount = 0;  // at most 4 are sent
};
bool mb_master_build_owl_position(MbMasterFrame* f, const MbOwlPosition& p);

struct MbPoint2 {
  int16_t x, y;  // cm
};
struct MbSubmapSettings {
  uint8_t destination = 0;
  uint8_t id = 0;
  int16_t topHeightCm = 0;
  uint16_t angleX100 = 0;  // 0..35999, larger values taken modulo 36000
  int16_t quat[4] = {};    // w, x, y, z x 10000
  MbPoint2 points[8] = {};
  uint8_t pointCount = 0;  // at most 8 are sent
  int8_t temperatureMinus23 = 0;
  uint8_t helperAddress = 0;
  uint8_t maxHelperDeviationCm = 0;
  int16_t bottomHeightCm = 0;
};
bool mb_master_build_submap_settings(MbMasterFrame* f, const MbSubmapSettings& s);

// Ulto-map chunk: false when offset has reached size; otherwise up to 46 bytes from
// offset, the last chunk flagged in bit 7 of its size.
constexpr uint8_t MB_ULTOMAP_CHUNK_MAX = 46;
// Bytes of the chunk that starts at offset: min(remaining, 46), 0 once offset reaches size.
uint8_t mb_master_ultomap_chunk_size(uint32_t size, uint32_t offset);
bool mb_master_build_ultomap_chunk(MbMasterFrame* f, uint8_t destination, const uint8_t* buffer, uint32_t size,
                                   uint32_t offset);

// ---- messages, schedules, zones, firmware, payload --------------------------------------------
bool mb_master_build_broadcast_message(MbMasterFrame* f, uint8_t message, const uint8_t* payload, uint8_t size);
bool mb_master_build_schedule(MbMasterFrame* f, uint8_t address, bool mobile, const uint8_t* schedule, uint8_t size);
bool mb_master_build_zones(MbMasterFrame* f, uint8_t destination, const uint8_t* packet, uint8_t size);
bool mb_master_build_firmware_packet(MbMasterFrame* f, const uint8_t* packet, uint8_t size);
bool mb_master_build_firmware_status(MbMasterFrame* f, uint8_t address);
constexpr uint8_t MB_USER_PAYLOAD_LENGTH = 52;
bool mb_master_build_user_payload(MbMasterFrame* f, uint8_t address, const uint8_t* payload, uint8_t size);
