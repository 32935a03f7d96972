// State of the non-inverse cycle shared by its planning, receiver choice and answers.
#pragma once

#include <cstdint>

#include "router/router_nia.h"

struct NiaCycleState {
  uint8_t time_reset_cycle = 0;
  uint8_t timeResetMode = 0;
  uint8_t timeResetExtraSize = 0;
  uint8_t extra_rx[NIA_RX_MAX - NIA_RX_IN_FRAME] = {};
  uint8_t extra_rx_num = 0;
  uint8_t rangesScanIterator = 0;
  uint8_t router_num_remained_ranges_to_read = 0;
  uint8_t router_num_ranges_was_read = 0;
  uint8_t router_num_ranges_was_read_prev = 0;
  bool updateSubmapMode_NIA = false;
  uint8_t rangesMeasureCurrentLimitMeters = 0;
  uint32_t mapUpdateTime = 0;
  bool frozenCycleMode = false;
  uint32_t us_delay_x10us_dev = 0;
  uint8_t lastTransmitter = 0;  // address of the cycle's transmitter, 0 none
};

extern NiaCycleState nia;
