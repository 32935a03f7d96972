// Radio resiliency: the motherboard's search state for lost devices. The modem enters
// it (motherboard command 2) and leaves it (command 3); the motherboard reports its own
// search state in the status poll.
#pragma once

constexpr unsigned RESILIENCY_CMD_ENTER_SEARCH = 2;
constexpr unsigned RESILIENCY_CMD_LEAVE_SEARCH = 3;

void radio_resiliency_init();
// Enters the search state unless the modem is in it already; true when it is in it.
bool radioResiliencyEnterSearchStateInternalIfNeeded();
// Leaves the search state (the command is sent even when the modem thinks it is out, so
// that the motherboard is sure to leave it).
void radioResiliencyLeaveStateInternal();
// The motherboard's search state from the last status poll.
bool isRadioResiliencySearcStateExternal();
