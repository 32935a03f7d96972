// Guard constants of the device radio protocol: the modem puts one into data bytes 0-3
// of the commands that reset, put to sleep, reconfigure or reflash a device, and the
// device firmware (and our simulated firmware in sim/radio) compares it before it acts.
// A guard against stray or corrupted frames acting by chance, not a secret: both sides
// include this one header so they can never disagree.
#pragma once

#include <cstdint>

// The four bytes in the order they go on air, and the same value read little-endian.
constexpr uint8_t RADIO_GUARD_FORCE_RESET[4] = {0x52, 0x53, 0x54, 0x21};  // register 0xB000
constexpr uint8_t RADIO_GUARD_FORCE_SLEEP[4] = {0x53, 0x4C, 0x50, 0x21};  // register 0xB006
constexpr uint8_t RADIO_GUARD_MISC[4] = {0x4D, 0x53, 0x43, 0x21};         // register 0xB007
// Register 0xFB00 carries one of two constants: the host's start of the modem's own
// upload, and the acknowledgement that lets a device start flashing (the one the modem
// sends on to devices).
constexpr uint8_t RADIO_GUARD_FLASH_START_MODEM[4] = {0x52, 0x55, 0x4E, 0x21};
constexpr uint8_t RADIO_GUARD_FLASH_START[4] = {0x47, 0x4F, 0x21, 0x21};

constexpr uint32_t radioGuardValue(const uint8_t (&g)[4]) {
  return static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 8 | static_cast<uint32_t>(g[2]) << 16 |
         static_cast<uint32_t>(g[3]) << 24;
}

// The guard a write to this register must carry, or nullptr when it needs none.
inline const uint8_t* radioGuardFor(uint16_t registerCode) {
  switch (registerCode) {
    case 0xB000: return RADIO_GUARD_FORCE_RESET;
    case 0xB006: return RADIO_GUARD_FORCE_SLEEP;
    case 0xB007: return RADIO_GUARD_MISC;
    case 0xFB00: return RADIO_GUARD_FLASH_START;
    default: return nullptr;
  }
}
