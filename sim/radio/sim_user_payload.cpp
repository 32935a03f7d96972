/*
 * Carries user payload blocks both ways between the modem and a simulated device. Blocks from the
 * modem are decoded out of the frames a device has kept as heard; a block from a device is built
 * as a frame and queued on the board at once, without the answer delay.
 */
#include "sim/radio/sim_user_payload.h"

#include <algorithm>
#include <cstdio>

#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_radio_frame.h"
#include "sim/radio/sim_radio_world.h"

namespace qxsim {

namespace {

constexpr size_t kFlagAt = 0;
constexpr size_t kSizeAt = 1;
constexpr size_t kDataAt = 2;

}  // namespace

bool simDecodeUserPayload(const SimRadioRequest& rq, Bytes* data) {
  const Bytes& f = rq.fields;
  if (rq.function != kUserPayloadFunction || f.size() < kDataAt || f[kFlagAt] != kUserPayloadToDeviceFlag) return false;
  const size_t n = f[kSizeAt];
  // The size check above keeps this subtraction from wrapping. With 10 field bytes a size of 8
  // passes and 9 fails; a size of 0 passes with empty data.
  if (n > f.size() - kDataAt) return false;
  data->assign(f.begin() + kDataAt, f.begin() + static_cast<std::ptrdiff_t>(kDataAt + n));
  return true;
}

bool simUserPayloadFrame(uint8_t sender, const Bytes& data, Bytes* frame) {
  if (data.empty() || data.size() > kUserPayloadDeviceMax) return false;
  // Byte 0 stays 0, where a block from the modem has its flag.
  Bytes payload(2 + data.size(), 0);
  payload[1] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), payload.begin() + 2);
  *frame = simAnswerFrame(sender, kUserPayloadFunction, payload);
  return true;
}

std::string simUserPayloadLines(const SimRadioDevice& d) {
  std::string out;
  for (const SimHeardFrame& h : d.heard) {
    Bytes data;
    if (!simDecodeUserPayload(h.rq, &data)) continue;
    char head[32];
    std::snprintf(head, sizeof head, "%.6f ", h.time);
    out += head + toHex(data) + "\n";
  }
  return out;
}

const char* SimRadioWorld::payloadFromWords(SimMotherboard& mb, const std::vector<std::string>& w) {
  unsigned address = 0;
  char extra = 0;
  Bytes data, frame;
  // The %c catches anything after the number: "12x" converts two items and is refused.
  if (w.size() != 4 || std::sscanf(w[2].c_str(), "%u%c", &address, &extra) != 1 || address == 0 || address > 254)
    return "bad address";
  // When several devices share the address, the first one sends.
  SimRadioDevice* d = find(static_cast<uint8_t>(address));
  if (!d) return "no such device";
  if (!parseHex(w[3], &data) || !simUserPayloadFrame(d->id.address, data, &frame)) return "bad payload";
  mb.injectDeviceAnswer(d->id.address, d->rssi, frame);
  return nullptr;
}

}  // namespace qxsim
