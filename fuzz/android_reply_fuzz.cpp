// The phone's reply decoder against any bytes. Checked against a model of the reply:
// only exactly 39 bytes are looked at, a good result needs a zero CRC and the FF 47
// start, data are taken only for id 65 and then are the flag bits and button word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "main/android_codec.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qxrobot::AndroidReplyResult;
  qxrobot::AndroidReply r = qxrobot::androidDecodeReply(data, size);
  if (size != qxrobot::ANDROID_REPLY_SIZE) {
    require(r.result == AndroidReplyResult::badSize && !r.hasData);
    return 0;
  }
  bool crcOk = calc_crc16(data, static_cast<uint16_t>(size)) == 0;
  bool start = data[0] == 0xFF && data[1] == 0x47;
  AndroidReplyResult expected =
      !crcOk ? AndroidReplyResult::crcFailed : start ? AndroidReplyResult::good : AndroidReplyResult::notPacket;
  require(r.result == expected);
  uint16_t id = static_cast<uint16_t>(data[2] | (data[3] << 8));
  require(r.hasData == (expected == AndroidReplyResult::good && id == 65));
  if (!r.hasData) {
    require(!r.data.piCpuIdAccepted && !r.data.odoCpuIdAccepted && !r.data.nimbetsStatusAccepted &&
            r.data.buttons == 0);
    return 0;
  }
  require(r.id == 65);
  require(r.data.piCpuIdAccepted == ((data[5] & 1) != 0));
  require(r.data.odoCpuIdAccepted == ((data[5] & 2) != 0));
  require(r.data.nimbetsStatusAccepted == ((data[5] & 0x0C) == 0x0C));
  require(r.data.buttons == static_cast<uint16_t>(data[6] | (data[7] << 8)));
  return 0;
}
