// What the motherboard link hands to the ulto (multi-modem) network.
#pragma once

#include <cstdint>

constexpr uint8_t ULTO_TIME_RESET_SIZE = 25;

void ulto_mb_time_reset_process(const uint8_t* frame);
void ulto_mb_multi_modem_reply(const uint8_t* data, uint8_t size);
