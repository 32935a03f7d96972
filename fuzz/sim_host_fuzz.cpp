// The simulated host's decoders: any answer bytes through the answer description, and
// any text as a "hostout" line of the simulator. Checked: every answer gets a one-line
// description that names a bad CRC exactly when the CRC is wrong; a parsed line's
// answer carries the CRC verdict of its own bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/host/host_frame.h"
#include "sim/host/host_transport.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qxsim::Bytes answer(data, data + size);
  const std::string text = qxsim::hostDescribeAnswer(answer);
  require(!text.empty() && text.find('\n') == std::string::npos);
  if (size >= 5) require((text.find("(bad CRC)") != std::string::npos) == !qxsim::hostCrcOk(answer));

  qxsim::HostAnswer parsed;
  if (qxsim::parseHostOutLine(std::string(reinterpret_cast<const char*>(data), size), &parsed))
    require(parsed.crcOk == qxsim::hostCrcOk(parsed.bytes));
  return 0;
}
