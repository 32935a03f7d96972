#include "router/us_cycle.h"

#include "Device/device.h"

namespace {
uint8_t rangesReadNia = 0;
uint8_t rangesReadPrevNia = 0;
}  // namespace

// Placeholder until the measurement cycle is built: no time reset has run.
uint8_t getTimeResetIndex() { return 0; }

uint8_t get_router_num_ranges_was_read_nia() { return rangesReadNia; }
uint8_t get_router_num_ranges_was_read_prev_nia() { return rangesReadPrevNia; }

void router_range_read_successful_nia(Device* receiver, bool rangeGood) {
  if (receiver) receiver->setWaitingTRAnswer(false);
  if (rangeGood && rangesReadNia != 255) rangesReadNia++;
}

void clear_router_num_ranges_was_read_nia() {
  rangesReadPrevNia = rangesReadNia;
  rangesReadNia = 0;
}

// Placeholder until the measurement cycle is built: no period is planned.
uint32_t get_router_delay_between_time_reset_us() { return 0; }

// Placeholders until the cycle helpers are built: no cycle runs, so nothing remains to
// read and no answer window is open.
uint8_t get_router_num_remained_ranges_to_read() { return 0; }
bool timeResetDataReceivePeriod() { return false; }

uint32_t currentUsoundMeasuringDistance = 0;
