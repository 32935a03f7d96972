// The wireless scan over the wireless-extensions library.
#include <iwlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/seams/qx_platform.h"

WirelessScanResult platform_wireless_scan_system(const char* ifname, std::vector<WirelessNet>& nets) {
  int skfd = iw_sockets_open();
  if (skfd < 0) return WirelessScanResult::noRangeInfo;
  iwrange range;
  if (iw_get_range_info(skfd, ifname, &range) < 0) {
    iw_sockets_close(skfd);
    return WirelessScanResult::noRangeInfo;
  }
  wireless_scan_head head = {};
  std::string name(ifname);
  if (iw_scan(skfd, &name[0], range.we_version_compiled, &head) < 0) {
    iw_sockets_close(skfd);
    return WirelessScanResult::scanFailed;
  }
  for (wireless_scan* r = head.result; r != nullptr;) {
    WirelessNet net;
    if (r->b.has_essid) net.name.assign(r->b.essid, strnlen(r->b.essid, sizeof r->b.essid));
    net.level = static_cast<int8_t>(r->stats.qual.level);  // the level byte is signed dBm
    nets.push_back(net);
    wireless_scan* next = r->next;
    std::free(r);
    r = next;
  }
  iw_sockets_close(skfd);
  return WirelessScanResult::ok;
}
