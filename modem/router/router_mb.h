// The router's side of the motherboard link: what the status poll hands the router
// about device answers, time-outs and anybody-home answers.
#pragma once

#include <cstdint>

class Device;

// Signal strength of a device answer (clears work flag 1 / stores rssi_to_modem).
void router_mb_note_answer_rssi(uint8_t address, uint8_t rssi);
// A radio exchange with the device timed out: the exchange result for code 11, to report.
uint8_t router_mb_exchange_timed_out(uint8_t address);
// The exchange result of a device answer processed with the protocol's result code.
uint8_t router_mb_exchange_result(uint8_t address, uint8_t code);
// After the exchange callback: relays a completed forwarded exchange (UDP, RS485),
// removes a device marked for removal and, with result 1, releases the host lock.
// Returns the acknowledgement kind (0 normal, 2 relayed to UDP, 3 came over RS485).
uint8_t router_mb_device_answer_done(uint8_t address, uint8_t result, const uint8_t* packet, uint16_t size);
// An anybody-home answer (22 bytes); fills the 3-byte reply [result][mode][flags],
// which starts as [dahFailed][2][0].
void router_mb_anybody_home_answer(const uint8_t* answer, uint8_t* reply);
// Raises the reads of the device's ultrasound and control pages (its filter id and
// frequency come from the first) and marks its settings as waited for.
void router_mb_read_device_settings_pages(Device* dev);
// Seconds since the update-rate boost was switched on (the anybody-home broadcast runs in
// the first 10 s of a boost only). The boost keeps no start time yet, so it counts as
// long running and the broadcast is never held for it.
double router_mb_update_rate_boost_age_sec();
