// The host's write dispatch: the row of the write table, its length rule, the ulto map
// brought in line after the writes that change the map, and the exit or reboot a write
// asked for, run only once its answer has left.
#include "protocols/mb_slave_writes.h"

#include "main/orbinode_main.h"
#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "protocols/api_udp.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint16_t CODE_FORCE_RESET = 0xB000;
constexpr uint16_t CODE_FORCE_SLEEP = 0xB006;
constexpr uint16_t CODE_MISC = 0xB007;

// The one path out of the program for the writes. USB and RS485 sent their answers
// within the request; the UDP API only queued its own for its thread, so the queue is
// sent here, before the program ends or the computer reboots.
void runPendingEnd() {
  MbSlaveState& s = mbSlaveState();
  const bool reboot = s.pendingReboot;
  const int status = s.pendingExitStatus;
  const int32_t softExit = s.pendingSoftExit;
  s.pendingReboot = false;
  s.pendingExitStatus = -1;
  s.pendingSoftExit = 0;
  if (reboot || status >= 0 || softExit != 0) api_udp_flush_replies();
  if (softExit != 0) exit_soft(softExit);
  if (reboot) selfReboot();
  if (status >= 0) platform_exit(status);
}

}  // namespace

uint8_t mb_write_forward(uint8_t requestId) { return set_remote_access_required_flag(requestId, MB_MODE_FROM_REQUEST); }

uint8_t mb_write_forward_unfrozen(uint8_t requestId) {
  const uint8_t mode = mb_write_forward(requestId);
  unfreezeIfNeeded(mode);
  return mode;
}

void mb_write_answer_modem(uint8_t result) { modbus_answer_write(result, MB_MODE_BUFFERED); }

void mb_slave_exit_after_answer(int status) { mbSlaveState().pendingExitStatus = status; }

void mb_slave_reboot_after_answer() { mbSlaveState().pendingReboot = true; }

void mb_slave_soft_exit_after_answer(int32_t code) { mbSlaveState().pendingSoftExit = code; }

void process_modbus_write_request(const MbRequest& rq) {
  // A broadcast reset, sleep or misc command must not draw an answer from every modem
  // on the bus.
  if (rq.code == CODE_FORCE_RESET || rq.code == CODE_FORCE_SLEEP || rq.code == CODE_MISC)
    mb_slave_lock_broadcast_reply_once();
  const MbTableRow* row = mb_slave_find_write_row(rq.code);
  if (!row) return mb_slave_answer_err(MBE_UNKNOWN_CODE);
  if (rq.n < row->minN || rq.n > row->maxN) return mb_slave_answer_err(MBE_REFUSED);
  mb_slave_run_row(*row, rq);
  if (row->flags & MB_ROW_SYNC) ultoMapSync();
  runPendingEnd();
}
