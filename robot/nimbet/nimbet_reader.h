// The reader thread of one beacon: finds and opens its port, sends the user data and
// the radio-settings reads, reads the line one byte at a time into the frame parser and
// hands each good frame to the handlers under the reader's lock.
#pragma once

#include <atomic>

#include "nimbet/nimbet.h"
#include "nimbet/nimbet_codec.h"

namespace qxrobot {

// The thread's own state: its port and receive state, never shared.
struct NimbetReaderState {
  int fd = -1;
  double nextCheck = -1;  // negative: no port check scheduled
  double lastByte = 0;
  NimbetParser parser;
};

// When either reader last asked its beacon for the radio settings.
extern std::atomic<double> nimbetLastRadioRequest;

void nimbetReaderInit(QuorvantixNimbet* n, NimbetReaderState& s, double now);
// One turn of the thread's loop (waits at most about 50 ms).
void nimbetReaderTurn(QuorvantixNimbet* n, NimbetReaderState& s);
// Closes the port and frees its slot.
void nimbetReaderClose(QuorvantixNimbet* n, NimbetReaderState& s);
// The radio-settings read over the open port; true when both answers were good.
bool nimbetReadRadioSettings(QuorvantixNimbet* n, int fd);

void nimbet_reader_thread(QuorvantixNimbet* n);

}  // namespace qxrobot
