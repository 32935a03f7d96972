// The output of "iwconfig wlan0". Checked: the name is terminated within its 48 bytes
// and holds no quote; a network not found carries no level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);
  const IwconfigStatus st = parse_iwconfig(output);
  const size_t n = strnlen(st.name, sizeof st.name);
  if (n > 47) std::abort();
  if (std::memchr(st.name, '"', n) != nullptr) std::abort();
  if (!st.found && st.rssi != 0) std::abort();
  return 0;
}
