/*
 * Decodes a trace request, computes the samples for a distance and cuts them into answer frames.
 * The request's shift and scale decide where the pulse falls, and its mode code fills the
 * additional bytes; no state is kept between calls.
 */
#include "sim/radio/sim_trace.h"

namespace qxsim {

namespace {
constexpr size_t kPartSize = 32;
constexpr size_t kRequestFields = 8;
}  // namespace

bool simDecodeTraceRequest(const SimRadioRequest& rq, SimTraceRequest* out) {
  if (rq.function != kTraceRequestFunction || rq.fields.size() < kRequestFields) return false;
  const Bytes& f = rq.fields;
  out->modeCode = f[0];
  out->transmitter = f[3];
  out->shiftCm = static_cast<uint16_t>(f[4] | (f[5] << 8));
  // A scale of 0 becomes 1, because simTraceSamples divides by it.
  out->scale = f[6] ? f[6] : 1;
  out->self = f[7] != 0;
  return true;
}

Bytes simTraceSamples(const SimTraceRequest& q, double distanceMm) {
  Bytes s(kTraceSamples, kTraceBaseline);
  if (distanceMm < 0) return s;
  // For 2500 mm, shift 50 and scale 2 this is (250 - 50) / 2 = 100, so samples 100-103 carry the
  // pulse.
  const double at = (distanceMm / 10.0 - q.shiftCm) / q.scale;
  if (at < 0 || at >= static_cast<double>(kTraceSamples)) return s;
  const size_t first = static_cast<size_t>(at);
  // A pulse that starts near the end is cut there: from 254 it fills 254 and 255 only.
  for (size_t k = first; k < first + kTracePulseWidth && k < kTraceSamples; ++k) s[k] = kTracePulse;
  return s;
}

std::vector<Bytes> simTraceFrames(uint8_t receiver, const SimTraceRequest& q, double distanceMm, uint8_t stage,
                                  int lostPart) {
  const Bytes samples = simTraceSamples(q, distanceMm);
  std::vector<Bytes> frames;
  for (uint8_t part = 0; part < kTraceFrames; ++part) {
    // The other parts keep their numbers, so the gap shows in the sequence.
    if (part == lostPart) continue;
    Bytes p(1, 0);
    p.reserve(kPartSize + 3);
    if (part < 8) {
      p.insert(p.end(), samples.begin() + part * kPartSize, samples.begin() + (part + 1) * kPartSize);
    } else {
      for (size_t i = 0; i < kPartSize; ++i) p.push_back(static_cast<uint8_t>(q.modeCode + i));
    }
    p.push_back(part);
    p.push_back(part == 0 ? static_cast<uint8_t>(q.shiftCm & 0xFF)
                          : part == 1 ? static_cast<uint8_t>(q.shiftCm >> 8) : part == 7 ? stage : 0);
    frames.push_back(simAnswerFrame(receiver, kTraceAnswerFunction, p));
  }
  return frames;
}

}  // namespace qxsim
