// The settings store: the live record saveable_data_cflash, loaded from and saved to
// "settings.bin" in the working directory, its hard and user defaults, the checksums
// the host compares, raw file access for the host, and the getters read on hot paths.
// Main thread only.
#pragma once

#include <cstdint>

#include "router/router_settings_access.h"
#include "soft_functions/cflash_image.h"

constexpr const char* CFLASH_FILE_NAME = "settings.bin";

// Checksums of the live blocks (memory only); radio_checksum is always 0.
extern tchecksums_saveable checksums_current;

// UART speeds in bit/s by index.
constexpr int CFLASH_UART_SPEEDS_NUM = 7;
extern const uint32_t uart_speeds[CFLASH_UART_SPEEDS_NUM];

// Loads "settings.bin" into the live record, repairs what is missing or damaged (then
// saves at once) and recomputes checksums_current. Bytes the file does not supply keep
// what the record held, so an in-process restart keeps its valid floors and profile.
void cflash_init();
// True when the file gave all 524 bytes and nothing needed repair.
bool cflash_read_and_check_saveable();
// Writes the whole image, power-safe. False (with "Save file error") when it failed;
// the live record is unchanged either way.
bool cflash_save_saveable();

// Restore a block from its hard defaults (when isHardDefault) and then from the host's
// user-default block, field by field under its mask. None of them saves the file.
void cflash_set_default_modes(bool isHardDefault);
void cflash_set_default_router(bool isHardDefault);
void cflash_set_default_router2(bool isHardDefault);
void cflash_set_default_floors();
// Factory defaults: modes and router blocks from their hard defaults, the floors from
// theirs, then saved. When the save fails the live record goes back to what it was.
bool cflash_set_defaults();

// The host's user-default blocks by data id (5 modes, 6 router, 7 floors).
constexpr uint8_t CFLASH_DEFAULTS_MODES = 5;
constexpr uint8_t CFLASH_DEFAULTS_ROUTER = 6;
constexpr uint8_t CFLASH_DEFAULTS_FLOORS = 7;
// Size of a user-default block, 0 for an id that names none.
uint16_t cflash_defaults_part_size(uint8_t dataId);
// Copies the block's size bytes from src into the image and replaces its last two bytes
// by the CRC-16/MODBUS of the bytes before them. False for an id that names no block.
bool updateDefaultsPart(uint8_t dataId, const uint8_t* src);

void cflash_recalc_current_checksums();
// True when the live modes, router and floors equal the blocks as last defaulted.
bool cflash_checksums_default();
uint16_t getModesChecksum();
uint16_t getRouterChecksum();
uint16_t getFloorsChecksum();

// Raw access for the host. A read past the end of the file gives 0xFF bytes; dest holds
// dsize bytes. A write at offset 0 truncates, at the current end appends, inside the
// file overwrites in place; an offset beyond the end, or a block reaching past the
// image size, is refused. Neither touches the live record.
bool cflash_read_data_dump(uint32_t adr, uint16_t dsize, uint8_t* dest);
bool cflash_write_data_dump(uint32_t adr, uint32_t dsize, const uint8_t* buf);

// ---- getters: plain bit extractions on the live record ------------------------------
namespace cflash_detail {
inline const tmode_saveable& modes() { return saveable_data_cflash.mode_saveable; }
inline bool bit(uint8_t v, int n) { return (v >> n) & 1u; }
}  // namespace cflash_detail

// 0 binary stream frames, 6 binary frames plus timing records, 1 NMEA, others nothing.
inline uint8_t cflash_GetSerialMode() { return cflash_detail::modes().protocol_flags & 0x0F; }
inline uint8_t getStreamingMode() { return (cflash_detail::modes().protocol_flags >> 5) & 0x03; }
inline bool cflash_QualityStreamEnabled() { return cflash_detail::bit(cflash_detail::modes().protocol_flags, 7); }
inline bool streamRawDistancesEnabled() {
  return router_settings_manual_distances_active() ||
         cflash_detail::bit(cflash_detail::modes().interfacesControlFlags, 5);
}
inline bool streamTelemetryEnabled() { return cflash_detail::bit(cflash_detail::modes().interfacesControlFlags, 7); }

inline uint8_t geofencingPinMode() { return cflash_detail::modes().mode_b12 & 0x03; }
inline bool submapIslandsEnabled() { return cflash_detail::bit(cflash_detail::modes().mode_b12, 5); }
inline bool mfNIA_totalEmissionMode() { return cflash_detail::bit(cflash_detail::modes().mode_b12, 6); }
inline bool isApproachCtrlMode() { return cflash_detail::bit(cflash_detail::modes().mode_b12, 7); }

inline bool streamDebuggingEnabled() { return cflash_detail::bit(cflash_detail::modes().mode_b9, 2); }
inline bool isGlobalStreamingTimestamp() { return cflash_detail::bit(cflash_detail::modes().mode_b9, 3); }
inline bool useRS485ForModemToBeaconCommunication() { return cflash_detail::bit(cflash_detail::modes().mode_b9, 4); }
inline bool streamLocationsEnabled() { return !cflash_detail::bit(cflash_detail::modes().mode_b9, 5); }
inline bool radioResiliencyEnabled() { return cflash_detail::bit(cflash_detail::modes().mode_b9, 6); }
inline bool nimbetAddressInNMEA() { return cflash_detail::bit(cflash_detail::modes().mode_b9, 7); }
// User payload blocks sent to devices after each time reset (5 bits; 0 sends none).
inline uint8_t userPayloadPacketsToDeviceNum() { return cflash_detail::modes().userPayloadPacketsToDeviceNum & 0x1F; }

// Seconds; a stored 0 means 10.
inline uint32_t radioResiliencyTimeout_sec() {
  uint8_t v = cflash_detail::modes().mode_b14;
  return v == 0 ? 10u : v;
}

// The RS485 rate: bits 0-3 of uart_speed_index, an index above the table taken as its last.
inline uint32_t getUartSpeed() {
  uint8_t i = cflash_detail::modes().uart_speed_index & 0x0F;
  return uart_speeds[i < CFLASH_UART_SPEEDS_NUM ? i : CFLASH_UART_SPEEDS_NUM - 1];
}
// Payload bit/s over RS485 to the beacons (8 of 11 bits a byte), 0 while that link is off.
inline uint32_t rs485ForBeaconsSpeed() {
  return useRS485ForModemToBeaconCommunication() ? (getUartSpeed() / 11) * 8 : 0;
}

inline uint8_t getJitterMode() { return saveable_data_cflash.router_saveable.jitterAndTdmaMode & 0x03; }
inline uint8_t getTDMAMode() { return (saveable_data_cflash.router_saveable.jitterAndTdmaMode >> 2) & 0x03; }
// Every tenth inverse-system time reset is a key frame.
inline uint8_t getTimeResetKeyFramePeriod() { return 10; }
