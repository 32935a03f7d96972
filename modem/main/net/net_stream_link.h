// What the stream output asks of the network module for its stream-log records.
#pragma once

#include <cstdint>

constexpr uint8_t NET_STATUS_RECORD_BUFFER = 128;
constexpr uint8_t NET_WIFI_NAME_BYTES = 32;

struct NetWifiScanState {
  int16_t bestRssi = 0;
  bool networkFound = false;  // the scan state still marks a found network
  char bestName[NET_WIFI_NAME_BYTES] = {};
};

// Fills the network status record into buf (NET_STATUS_RECORD_BUFFER bytes, cleared
// first) and returns its length, 0 when there is nothing to report.
uint8_t fillNetworkStatus(uint8_t* buf);
// The state of the last WiFi scan.
NetWifiScanState net_stream_wifi_scan_state();
