// Helpers shared by the host's write handlers (functions 16 and 17): the forwarding of a
// write to a device, the acknowledgements, and the end of the program that some writes
// ask for once their answer has gone.
#pragma once

#include <cstdint>
#include <cstring>

#include "protocols/mb_frame.h"
#include "protocols/mb_slave_internal.h"
#include "soft_functions/cflash.h"

// The forwarding decision of a device write with its device request id; the request
// mode of the answer.
uint8_t mb_write_forward(uint8_t requestId);
// Forwarded, then the map unfrozen for 500 ms unless the decision came out busy.
uint8_t mb_write_forward_unfrozen(uint8_t requestId);
// The acknowledgement of a write the modem served itself (error answer when result is
// non-zero).
void mb_write_answer_modem(uint8_t result);

// True when data 0-3 of the write hold the guard constant (wire order).
inline bool mb_write_guarded(const MbRequest& rq, const uint8_t (&guard)[4]) {
  return std::memcmp(rq.data, guard, sizeof guard) == 0;
}

// The program ends with this status (or the computer reboots) after the answer of the
// current request has left on its road.
void mb_slave_exit_after_answer(int status);
void mb_slave_reboot_after_answer();
// The program state starts again in place with this code after the answer.
void mb_slave_soft_exit_after_answer(int32_t code);

// Saves the settings when the block changed; when the save fails the block goes back to
// what it was (the file keeps the old settings) and the answer is error 3.
template <typename Block>
uint8_t mb_write_save_if_changed(Block& live, const Block& before) {
  if (std::memcmp(&live, &before, sizeof before) == 0) return 0;
  if (cflash_save_saveable()) return 0;
  live = before;
  return MBE_REFUSED;
}
