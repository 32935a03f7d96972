/*
 * Sends the search-state commands and remembers in a flag whether the modem entered that state,
 * separately from what the motherboard reports.
 */
#include "router/radio_resiliency.h"

#include <cstdint>

#include "protocols/pi2mboard.h"

namespace {
constexpr uint32_t kExternalSearchStateFlag = 0x0100;
bool internalSearchState = false;
}  // namespace

void radio_resiliency_init() { internalSearchState = false; }

bool radioResiliencyEnterSearchStateInternalIfNeeded() {
  // The flag rises only when the send reports success, so a failed command is tried again on the
  // next call.
  if (!internalSearchState && pi2m_send_mb_command(RESILIENCY_CMD_ENTER_SEARCH, nullptr, 0, nullptr))
    internalSearchState = true;
  return internalSearchState;
}

void radioResiliencyLeaveStateInternal() {
  pi2m_send_mb_command(RESILIENCY_CMD_LEAVE_SEARCH, nullptr, 0, nullptr);
  internalSearchState = false;
}

bool isRadioResiliencySearcStateExternal() { return (motherBoardStatus.flags & kExternalSearchStateFlag) != 0; }
