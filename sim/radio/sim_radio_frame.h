// The simulated device firmware's own reading of the request frames the modem sends
// (written apart from the modem's builders, so that a test checks one against the
// other) and its building of answer frames. Every read checks the length first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

using Bytes = std::vector<uint8_t>;

// A request frame as a device hears it: the destination and the bytes handed over from
// the function code on.
struct SimRadioRequest {
  uint8_t destination = 0;
  uint8_t function = 0;
  // Register reads (3) and writes (16).
  uint16_t code = 0;
  uint8_t p1 = 0, p2 = 0;                // read parameters
  uint8_t reserved0 = 0, reserved1 = 0;  // write reserved bytes
  Bytes data;                            // write data (its size byte's count)
  // Every byte after the function code, for the other functions.
  Bytes fields;
};

// False (with the reason) for a frame too short for its function's fields, or a write
// whose size byte reaches beyond the frame; out is then left as it was.
bool simDecodeRequest(uint8_t destination, const uint8_t* bytes, size_t n, SimRadioRequest* out, std::string* why);

// A device's own reading of the radio parameter options (0x0101): new address (code 0)
// and channel (code 9); codes 16 and more, or an item cut short, end the walk.
struct SimRadioOptionChange {
  int newAddress = -1;  // -1 none
  int channel = -1;
};
SimRadioOptionChange simReadRadioOptions(const Bytes& data);

// Guarded writes: true when data bytes 0-3 carry the register's guard (or it needs none).
bool simGuardMatches(uint16_t code, const Bytes& data);

// Ulto-map chunk (function 117, sub-code 6): offset, chunk bytes and the last-chunk flag.
struct SimUltomapChunk {
  uint32_t offset = 0;
  Bytes chunk;
  bool last = false;
};
bool simDecodeUltomapChunk(const SimRadioRequest& rq, SimUltomapChunk* out);

// Answer frames, with their CRC-16/MODBUS: [sender][function][payload][CRC].
Bytes simAnswerFrame(uint8_t sender, uint8_t function, const Bytes& payload);
// Read answer [sender][3][count][data][CRC].
Bytes simReadAnswer(uint8_t sender, const Bytes& data);
// Write answer [sender][16][code][reserved0][reserved1][size][CRC].
Bytes simWriteAnswer(uint8_t sender, const SimRadioRequest& rq);
// Error answer [sender][function | 0x80][code][CRC].
Bytes simErrorAnswer(uint8_t sender, uint8_t function, uint8_t code);

}  // namespace qxsim
