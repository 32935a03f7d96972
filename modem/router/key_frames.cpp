/*
 * Picks the time resets that become key frames by counting calls, with a one-shot force that
 * overrides the count.
 */
#include "router/key_frames.h"

#include <cstdint>

#include "soft_functions/cflash.h"

namespace {
bool keyFrameForceSendNeeded = false;
uint8_t keyFramePrescaler = 0;
}  // namespace

void key_frames_init() {
  keyFrameForceSendNeeded = false;
  keyFramePrescaler = 0;
}

void keyFrameForce() { keyFrameForceSendNeeded = true; }

bool keyFrameSendNeeded() {
  if (keyFrameForceSendNeeded) {
    keyFrameForceSendNeeded = false;
    keyFramePrescaler = 0;
    return true;
  }
  // With a period of 10, nine calls return false and the tenth returns true.
  if (++keyFramePrescaler < getTimeResetKeyFramePeriod()) return false;
  keyFramePrescaler = 0;
  return true;
}
