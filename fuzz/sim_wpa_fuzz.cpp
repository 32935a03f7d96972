// The simulated wpa_supplicant: requests on its daemon socket and lines on its control
// socket, interleaved by the input's first byte of each line. Checked: every request
// gets a reply (a client would wait 10 s for a missing one), every control line ends
// with "ok" or an error line, and the request record grows by one per request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/wpa/sim_wpa_supplicant.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxsim::SimWpaSupplicant peer;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] & 1) {
      const size_t before = peer.requests().size();
      require(!peer.handle(line.substr(1)).empty());
      require(peer.requests().size() == before + 1);
    } else {
      bool quit = false;
      const std::string answer = peer.control(line.substr(1), &quit);
      require(endsWith(answer, "ok\n") || answer.rfind("error ", 0) == 0);
    }
  }
  return 0;
}
