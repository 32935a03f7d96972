// What a reader does with one good frame from its beacon: the stream data, the writes
// to the robot and the reads from it, each with its reply. The caller holds the
// reader's lock_; the motors board is reached only through its setters.
#pragma once

#include <cstdint>

#include "nimbet/nimbet.h"
#include "nimbet/nimbet_codec.h"

namespace qxrobot {

struct NimbetFrameIn {
  uint8_t type;
  uint16_t code;
  const uint8_t* payload;
  uint8_t size;
};

// Where a handler's effects go: the reply onto the reader's port and the voice prompts.
struct NimbetOutputs {
  void (*send)(void* ctx, const NimbetBytes& frame);
  void* ctx;
  void (*play)(const char* path);
};

void nimbetHandleFrame(QuorvantixNimbet* n, const NimbetFrameIn& f, double now, const NimbetOutputs& out);

// Forgets when the stop block and each prompt last ran (shared by both readers).
void nimbetHandlersReset();

}  // namespace qxrobot
