// The CPU id reader against any "/proc/cpuinfo" text, line by line as the reader takes
// it (at most 255 characters). Checked: a taken line's value is hex digits (line end
// aside), its short id is the last six of them, both stay within their texts; a line
// that is not taken changes nothing. No other byte can reach the ids.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/cpu_id.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkLine(const std::string& line) {
  char full[qxrobot::CPU_ID_TEXT] = "000000", shortId[qxrobot::CPU_ID_TEXT] = "000000";
  bool taken = qxrobot::cpuInfoTakeLine(line.c_str(), full, shortId);
  if (!taken) {
    require(std::strcmp(full, "000000") == 0 && std::strcmp(shortId, "000000") == 0);
    return;
  }
  require(line.compare(0, 6, "Serial") == 0);
  size_t len = std::strlen(full);
  require(len < qxrobot::CPU_ID_TEXT && line.find(full) != std::string::npos);
  size_t digits = std::strcspn(full, "\r\n");
  require(digits >= 6);
  for (size_t i = 0; i < digits; i++) require(std::isxdigit(static_cast<unsigned char>(full[i])));
  for (size_t i = digits; i < len; i++) require(full[i] == '\r' || full[i] == '\n');
  require(std::strlen(shortId) == 6 && std::memcmp(shortId, full + digits - 6, 6) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < text.size()) {
    // As fgets with a 256-byte buffer: up to and including '\n', at most 255 characters.
    size_t end = text.find('\n', at);
    size_t n = (end == std::string::npos ? text.size() : end + 1) - at;
    if (n > 255) n = 255;
    std::string line = text.substr(at, n);
    line = line.substr(0, std::strlen(line.c_str()));  // a NUL ends the C string
    checkLine(line);
    at += n;
  }
  return 0;
}
