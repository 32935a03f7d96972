// Shared by the answer handlers of the device radio protocol.
#pragma once

#include <cstdint>

class Device;
class DistancesToBeaconsInfo;

constexpr uint8_t MB_CRC_SIZE = 2;
constexpr uint8_t MB_MIN_ANSWER_SIZE = 4;  // address, function, CRC
constexpr uint8_t FN_USER_PAYLOAD = 116, FN_INTERNAL_PAYLOAD = 117;
constexpr uint8_t FN_OSCILL_DATA = 89;
constexpr uint8_t FN_OWL_POS_CONFIRM = 95, FN_SUBMAP_CONFIRM = 96, FN_ZONE_CONFIRM = 97;
constexpr uint8_t FN_MOBILE_TR_ANSWER = 113, FN_STATIONARY_TR_ANSWER = 114, FN_SCHEDULE_CONFIRM = 115;

// One received frame; `size` counts the two CRC bytes.
struct MbAnswer {
  const uint8_t* frame;
  uint16_t size;
  uint8_t sender;
  // True when bytes [from, from + n) lie before the CRC.
  bool holds(uint16_t from, uint16_t n) const { return size >= MB_CRC_SIZE && from + n <= size - MB_CRC_SIZE; }
};

uint32_t mb_u32(const uint8_t* b);
// The ultrasound settings page (0x0301 data, at least 46 bytes) into the device record.
void mb_master_take_ultrasound_settings(Device* dev, const uint8_t* p);

uint8_t mb_master_process_read_answer(const MbAnswer& a, uint16_t awaited);
void mb_master_apply_write_answer(const MbAnswer& a, uint16_t awaited);
uint8_t mb_master_process_read_us_range_result_answer(const MbAnswer& a);
uint8_t mb_master_process_user_payload(const MbAnswer& a);
uint8_t mb_master_process_internal_payload(const MbAnswer& a);
// Owl position, submap settings, zone and schedule confirmations (95, 96, 97, 115).
uint8_t mb_master_process_confirmation(const MbAnswer& a);
// The ulto-map chunk confirmation (117, sub-code 7) of a listed device.
uint8_t mb_master_process_ultomap_confirmation(const MbAnswer& a, Device* dev);
// The inverse system's time-reset answers of a listed device (113 mobile, 114 beacon).
uint8_t mb_master_process_time_reset_answer_ia(const MbAnswer& a, Device* dev);
// The device's IMU block at `bytes` (at most `avail` bytes); returns the bytes taken,
// or -1 when the block runs past `avail`.
int get_imu_telemetry_data(Device* dev, const uint8_t* bytes, uint16_t avail);
// A non-inverse range reading of rx from tx: the transmitter's submap search takes rx
// as its first device when it has none, and the reading goes into the distances
// record (alternatives with qualities of qualitySize bytes).
void mb_master_take_reading_nia(Device* rx, Device* tx, uint32_t r, DistancesToBeaconsInfo* info,
                                const uint8_t* alternatives, uint8_t qualitySize);
// The range to the oscilloscope when rx is its receiver, else into the range table.
void mb_master_store_range_nia(Device* rx, Device* tx, uint32_t r);
