// The simulated devices' reading of request frames against any bytes. Input: byte 0 the
// destination, the rest the frame from its function code on. Checked: a refused frame
// leaves the decoded request as it was; an accepted one keeps every byte after the
// function code, and a write's data is exactly its size byte's count inside the frame;
// a device's answer to it ends in a good CRC-16/MODBUS, names the device (or the wrong
// sender it was told to use) and fits one radio frame; an ulto-map chunk stays inside
// the frame; a user payload block is exactly its size byte's count inside the frame, a
// refused one leaves the data as it was, and a device's own block of those bytes is a
// whole answer frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/radio/sim_radio_device.h"
#include "sim/radio/sim_radio_frame.h"
#include "sim/radio/sim_user_payload.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkAnswer(const qxsim::SimRadioDevice& d, const qxsim::Bytes& a) {
  if (a.empty()) return;
  require(a.size() >= 4 && a.size() <= 255 + 5 + 2);
  require(calc_crc16(a.data(), static_cast<uint16_t>(a.size())) == 0);
  require(a[0] == d.id.address || a[0] == d.fakeSender);
}

void checkUserPayload(const qxsim::SimRadioRequest& rq) {
  qxsim::Bytes block = {0xEE};
  if (!qxsim::simDecodeUserPayload(rq, &block)) {
    require(block == qxsim::Bytes{0xEE});
    return;
  }
  require(rq.fields.size() >= 2 && block.size() == rq.fields[1] && 2 + block.size() <= rq.fields.size());
  qxsim::Bytes frame;
  if (!qxsim::simUserPayloadFrame(7, block, &frame)) {
    require(block.empty() || block.size() > qxsim::kUserPayloadDeviceMax);
    return;
  }
  require(frame.size() == 4 + block.size() + 2 && frame[0] == 7 && frame[3] == block.size());
  require(calc_crc16(frame.data(), static_cast<uint16_t>(frame.size())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256) return 0;
  const std::vector<uint8_t> frame(data + 1, data + size);  // exactly its bytes
  qxsim::SimRadioRequest rq;
  rq.function = 0xEE;
  std::string why;
  if (!qxsim::simDecodeRequest(data[0], frame.data(), frame.size(), &rq, &why)) {
    require(rq.function == 0xEE && rq.fields.empty() && !why.empty());
    return 0;
  }
  require(rq.destination == data[0] && rq.function == frame[0]);
  require(rq.fields.size() == frame.size() - 1);
  if (rq.function == 16) require(rq.data.size() == frame[5] && 6 + rq.data.size() <= frame.size());
  qxsim::SimUltomapChunk chunk;
  if (qxsim::simDecodeUltomapChunk(rq, &chunk)) require(6 + chunk.chunk.size() <= rq.fields.size());
  checkUserPayload(rq);

  qxsim::SimDeviceIdentity id;
  id.address = data[0] == 0 ? 5 : data[0];
  for (int fault = 0; fault <= static_cast<int>(qxsim::SimAnswerFault::ErrorBit); fault++) {
    qxsim::SimRadioDevice d(id);
    d.fault = static_cast<qxsim::SimAnswerFault>(fault);
    d.sizeDelta = (size & 1) ? 3 : -200;
    d.fakeSender = 9;
    qxsim::SimDeviceChange change;
    checkAnswer(d, d.respond(rq, &change));
    d.wakes(rq);
    d.apply(change);
    require(change.newAddress < 256 && change.channel < 256);
  }
  return 0;
}
