// Shared between the two halves of the motherboard command protocol (senders and the
// status poll); not for other modules.
#pragma once

#include <cstdint>

#include "protocols/pi2mboard.h"

// Returns the exchange callback and clears it.
RadioExchangeCallback pi2m_take_radio_exchange_callback();
// The reader failure lines with the bytes received and sent.
void pi2m_print_failed_reader();
// Pause after an exchange that gives the motherboard time to act.
void pi2m_pause_us(uint32_t us);
