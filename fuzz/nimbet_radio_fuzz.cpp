// The beacon's radio-settings answers as any bytes. Checked: an answer is taken only when
// it is long enough and its first 53 (or 13) bytes have a zero CRC, its fields come from
// the offsets of its chip, and a refused answer leaves the results untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "main/robot_utils.h"
#include "nimbet/nimbet_codec.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qxrobot::NimbetAnswerResult;
  qxrobot::NimbetRadioChip chip{true, 0xAB, 0xCD};
  const NimbetAnswerResult r = qxrobot::nimbetParseRadioChipAnswer(data, size, chip);
  if (size < qxrobot::NIMBET_RADIO_CHIP_ANSWER) {
    require(r == NimbetAnswerResult::wrongSize);
  } else {
    const bool crcOk = qxrobot::robot_crc16(data, qxrobot::NIMBET_RADIO_CHIP_ANSWER) == 0;
    require((r == NimbetAnswerResult::ok) == crcOk);
  }
  if (r == NimbetAnswerResult::ok) {
    const bool cc1200 = data[3] == 0x49 && data[4] == 0xA6;
    require(chip.cc1200 == cc1200);
    require(chip.address == (cc1200 ? data[5] : data[12]) && chip.rawChannel == (cc1200 ? data[50] : data[13]));
  } else {
    require(chip.cc1200 && chip.rawChannel == 0xAB && chip.address == 0xCD);
  }
  uint8_t band = 0xEE;
  const NimbetAnswerResult c = qxrobot::nimbetParseControlAnswer(data, size, band);
  if (c == NimbetAnswerResult::ok) {
    require(size >= qxrobot::NIMBET_CONTROL_ANSWER && band == data[6] >> 3 && band <= 31);
    require(qxrobot::robot_crc16(data, qxrobot::NIMBET_CONTROL_ANSWER) == 0);
  } else {
    require(band == 0xEE);
  }
  return 0;
}
