// State of the inverse cycle shared by its timing, request, answer list and answers.
#pragma once

#include <cstdint>

#include "router/router_ia.h"

struct IaCycleState {
  uint8_t timeResetIndex = 0;
  uint8_t timeResetMode = 0;
  uint8_t timeResetExtraSize = 0;
  uint8_t router_num_remained_ranges_to_read = 0;
  uint8_t router_num_ranges_was_read = 0;
  uint8_t numNimbetsInCurrentCycle = 0;
  uint8_t maxNimbetsNum = 0;
  bool dualRadioSlotFilled = false;
  bool isAnyNimbetDualRadio = false;
  OwlSubmapMeasurement owlSubmapMeasurement;
  uint8_t temperatureMeasureDevice = 0;  // address, 0 none: the record may be removed meanwhile
  uint8_t temperatureMeasureSubmap = 255;
  int32_t answerTimeMismatch_us = 0;
  bool calcTimeResetTimingNeeded = false;
  uint8_t rangesMeasureCurrentLimitMeters = 0;
  // Round-robin cursors of the answer list and of item 32.
  uint8_t scanDevicesCounter = 0;
  uint8_t scanOwlsCounter = 0;
  uint8_t scanOwlsCounterSel = 0;
  uint8_t submapIndexCnt = 0;
  uint8_t mapBuildCycle = 0;  // counts cycles for the building turn and the scan choice
  bool mapBuildTurn = false;
  uint8_t toggleMapBuildN = 0;
};

extern IaCycleState ia;
