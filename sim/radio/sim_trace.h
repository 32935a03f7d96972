// The oscilloscope trace a simulated receiver answers to the modem's 'Z' request: nine
// 39-byte function-89 frames [receiver][89][0][32 data][part][extra][CRC], parts 0-7
// of the 256-sample trace then part 8 of 32 additional bytes. The trace is a flat
// baseline with one pulse where the transmitter's sound arrives: sample
// (distance in cm - shift) / scale. Extra byte: receive shift low byte in part 0, high
// byte in part 1, the device's stage byte in part 7, else 0.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

constexpr uint8_t kTraceRequestFunction = 'Z';
constexpr uint8_t kTraceAnswerFunction = 89;
constexpr uint8_t kTraceFrames = 9;
constexpr size_t kTraceFrameSize = 39;
constexpr size_t kTraceSamples = 256;
constexpr uint8_t kTraceBaseline = 16;
constexpr uint8_t kTracePulse = 200;
constexpr size_t kTracePulseWidth = 4;

struct SimTraceRequest {
  uint8_t modeCode = 0;
  uint8_t transmitter = 0;
  uint16_t shiftCm = 0;
  uint8_t scale = 1;
  bool self = false;
};

// The request's fields after the function code: [mode][gain, 2][transmitter][shift, 2]
// [scale][self]; false when it is not a 'Z' request or too short.
bool simDecodeTraceRequest(const SimRadioRequest& rq, SimTraceRequest* out);
// The 256 samples for a distance in mm (negative: not placed, no pulse).
Bytes simTraceSamples(const SimTraceRequest& q, double distanceMm);
// The nine frames; part `lostPart` (none when outside 0-8) is left out.
std::vector<Bytes> simTraceFrames(uint8_t receiver, const SimTraceRequest& q, double distanceMm, uint8_t stage,
                                  int lostPart = -1);

}  // namespace qxsim
