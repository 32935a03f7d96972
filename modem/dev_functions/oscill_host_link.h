// What the host reads ask of the oscilloscope mode. The oscilloscope module replaces
// these bodies when it lands; until then no trace is ever ready.
#pragma once

#include <cstdint>

constexpr uint8_t OSCILL_TRACE_PART_SIZE = 34;

// Part `part` of the trace received by `address`, OSCILL_TRACE_PART_SIZE bytes into out;
// false while no trace is ready (out untouched).
bool oscillTracePart(uint8_t address, uint8_t part, uint8_t* out);
// The host asked a device for its self-receive trace (low byte of the request code).
void oscillRecordSelfReceive(uint8_t address, uint8_t index);
// Ends the self-receive oscilloscope window.
void stopSelfOscill();
