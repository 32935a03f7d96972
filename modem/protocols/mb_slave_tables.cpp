// The request tables of the host protocol: one row per request code (or family of
// codes under a mask) with its length rule and its two handlers.
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"

namespace {

constexpr uint16_t kFullCode = 0xFFFF;
constexpr uint16_t kHighByte = 0xFF00;

// Reads carry no data: their length rule is the fixed request layout.
const MbTableRow kReadRows[] = {
    {0x1201, kFullCode, 0, 0, mb_answer_read_control_parameters_modem, mb_answer_read_control_parameters_device},
    {0xFE00, kFullCode, 0, 0, mb_answer_read_versions_modem, mb_answer_read_versions_device},
    {0xFE01, kFullCode, 0, 0, mb_answer_read_versions_and_id_modem, mb_answer_read_versions_and_id_device},
    {0x2300, kHighByte, 0, 0, mb_answer_no_answer, mb_answer_read_ultrasound_selfrcv_data_router},
};

// The trace codes share their high byte with full codes (0x0301), so a predicate picks them.
const MbTableRow kTraceRow = {0x0300, kHighByte, 0, 0, mb_answer_no_answer, mb_answer_read_ultrasound_rcv_data_router};

const MbTableRow kWriteRows[] = {
    {0x1201, kFullCode, 8, 16, mb_write_control_parameters_modem, mb_write_control_parameters_device},
};

template <size_t N>
const MbTableRow* findRow(const MbTableRow (&rows)[N], uint16_t code) {
  for (const MbTableRow& r : rows)
    if ((code & r.mask) == r.code) return &r;
  return nullptr;
}

bool run(const MbTableRow* row, const MbRequest& rq) {
  if (!row) return false;
  (rq.device ? row->device : row->modem)(rq);
  return true;
}

}  // namespace

bool mb_slave_dispatch_read(const MbRequest& rq) {
  if (mb_slave_is_oscill_trace_code(rq.code)) return run(&kTraceRow, rq);
  return run(findRow(kReadRows, rq.code), rq);
}

bool mb_slave_dispatch_write(const MbRequest& rq) {
  const MbTableRow* row = findRow(kWriteRows, rq.code);
  if (row && (rq.n < row->minN || rq.n > row->maxN)) {
    mb_slave_answer_err(MBE_REFUSED);
    return true;
  }
  return run(row, rq);
}

// Function 73 serves the user payload to a device only (code 0x0200); its row comes
// with the user payload buffers.
bool mb_slave_dispatch_user_device(const MbRequest&) { return false; }
