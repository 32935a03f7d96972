// The stream options parser against any text: every value it keeps is one the programs
// can use (ports in range, addresses that parse, at most 16 allowed senders); a line it
// ignores or refuses changes nothing; every console line it gives ends its line.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocols/stream_options.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool same(const StreamOptions& a, const StreamOptions& b) {
  return a.destinationIp == b.destinationIp && a.destinationPort == b.destinationPort && a.apiPort == b.apiPort &&
         a.apiBindIp == b.apiBindIp && a.apiAllowIps == b.apiAllowIps;
}

void requireUsable(const StreamOptions& o) {
  uint32_t address = 0;
  require(streamOptionsParseIpv4(o.destinationIp, &address));
  require(o.destinationPort >= 1 && o.destinationPort <= 65535);
  require(o.apiPort == UDP_API_PORT_NONE || (o.apiPort >= 0 && o.apiPort <= 65535));
  require(o.apiAllowIps.size() <= UDP_API_ALLOW_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  StreamOptions whole;
  for (const std::string& line : parseStreamOptions(text, whole)) {
    require(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
  }
  requireUsable(whole);

  // Line by line: the same end state, and what is not applied leaves the options alone.
  StreamOptions stepwise;
  for (const std::string& line : streamOptionsLines(text)) {
    const StreamOptions before = stepwise;
    std::string complaint;
    const StreamOptionResult r = parseStreamOptionsLine(line, stepwise, &complaint);
    if (r != StreamOptionResult::applied) require(same(before, stepwise));
    require(complaint.empty() == (r == StreamOptionResult::applied || r == StreamOptionResult::ignored));
    requireUsable(stepwise);
  }
  require(same(whole, stepwise));
  return 0;
}
