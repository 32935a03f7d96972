// The oscilloscope module's state, shared by its host-side and device-side files only.
#pragma once

#include <cstdint>

#include "dev_functions/oscill.h"

struct OscillState {
  double oscill_timeout_sec = 0.0;
  uint8_t oscill_device_rx_adr = OSCILL_NO_RECEIVER;
  uint8_t oscill_tx_adr = 0;
  bool oscill_tx_confirm_wait = false;
  bool oscill_tx_confirmed = false;
  uint8_t oscill_really_received_adr = 0;
  uint8_t oscill_mode_code = 0;
  uint16_t oscillGain = 0;
  uint16_t oscill_shift_cm = 0;
  uint8_t oscill_scale_times = 1;
  bool oscill_extended_delay = false;
  bool oscill_lock_multitx = false;
  uint8_t oscill_data_buf_256[OSCILL_DATA_SIZE] = {};
  uint8_t oscill_additional_data_buf[OSCILL_PART_SIZE] = {};
  uint8_t oscill_data_256[OSCILL_DATA_SIZE] = {};
  uint8_t oscill_additional_data[OSCILL_PART_SIZE] = {};
  // The trace just completed and no part of another has come: the additional part that
  // a receiver sends after part 7 belongs to the trace on show.
  bool additionalForSavedTrace = false;
  uint16_t oscill_data_rcv_mask16 = OSCILL_MASK_NOTHING;
  uint16_t oscill_data_rcv_mask16_saved = OSCILL_MASK_NOTHING;
  uint8_t ultrasound_rx_shift_b0 = 0;
  uint8_t ultrasound_rx_shift_b1 = 0;
  double oscill_receive_lock_timeout_sec = 0.0;
  double lastOscillTime = 0.0;
  bool oscUpdated = false;
  bool skipOscillMeasure = false;
  bool skipOscillPartialMode = false;
  double lastSelfOscillRqTime = 0.0;
  uint8_t self_oscill_request_b2 = 0;
  uint8_t self_oscill_request_b5 = 0;
};

OscillState& oscillState();

constexpr double OSCILL_MODE_SEC = 2.0;
constexpr double OSCILL_RECEIVE_LOCK_SEC = 0.25;
constexpr uint32_t OSCILL_UNFREEZE_MS = 2000;
