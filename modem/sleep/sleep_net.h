// Sleep and wake-up of battery devices. Sleeping devices listen to the radio only now
// and then; to wake them the modem spends a sending period broadcasting the
// sleeping-devices list (the addresses to wake are clear in it) instead of other radio
// traffic, then waits 5 s for answers and repeats for the addresses still silent.
#pragma once

#include <cstdint>

// Start-up and in-process restart: no period, no repeats, every mask empty.
void sleep_net_init();

// Wake operations; wakeTime in units of 1.25 s.
void wakeup_single_device(uint8_t address, uint8_t wakeTime, uint8_t repeats);
void wakeup_group_devices(uint8_t wakeTime, uint8_t repeats);
void wakeup_group_devices_existing(uint8_t wakeTime, uint8_t repeats, bool activeOnly);

// wake true marks the address for waking; false takes it out of the wake masks. Both
// enable the address in the router's disabled-devices mask.
void wakeup_needed_mask_set(uint8_t address, bool wake);
// Takes the address out of every wake mask and leaves its enabled state alone (the
// host removed the device: it must not be woken again, nor re-enabled).
void wakeup_forget_address(uint8_t address);
// Extends the sending period to now + 1.25 s x wakeTime (never shortens it).
void wakeup_time_setup(uint8_t wakeTime);
// Ends the sending period; the addresses being woken wait for the repeat check that
// comes after the countdown of seconds.
void wakeup_delay_sec(uint8_t seconds);

// ---- queries ----
bool wakeup_sending_period();       // now before the period's end
bool waking_in_progress();          // repeats left and some address still to wake
bool isWakeupInProgress();          // repeat countdown running or sending period
bool was_waking_address(uint8_t address);  // put into the wake mask since start-up
uint32_t waking_mask_word(uint8_t index);  // word 0..7 of the wake mask (0 beyond)

// ---- main loop ----
// Every pass: the one-second tick and the end of a sending period.
void sleep_net_service();
// During a sending period sends the sleeping-devices list and answers true.
bool sleep_net_wakeup_if_needed();
// The repeat check: true when some address is still to be woken and a repeat period
// was started for it.
bool wake_repeat_needed();
