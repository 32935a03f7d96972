// Settings the motherboard link reads; hard-default values until the settings store
// lands.
#pragma once

#include <cstdint>

uint8_t settings_mb_uart_speed_index();
bool settings_mb_radio_resiliency_enabled();
bool settings_mb_use_rs485_to_beacons();
// Usable RS485 bit rate when modem-to-beacon traffic goes over RS485, else 0.
uint32_t settings_mb_rs485_for_beacons_speed();
