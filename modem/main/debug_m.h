// The debug-output switch and its category mask. The SIGINT/SIGQUIT handler flips it
// while the main thread reads it, so both words are lock-free atomics.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> debugMode;
extern std::atomic<bool> debugEnabled;
extern const uint32_t debugModeSaved;

bool isDebugMode(uint32_t mask);
void setDebugMode(bool v);
void switchDebugMode();
