// The host's oscilloscope reads: trace parts (0x03xx with low nibble 3 to 14) and the
// self-oscillogram request (0x23xx). Both are answered for a device only.
#include "dev_functions/oscill.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"

namespace {

constexpr uint8_t DEV_RQ_SELF_OSCILLOGRAM = 18;
constexpr uint8_t SELF_OSCILL_ANSWER_SIZE = 130;
constexpr uint8_t TRACE_CODE_HIGH = 0x03;
constexpr uint8_t TRACE_NIBBLE_FIRST = 3;
constexpr uint8_t TRACE_NIBBLE_LAST = 14;

}  // namespace

bool mb_slave_is_oscill_trace_code(uint16_t code) {
  const uint8_t nibble = code & 0x0F;
  return (code >> 8) == TRACE_CODE_HIGH && nibble >= TRACE_NIBBLE_FIRST && nibble <= TRACE_NIBBLE_LAST;
}

void mb_answer_no_answer(const MbRequest&) {}

void mb_answer_read_ultrasound_rcv_data_router(const MbRequest& rq) {
  // The request frame is read before the answer data overwrite it in the same buffer.
  uint8_t* frame = mb_slave_buffer();
  if (!oscill_process_usb_request(rq.address, frame, frame + MB_OFS_READ_DATA)) return mb_slave_answer_err(MBE_REFUSED);
  mb_slave_answer_read_generic(OSCILL_ANSWER_SIZE, MB_MODE_AT_ONCE);
}

void mb_answer_read_ultrasound_selfrcv_data_router(const MbRequest& rq) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_SELF_OSCILLOGRAM, MB_MODE_FROM_REQUEST);
  oscill_process_usb_request_selfrcv(rq.address, mb_slave_buffer());
  mb_slave_zero_out_data(SELF_OSCILL_ANSWER_SIZE);
  mb_slave_answer_read_generic(SELF_OSCILL_ANSWER_SIZE, mode);
}
