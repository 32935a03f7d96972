// The pin levels that our GPIO stand-in and a simulated peer share. The block lives in
// the peer's memory (in-process) or in a shared-memory mapping (separate process), so
// a pin read is a memory load, never a system call.
#pragma once

#include <atomic>
#include <cstdint>

namespace qxwpi {

constexpr int kPinCount = 64;
constexpr uint32_t kPinBankMagic = 0x51585750;  // "PWXQ"
constexpr uint8_t kNotDriven = 2;

// All fields are lock-free atomics: the peer drives inputs from its own thread while
// the program reads them.
struct PinBank {
  std::atomic<uint32_t> magic;
  std::atomic<uint8_t> mode[kPinCount];      // INPUT 0 / OUTPUT 1, set by the program
  std::atomic<uint8_t> pull[kPinCount];      // PUD_OFF / PUD_DOWN / PUD_UP, set by the program
  std::atomic<uint8_t> out[kPinCount];       // level the program drives on its outputs
  std::atomic<uint8_t> peerDrive[kPinCount]; // 0, 1 or kNotDriven, set by the peer
  // While positive, reads of the pin give heldLevel and count down: models a line
  // that stays inactive for that many reads (a slow or silent peer).
  std::atomic<int32_t> heldReads[kPinCount];
  std::atomic<uint8_t> heldLevel[kPinCount];
};

inline void pinBankReset(PinBank& b) {
  for (int i = 0; i < kPinCount; i++) {
    b.mode[i].store(0);
    b.pull[i].store(0);
    b.out[i].store(0);
    b.peerDrive[i].store(kNotDriven);
    b.heldReads[i].store(0);
    b.heldLevel[i].store(1);
  }
  b.magic.store(kPinBankMagic);
}

// The level the program sees on a pin: its own output level, else what the peer
// drives, else the pull level (an input with no pull reads high).
inline int pinBankRead(PinBank& b, int pin) {
  if (pin < 0 || pin >= kPinCount) return 0;
  if (b.heldReads[pin].load(std::memory_order_relaxed) > 0) {
    if (b.heldReads[pin].fetch_sub(1, std::memory_order_relaxed) > 0)
      return b.heldLevel[pin].load(std::memory_order_relaxed);
  }
  if (b.mode[pin].load(std::memory_order_relaxed) == 1) return b.out[pin].load(std::memory_order_relaxed);
  uint8_t d = b.peerDrive[pin].load(std::memory_order_acquire);
  if (d != kNotDriven) return d;
  return b.pull[pin].load(std::memory_order_relaxed) == 1 ? 0 : 1;
}

}  // namespace qxwpi
