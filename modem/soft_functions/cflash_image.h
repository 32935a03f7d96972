// The settings record and its on-disk image "settings.bin": 524 bytes, little-endian.
// The live blocks keep every field at its natural alignment and the pad bytes are part
// of the file; the three user-default blocks are packed. The record in memory IS the
// file image, so every offset is pinned below and the build fails on any target that
// would lay it out differently (x86_64 and 32-bit ARM give the same bytes).
//
// The store copies values as the host gives them, without range checks. A consumer that
// uses a field as a size, a count or an index clamps it itself (noted at the field).
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the settings image is little-endian");

constexpr uint16_t CFLASH_IMAGE_SIZE = 524;
constexpr int CFLASH_FLOORS_NUM = 16;

constexpr uint32_t CFLASH_SIGNATURE = 0x7d73a46c;
constexpr uint32_t CFLASH_MODES_SIGNATURE = 0x3b45a799;
constexpr uint32_t CFLASH_ROUTER_SIGNATURE = 0x9e481a1c;
constexpr uint32_t CFLASH_ROUTER2_SIGNATURE = 0x3607da1c;
constexpr uint32_t CFLASH_FLOORS_SIGNATURE = 0xb6280e15;
constexpr uint32_t CFLASH_PROFILE_SIGNATURE = 0x327a9065;

struct tmode_saveable {
  uint32_t signature;
  uint8_t mode_flags;
  uint8_t uart_speed_index;  // sent to the motherboard as it is; bits 0-3 index uart_speeds
  uint8_t protocol_flags;    // bits 0-3 serial mode, 5-6 streaming mode, 7 quality frames
  uint8_t nmeaFramesMask;    // bits 0-4
  uint8_t interfacesControlFlags;  // bit 5 raw distances, bit 7 telemetry
  uint8_t reserved1;
  uint8_t reserved2;
  uint8_t nmeaNimbet;         // 0 = any mobile beacon
  uint8_t telemetryInterval;  // seconds
  // Bits 0-4 are a packet count: consumers mask them before sizing anything with it.
  uint8_t userPayloadPacketsNum;
  uint8_t userPayloadPacketsToDeviceNum;  // bits 0-4, masked by consumers likewise
  uint8_t mode_b12;   // bits 0-1 geofencing pin, 5 islands, 6 total emission, 7 approach
  uint8_t mode_b9;    // bits 2-7: see the getters in cflash.h
  uint8_t mode_b13;
  uint8_t mode_b14;   // radio resiliency time-out, s (0 means 10)
  uint8_t mode_b15;
};

struct trouter_saveable {
  uint32_t signature;
  int8_t temperature_air_minus23;
  uint8_t pad0;
  uint16_t reserved0;
  int32_t latitude_x100ndeg;
  int32_t longitude_x100ndeg;
  uint32_t controlWord;
  uint8_t updateRateIndex;  // bits 0-3; consumers mask before indexing a rate table
  // Stored as the host sent it: a consumer sizing the position window clamps it to 16.
  uint8_t nimbetsPosWindowSize;
  uint8_t nimbetsDistanceFilterSize;  // bits 0-4; consumers mask before sizing a filter
  uint8_t minUsSignalQuality;         // percent
  uint8_t rssi_trust;
  uint8_t jitterAndTdmaMode;  // bits 0-1 jitter, 2-3 TDMA, 4-7 jitter granularity
  uint8_t jitterArea;         // bits 0-5
  uint8_t numNimbetsAnswersPerCycle;  // may be 0 or large: consumers bound it
  uint8_t m1m2_submap1_id;            // 255 = none
  uint8_t m1m2_submap2_id;
  uint8_t measurement_mode;
  uint8_t spot_filtering_samples_and_flags;  // bits 0-4 samples (clamp before sizing), 6, 7 flags
  uint8_t spot_filtering_max_jump_x10cm;
  uint8_t pad1[3];
  uint32_t controlWord2;  // bit 0 host waits to apply (cleared at load), 1 auto map upload,
                          // 2 handover by maximum signal, 3-4 handover mode
  int8_t timingCorrection_ms;
  uint8_t pad2;
  int16_t distance_param_a;  // mm
  int16_t distance_param_b;
  int16_t distance_param_c;
  uint8_t trackQualityRadiusMax;
  uint8_t trackQualityRadiusCoef;
  uint8_t trackQualityColorCoef;
  uint8_t pad3;
};

struct trouter_saveable2 {
  uint32_t signature;
  int16_t host_map_shift_x;
  int16_t host_map_shift_y;
  float host_map_scale;
  uint8_t oscill_skip_count;
  uint8_t freq_group_measure_mode;  // bit 7: channel count taken from bits 0-6
  uint8_t pad[2];
};

struct tfloor_saveable {
  int32_t baseLevel_mm;
  int32_t height_mm;
  uint8_t flags;
  uint8_t pad[3];
};

struct tfloors_saveable {
  uint32_t signature;
  uint8_t flags;
  uint8_t pad[3];
  tfloor_saveable floors[CFLASH_FLOORS_NUM];
};

struct tchecksums_saveable {
  uint16_t radio_checksum;
  uint16_t modes_checksum;
  uint16_t router_checksum;
  uint16_t floors_checksum;
};

// User-default blocks: packed, each ending with a CRC-16 (low byte first) over the rest.
struct __attribute__((packed)) DefaultModes {
  uint8_t mode_flags;
  uint8_t uart_speed_index;
  uint8_t protocol_flags;
  uint8_t interfacesControlFlags;
  uint8_t nmeaFramesMask;
  uint8_t nmeaNimbet;
  uint8_t telemetryInterval;
  uint8_t userPayloadPacketsNum;
  uint8_t userPayloadPacketsToDeviceNum;
  uint8_t mode_b12;
  uint8_t mode_b9;
  int64_t mask;  // bit i selects field i in the order above
  uint16_t crc;
};

struct __attribute__((packed)) DefaultRouter {
  int8_t temperature_air_minus23;
  uint16_t reserved0;
  int32_t latitude_x100ndeg;
  int32_t longitude_x100ndeg;
  uint32_t controlWord;
  uint8_t updateRateIndex;
  uint8_t nimbetsPosWindowSize;
  uint8_t nimbetsDistanceFilterSize;
  uint8_t minUsSignalQuality;
  uint8_t rssi_trust;
  uint8_t jitterAndTdmaMode;
  uint8_t jitterArea;
  uint8_t numNimbetsAnswersPerCycle;
  uint8_t m1m2_submap1_id;
  uint8_t m1m2_submap2_id;
  uint8_t measurement_mode;
  uint8_t spot_filtering_samples_and_flags;
  uint8_t spot_filtering_max_jump_x10cm;
  uint8_t no_consolix_restart_timeout;  // stored only: nothing in the router block matches it
  uint32_t controlWord2;
  int8_t timingCorrection_ms;
  int16_t distance_param_a;
  int16_t distance_param_b;
  int16_t distance_param_c;
  int64_t mask;  // bit i selects field i in the order above
  uint16_t crc;
};

struct __attribute__((packed)) DefaultFloor {
  int32_t baseLevel_mm;
  int32_t height_mm;
  uint8_t flags;
};

struct __attribute__((packed)) DefaultFloors {
  uint8_t flags;
  DefaultFloor floors[CFLASH_FLOORS_NUM];
  uint16_t crc;
};

struct tsaveable_data_cflash {
  uint32_t signature;
  tmode_saveable mode_saveable;
  trouter_saveable router_saveable;
  trouter_saveable2 router_saveable2;
  tfloors_saveable floors_saveable;
  uint32_t profileSignature;
  uint8_t systemProfile;
  uint8_t pad0;
  tchecksums_saveable checksums;
  DefaultModes defaultModes;
  DefaultRouter defaultRouter;
  DefaultFloors defaultFloors;
};

extern tsaveable_data_cflash saveable_data_cflash;

// ---- the layout, pinned -------------------------------------------------------------
// File offsets of a field of a block (macro so that it stays a constant expression).
#define CFLASH_OFS(block, field) \
  (offsetof(tsaveable_data_cflash, block) + offsetof(decltype(tsaveable_data_cflash::block), field))

static_assert(sizeof(tsaveable_data_cflash) == CFLASH_IMAGE_SIZE, "image size");
static_assert(sizeof(tmode_saveable) == 20 && sizeof(trouter_saveable) == 52, "block sizes");
static_assert(sizeof(trouter_saveable2) == 16 && sizeof(tfloors_saveable) == 200, "block sizes");
static_assert(sizeof(tfloor_saveable) == 12 && sizeof(tchecksums_saveable) == 8, "block sizes");
static_assert(sizeof(DefaultModes) == 21 && sizeof(DefaultRouter) == 50, "default block sizes");
static_assert(sizeof(DefaultFloor) == 9 && sizeof(DefaultFloors) == 147, "default block sizes");

static_assert(offsetof(tsaveable_data_cflash, signature) == 0, "layout");
static_assert(offsetof(tsaveable_data_cflash, mode_saveable) == 4, "layout");
static_assert(offsetof(tsaveable_data_cflash, router_saveable) == 24, "layout");
static_assert(offsetof(tsaveable_data_cflash, router_saveable2) == 76, "layout");
static_assert(offsetof(tsaveable_data_cflash, floors_saveable) == 92, "layout");
static_assert(offsetof(tsaveable_data_cflash, profileSignature) == 292, "layout");
static_assert(offsetof(tsaveable_data_cflash, systemProfile) == 296, "layout");
static_assert(offsetof(tsaveable_data_cflash, pad0) == 297, "layout");
static_assert(offsetof(tsaveable_data_cflash, checksums) == 298, "layout");
static_assert(offsetof(tsaveable_data_cflash, defaultModes) == 306, "layout");
static_assert(offsetof(tsaveable_data_cflash, defaultRouter) == 327, "layout");
static_assert(offsetof(tsaveable_data_cflash, defaultFloors) == 377, "layout");

static_assert(CFLASH_OFS(mode_saveable, signature) == 4, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_flags) == 8, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, uart_speed_index) == 9, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, protocol_flags) == 10, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, nmeaFramesMask) == 11, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, interfacesControlFlags) == 12, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, reserved1) == 13, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, reserved2) == 14, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, nmeaNimbet) == 15, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, telemetryInterval) == 16, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, userPayloadPacketsNum) == 17, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, userPayloadPacketsToDeviceNum) == 18, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_b12) == 19, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_b9) == 20, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_b13) == 21, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_b14) == 22, "mode layout");
static_assert(CFLASH_OFS(mode_saveable, mode_b15) == 23, "mode layout");

static_assert(CFLASH_OFS(router_saveable, signature) == 24, "router layout");
static_assert(CFLASH_OFS(router_saveable, temperature_air_minus23) == 28, "router layout");
static_assert(CFLASH_OFS(router_saveable, pad0) == 29, "router layout");
static_assert(CFLASH_OFS(router_saveable, reserved0) == 30, "router layout");
static_assert(CFLASH_OFS(router_saveable, latitude_x100ndeg) == 32, "router layout");
static_assert(CFLASH_OFS(router_saveable, longitude_x100ndeg) == 36, "router layout");
static_assert(CFLASH_OFS(router_saveable, controlWord) == 40, "router layout");
static_assert(CFLASH_OFS(router_saveable, updateRateIndex) == 44, "router layout");
static_assert(CFLASH_OFS(router_saveable, nimbetsPosWindowSize) == 45, "router layout");
static_assert(CFLASH_OFS(router_saveable, nimbetsDistanceFilterSize) == 46, "router layout");
static_assert(CFLASH_OFS(router_saveable, minUsSignalQuality) == 47, "router layout");
static_assert(CFLASH_OFS(router_saveable, rssi_trust) == 48, "router layout");
static_assert(CFLASH_OFS(router_saveable, jitterAndTdmaMode) == 49, "router layout");
static_assert(CFLASH_OFS(router_saveable, jitterArea) == 50, "router layout");
static_assert(CFLASH_OFS(router_saveable, numNimbetsAnswersPerCycle) == 51, "router layout");
static_assert(CFLASH_OFS(router_saveable, m1m2_submap1_id) == 52, "router layout");
static_assert(CFLASH_OFS(router_saveable, m1m2_submap2_id) == 53, "router layout");
static_assert(CFLASH_OFS(router_saveable, measurement_mode) == 54, "router layout");
static_assert(CFLASH_OFS(router_saveable, spot_filtering_samples_and_flags) == 55, "router layout");
static_assert(CFLASH_OFS(router_saveable, spot_filtering_max_jump_x10cm) == 56, "router layout");
static_assert(CFLASH_OFS(router_saveable, pad1) == 57, "router layout");
static_assert(CFLASH_OFS(router_saveable, controlWord2) == 60, "router layout");
static_assert(CFLASH_OFS(router_saveable, timingCorrection_ms) == 64, "router layout");
static_assert(CFLASH_OFS(router_saveable, pad2) == 65, "router layout");
static_assert(CFLASH_OFS(router_saveable, distance_param_a) == 66, "router layout");
static_assert(CFLASH_OFS(router_saveable, distance_param_b) == 68, "router layout");
static_assert(CFLASH_OFS(router_saveable, distance_param_c) == 70, "router layout");
static_assert(CFLASH_OFS(router_saveable, trackQualityRadiusMax) == 72, "router layout");
static_assert(CFLASH_OFS(router_saveable, trackQualityRadiusCoef) == 73, "router layout");
static_assert(CFLASH_OFS(router_saveable, trackQualityColorCoef) == 74, "router layout");
static_assert(CFLASH_OFS(router_saveable, pad3) == 75, "router layout");

static_assert(CFLASH_OFS(router_saveable2, signature) == 76, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, host_map_shift_x) == 80, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, host_map_shift_y) == 82, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, host_map_scale) == 84, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, oscill_skip_count) == 88, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, freq_group_measure_mode) == 89, "router2 layout");
static_assert(CFLASH_OFS(router_saveable2, pad) == 90, "router2 layout");

static_assert(CFLASH_OFS(floors_saveable, signature) == 92, "floors layout");
static_assert(CFLASH_OFS(floors_saveable, flags) == 96, "floors layout");
static_assert(CFLASH_OFS(floors_saveable, pad) == 97, "floors layout");
static_assert(CFLASH_OFS(floors_saveable, floors) == 100, "floors layout");
static_assert(offsetof(tfloor_saveable, baseLevel_mm) == 0 && offsetof(tfloor_saveable, height_mm) == 4 &&
                  offsetof(tfloor_saveable, flags) == 8 && offsetof(tfloor_saveable, pad) == 9,
              "floor layout");

static_assert(CFLASH_OFS(checksums, radio_checksum) == 298, "checksums layout");
static_assert(CFLASH_OFS(checksums, modes_checksum) == 300, "checksums layout");
static_assert(CFLASH_OFS(checksums, router_checksum) == 302, "checksums layout");
static_assert(CFLASH_OFS(checksums, floors_checksum) == 304, "checksums layout");

static_assert(CFLASH_OFS(defaultModes, mode_flags) == 306, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, uart_speed_index) == 307, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, protocol_flags) == 308, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, interfacesControlFlags) == 309, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, nmeaFramesMask) == 310, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, nmeaNimbet) == 311, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, telemetryInterval) == 312, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, userPayloadPacketsNum) == 313, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, userPayloadPacketsToDeviceNum) == 314, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, mode_b12) == 315, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, mode_b9) == 316, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, mask) == 317, "default modes layout");
static_assert(CFLASH_OFS(defaultModes, crc) == 325, "default modes layout");

static_assert(CFLASH_OFS(defaultRouter, temperature_air_minus23) == 327, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, reserved0) == 328, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, latitude_x100ndeg) == 330, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, longitude_x100ndeg) == 334, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, controlWord) == 338, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, updateRateIndex) == 342, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, nimbetsPosWindowSize) == 343, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, nimbetsDistanceFilterSize) == 344, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, minUsSignalQuality) == 345, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, rssi_trust) == 346, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, jitterAndTdmaMode) == 347, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, jitterArea) == 348, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, numNimbetsAnswersPerCycle) == 349, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, m1m2_submap1_id) == 350, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, m1m2_submap2_id) == 351, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, measurement_mode) == 352, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, spot_filtering_samples_and_flags) == 353, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, spot_filtering_max_jump_x10cm) == 354, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, no_consolix_restart_timeout) == 355, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, controlWord2) == 356, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, timingCorrection_ms) == 360, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, distance_param_a) == 361, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, distance_param_b) == 363, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, distance_param_c) == 365, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, mask) == 367, "default router layout");
static_assert(CFLASH_OFS(defaultRouter, crc) == 375, "default router layout");

static_assert(CFLASH_OFS(defaultFloors, flags) == 377, "default floors layout");
static_assert(CFLASH_OFS(defaultFloors, floors) == 378, "default floors layout");
static_assert(CFLASH_OFS(defaultFloors, crc) == 522, "default floors layout");
static_assert(offsetof(DefaultFloor, baseLevel_mm) == 0 && offsetof(DefaultFloor, height_mm) == 4 &&
                  offsetof(DefaultFloor, flags) == 8,
              "default floor layout");
