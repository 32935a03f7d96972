// Shared between the two halves of the motherboard command protocol (senders and the
// status poll); not for other modules.
#pragma once

#include <cstdint>

#include "protocols/pi2mboard.h"

// Returns the exchange callback and clears it.
RadioExchangeCallback pi2m_take_radio_exchange_callback();
// The reader failure lines with the bytes received and sent (each dump cut after its
// first 64 bytes, then the count).
void pi2m_print_failed_reader();
void pi2m_print_failed_exchange(const char* receivedHead, const char* sentHead);
// Asks for an item with read command cmd and clocks in only the 5 framing bytes: the
// board takes the read as delivery. For an item too large for one frame; false after
// "Failed SPI exchange".
bool pi2m_let_item_go(uint8_t cmd);
// Pause after an exchange that gives the motherboard time to act.
void pi2m_pause_us(uint32_t us);
// Start-up: the free slot pattern starts again, the devices list is due.
void pi2m_free_slot_init();
