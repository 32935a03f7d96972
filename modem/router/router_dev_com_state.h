// State of the device request layer, shared by its own files (raising and results,
// the FIFO, the queue steps and the radio driver). Nothing outside the layer includes it.
#pragma once

#include <cstdint>

#include "router/router_dev_com.h"

struct RouterDevComState {
  DeviceRqFifoItem deviceRqFifo[DEVICE_RQ_FIFO_SLOTS];
  uint8_t deviceRqFifoFillPos = 0;     // next free slot
  uint8_t deviceRqFifoProcessPos = 0;  // head
  uint8_t router_cur_request_id = DEV_RQ_NONE;
  uint8_t router_cur_request_address = 0;  // where the current request went
  RouterRangeCycleStage router_range_cycle_stage = RCS_US_TRANSMIT;
  uint32_t router_ultrasound_delay_time_us = 0;
  double ultrasoundDelayMaxSec = 0.0;  // the largest delay asked for since it was cleared
  bool expandedTimeResetDelay = false;
  bool oscillReadNeeded = false;
  uint32_t timeResetSendCounter = 0;
  uint32_t slot_before_time_reset_time_us = 0;
  uint8_t delayedRequestsIndex = 0;  // round robin over list indexes 1 to count - 1
  uint32_t lastFwUpdatingMessageMs = 0;
  double timeResetRetrySec = 0.0;  // a time reset that did not go out waits till then
};

RouterDevComState& devComState();
