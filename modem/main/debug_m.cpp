#include "main/debug_m.h"

static_assert(std::atomic<uint32_t>::is_always_lock_free, "debug mask must be signal-safe");
static_assert(std::atomic<bool>::is_always_lock_free, "debug flag must be signal-safe");

std::atomic<uint32_t> debugMode{0};
std::atomic<bool> debugEnabled{false};
const uint32_t debugModeSaved = 0xFFF;

bool isDebugMode(uint32_t mask) { return (mask & debugMode.load(std::memory_order_relaxed)) != 0; }

void setDebugMode(bool v) {
  debugMode.store(v ? debugModeSaved : 0, std::memory_order_relaxed);
  debugEnabled.store(v, std::memory_order_relaxed);
}

void switchDebugMode() { setDebugMode(!debugEnabled.load(std::memory_order_relaxed)); }
