/*
 * Four getters returning constants: zero for both numbers, false for both switches.
 */
#include "soft_functions/settings_mb_link.h"

uint8_t settings_mb_uart_speed_index() { return 0; }
bool settings_mb_radio_resiliency_enabled() { return false; }
bool settings_mb_use_rs485_to_beacons() { return false; }
uint32_t settings_mb_rs485_for_beacons_speed() { return 0; }
