// What the motherboard link and the cycle helpers ask of the ulto (multi-modem) network.
#pragma once

#include <cstdint>

constexpr uint8_t ULTO_TIME_RESET_SIZE = 25;

void ulto_mb_time_reset_process(const uint8_t* frame);
void ulto_mb_multi_modem_reply(const uint8_t* data, uint8_t size);

// The multi-modem network's time reset paces this modem's cycles, and its interval in
// microseconds.
bool ulto_time_reset_active();
uint32_t ulto_time_reset_interval_us();
