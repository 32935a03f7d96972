#include "main/wifi_scan.h"

#include <cstdio>
#include <cstring>

#include "main/localtime.h"
#include "main/orbinode_main.h"
#include "protocols/stream_serial.h"

namespace {

constexpr int LEVEL_FLOOR_DBM = -127;
constexpr size_t RECORD_NAME_BYTES = 32;

WifiScanState scan;

}  // namespace

bool wifi_choose_best(const std::vector<WirelessNet>& nets, WirelessNet& best) {
  int bestLevel = LEVEL_FLOOR_DBM;
  bool found = false;
  for (const WirelessNet& n : nets) {
    if (n.level <= bestLevel) continue;
    bestLevel = n.level;
    best = n;
    found = true;
  }
  return found;
}

void check_wifi_nets_100ms() {
  if (scan.foundWifiNet != 0) scan.foundWifiNet--;
  std::vector<WirelessNet> nets;
  const WirelessScanResult r = platform_wireless_scan("wlan0", nets);
  if (r == WirelessScanResult::noRangeInfo) {
    std::printf("Error during iw_get_range_info. Aborting.\n");
    return;
  }
  if (r == WirelessScanResult::scanFailed) {
    std::printf("Error during iw_scan. Aborting.\n");
    return;
  }
  WirelessNet best;
  if (wifi_choose_best(nets, best)) {
    scan.bestRssi = static_cast<int8_t>(best.level);
    std::snprintf(scan.bestName, sizeof scan.bestName, "%s", best.name.c_str());
    std::printf("WIFI best: --------  %s   %d\n", scan.bestName, scan.bestRssi);
    scan.foundWifiNet = WIFI_SCAN_FOUND_HOLD;
    check_fiwi_nets_n = 0;
  }
  stream_serial_network_status_if_needed(true);
}

uint8_t fillWifiScanRecord(uint8_t* buf) {
  std::memset(buf, 0, WIFI_SCAN_RECORD_SIZE);
  const uint16_t level = static_cast<uint16_t>(static_cast<int16_t>(scan.bestRssi));
  buf[0] = static_cast<uint8_t>(level & 0xFF);
  buf[1] = static_cast<uint8_t>(level >> 8);
  buf[2] = scan.foundWifiNet != 0 ? 1 : 0;
  if (buf[2]) std::memcpy(buf + 3, scan.bestName, strnlen(scan.bestName, RECORD_NAME_BYTES));
  return WIFI_SCAN_RECORD_SIZE;
}

const WifiScanState& wifi_scan_state() { return scan; }
void wifi_scan_reset() { scan = WifiScanState(); }
