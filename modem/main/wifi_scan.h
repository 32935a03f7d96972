// The WiFi scan the host asks for: the strongest network in range of "wlan0", kept
// for five scans after it was seen, and its stream-log record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/seams/qx_platform.h"

constexpr size_t WIFI_SCAN_RECORD_SIZE = 35;
constexpr uint8_t WIFI_SCAN_FOUND_HOLD = 5;  // scans a found network is reported for

struct WifiScanState {
  uint8_t foundWifiNet = 0;  // WIFI_SCAN_FOUND_HOLD after a scan that found one
  int8_t bestRssi = 0;
  char bestName[256] = {};
};

// The strongest network above -127 dBm; the earlier one on equal levels. False: none.
bool wifi_choose_best(const std::vector<WirelessNet>& nets, WirelessNet& best);

// One scan (the 100 ms tick runs it while scans are asked for).
void check_wifi_nets_100ms();
// The record: [0..1] best level LE, [2] found flag, [3..34] name while found, else 0.
uint8_t fillWifiScanRecord(uint8_t* buf);
const WifiScanState& wifi_scan_state();
void wifi_scan_reset();  // process-start state
