#include "main/net/net_stream_link.h"

#include <cstring>

// Placeholders until the network module is built: no status record, no network found.
uint8_t fillNetworkStatus(uint8_t* buf) {
  std::memset(buf, 0, NET_STATUS_RECORD_BUFFER);
  return 0;
}

NetWifiScanState net_stream_wifi_scan_state() { return NetWifiScanState(); }
