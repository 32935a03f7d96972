// State of the non-inverse cycle shared by its planning, receiver choice and answers.
#pragma once

#include <cstdint>

#include "router/router_mfnia.h"
#include "router/router_nia.h"
#include "utils/le_bytes.h"

struct NiaCycleState {
  uint8_t time_reset_cycle = 0;
  uint8_t timeResetMode = 0;
  uint8_t timeResetExtraSize = 0;
  uint8_t extra_rx[MF_NIA_RX_MAX - NIA_RX_IN_FRAME] = {};  // a multi-frequency cycle lists the most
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

// Appends little-endian fields to the request frame or the timing record; the callers'
// buffers are sized for the longest they write.
struct NiaByteWriter {
  uint8_t* b;
  uint8_t pos = 0;
  void put(uint8_t v) { b[pos++] = v; }
  void put16(uint32_t v) {
    le_put16(b + pos, static_cast<uint16_t>(v));
    pos = static_cast<uint8_t>(pos + 2);
  }
  void put32(uint32_t v) {
    le_put32(b + pos, v);
    pos = static_cast<uint8_t>(pos + 4);
  }
};

// The previous cycle's received radio packets (time, length) as ten u16 pairs, as both
// cycles' timing records carry them.
void putPrevCycleRadioPackets(NiaByteWriter& w);
