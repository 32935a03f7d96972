// Lines of the network options file. Checked: the texts stay within their limits, the
// addresses are empty or dotted IPv4, the time-out is at least 10 s, and a line with
// no known key changes nothing.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/network.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameOptions(const NetworkOptions& a, const NetworkOptions& b) {
  return a.wifiNetwork == b.wifiNetwork && a.wifiPassword == b.wifiPassword && a.enabled == b.enabled &&
         a.timeoutSec == b.timeoutSec && a.timeoutEnable == b.timeoutEnable && a.staticIpNeeded == b.staticIpNeeded &&
         a.staticIp == b.staticIp && a.staticIpRouter == b.staticIpRouter;
}

bool dottedOrEmpty(const std::string& a) {
  in_addr addr;
  return a.empty() || inet_pton(AF_INET, a.c_str(), &addr) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  NetworkOptions opts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);  // may hold NUL: the line ends there
    start = end + 1;
    const NetworkOptions before = opts;
    if (network_option_line(line.c_str(), opts) == NetworkOptionKey::none) require(sameOptions(before, opts));
    require(opts.wifiNetwork.size() <= 299 && opts.wifiPassword.size() <= 299);
    require(opts.staticIp.size() <= 63 && opts.staticIpRouter.size() <= 63);
    require(dottedOrEmpty(opts.staticIp) && dottedOrEmpty(opts.staticIpRouter));
    require(opts.timeoutSec >= 10);
    require(opts.wifiNetwork.find_first_of("\r\n") == std::string::npos);
    require(opts.wifiPassword.find_first_of("\r\n") == std::string::npos);
  }
  return 0;
}
