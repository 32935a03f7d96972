// The settings store's only calls into the router, kept out of line so that the store's
// header does not pull in the router's: the load hands the stored control word over,
// and the raw-distances getter asks whether a manual distance measurement is running.
#pragma once

#include <cstdint>

// Router::setControlWord (no side effects).
void router_settings_set_control_word(uint32_t word);
// Router::getControlWord.
uint32_t router_settings_control_word();
// True while the router's measurement-distances context is in mode mdmManual.
bool router_settings_manual_distances_active();
