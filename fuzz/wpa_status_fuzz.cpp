// Replies of the wpa_supplicant daemon: the status lookup, the ADD_NETWORK id and the
// network listing. Input: [field length][room][field][reply]. Checked: a value found
// fits the room given, ends at its line and stands in the reply as "field=value\n";
// nothing is written past the room; ids are never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main/net/wpa_helpers.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t flen = data[0] % 32;
  const size_t room = 1 + data[1] % 64;
  if (size < 2 + flen) return 0;
  const std::string field(reinterpret_cast<const char*>(data + 2), flen);
  const std::string reply(reinterpret_cast<const char*>(data + 2 + flen), size - 2 - flen);
  if (field.find('\0') != std::string::npos) return 0;

  std::vector<char> out(room + 8, '\x5A');
  const int r = wpa_status_value(reply.c_str(), field.c_str(), out.data(), room);
  for (size_t i = room; i < out.size(); i++) require(out[i] == '\x5A');
  if (r == 0) {
    const size_t n = strnlen(out.data(), room);
    require(n < room);
    const std::string value(out.data(), n);
    require(value.find('\n') == std::string::npos);
    const std::string line = field + "=" + value + "\n";
    const std::string head = reply.substr(0, reply.find('\0'));
    require(head.rfind(line, 0) == 0 || head.find("\n" + line) != std::string::npos);
  }

  const int id = wpa_parse_network_id(reply.c_str());
  require(id >= -1);
  for (int listed : wpa_parse_network_list(reply.c_str())) require(listed >= 0);
  const std::string shown = wpa_command_shown(reply.c_str());
  require(shown.size() <= std::strlen(reply.c_str()));
  return 0;
}
