/*
 * Turns "key=value" text into a StreamOptions, from a file on disk or from a string already in
 * memory. Both routes split the input into lines and hand them to parseStreamOptionsLine, which
 * looks the key up in kRules and runs that rule's parser on a copy of the options. The copy
 * replaces the caller's options only when the parser succeeds, so a bad value never leaves them
 * half changed. Lines apply in order, so a later valid line for the same key wins.
 */
#include "protocols/stream_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "platform/seams/qx_platform.h"

namespace {

constexpr char kBlanks[] = " \t";

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  // The find here cannot fail, because a non-blank character is already known to exist.
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Decimal with an optional minus sign, blanks around it allowed; at most 9 digits, so
// the value always fits a 32-bit int.
bool parseDecimal(const std::string& text, int* value) {
  const std::string t = trimmed(text);
  // Index of the first digit, 1 after a minus sign. A lone "-" has size 1 and equals it, so it is
  // refused along with empty text; "+5" fails the digit check. These checks keep std::stoi from
  // throwing.
  const size_t digits = (!t.empty() && t[0] == '-') ? 1 : 0;
  if (t.size() == digits || t.size() - digits > 9) return false;
  if (!std::all_of(t.begin() + static_cast<long>(digits), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *value = std::stoi(t);
  return true;
}

bool parseDestinationPort(const std::string& text, StreamOptions& o) {
  int v = 0;
  if (!parseDecimal(text, &v) || v < 1 || v > 65535) return false;
  o.destinationPort = v;
  return true;
}

bool parseApiPort(const std::string& text, StreamOptions& o) {
  int v = 0;
  if (!parseDecimal(text, &v) || v > 65535) return false;
  // Negative values collapse to one marker, so "-7" is stored as -1.
  o.apiPort = v < 0 ? UDP_API_PORT_NONE : v;
  return true;
}

bool parseDestinationIp(const std::string& text, StreamOptions& o) {
  uint32_t address = 0;
  const std::string t = trimmed(text);
  if (!streamOptionsParseIpv4(t, &address)) return false;
  // The trimmed text is stored; the numeric address serves only to validate it.
  o.destinationIp = t;
  return true;
}

bool parseBindIp(const std::string& text, StreamOptions& o) {
  return streamOptionsParseIpv4(trimmed(text), &o.apiBindIp);
}

// Comma-separated addresses with optional blanks around them. The list is built aside and replaces
// the previous one whole, so a second line does not extend the first.
bool parseAllowList(const std::string& text, StreamOptions& o) {
  std::vector<uint32_t> list;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t address = 0;
    // A 17th item refuses the whole line. An empty item does too, so a trailing comma or an empty
    // value is refused and cannot clear the list.
    if (list.size() == UDP_API_ALLOW_MAX || !streamOptionsParseIpv4(trimmed(item), &address)) return false;
    list.push_back(address);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  o.apiAllowIps = list;
  return true;
}

// One known key: apply parses a value into the options, current prints the value in force for the
// refusal message.
struct KeyRule {
  const char* key;
  bool (*apply)(const std::string& value, StreamOptions& o);
  std::string (*current)(const StreamOptions& o);
};

std::string ipText(uint32_t networkOrder) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a;
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::string allowText(const StreamOptions& o) {
  if (o.apiAllowIps.empty()) return "every sender";
  std::string s;
  for (uint32_t a : o.apiAllowIps) s += (s.empty() ? "" : ",") + ipText(a);
  return s;
}

const KeyRule kRules[] = {
    {"udp_destination_ip", parseDestinationIp, [](const StreamOptions& o) { return o.destinationIp; }},
    {"udp_destination_port", parseDestinationPort,
     [](const StreamOptions& o) { return std::to_string(o.destinationPort); }},
    {"udp_api_port", parseApiPort, [](const StreamOptions& o) { return std::to_string(o.apiPort); }},
    {"udp_api_bind_ip", parseBindIp, [](const StreamOptions& o) { return ipText(o.apiBindIp); }},
    {"udp_api_allow_ip", parseAllowList, allowText},
};

}  // namespace

bool StreamOptions::senderAllowed(uint32_t address) const {
  return apiAllowIps.empty() || std::find(apiAllowIps.begin(), apiAllowIps.end(), address) != apiAllowIps.end();
}

bool streamOptionsParseIpv4(const std::string& text, uint32_t* address) {
  in_addr a;
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

StreamOptionResult parseStreamOptionsLine(const std::string& line, StreamOptions& opts, std::string* complaint) {
  if (line.size() > STREAM_OPTIONS_LINE_MAX) {
    if (complaint) *complaint = "Stream options: line longer than 300 characters ignored \r\n";
    return StreamOptionResult::tooLong;
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return StreamOptionResult::ignored;
  const std::string key = line.substr(0, eq);
  // For "udp_api_port=5" followed by CR LF, eq is 12, the value starts at 13 and CR is at 14,
  // giving one character. With no line end the count is huge and substr stops at the end of the
  // text.
  const std::string value = line.substr(eq + 1, line.find_first_of("\r\n", eq + 1) - (eq + 1));
  for (const KeyRule& rule : kRules) {
    if (key != rule.key) continue;
    StreamOptions candidate = opts;
    if (rule.apply(value, candidate)) {
      opts = candidate;
      return StreamOptionResult::applied;
    }
    // opts is still untouched here, so current prints the value that stays in force.
    if (complaint) *complaint = "Stream options: " + key + "=" + value + " refused, kept " + rule.current(opts) + " \r\n";
    return StreamOptionResult::refused;
  }
  return StreamOptionResult::ignored;
}

namespace {

// One line of the file, its line end removed; a line longer than the limit is taken
// whole (so that it is refused as too long) but never held beyond limit + 1 characters.
bool readLine(FILE* f, std::string* line) {
  line->clear();
  // Room for 301 characters and the terminator, so a 300-character line and its LF fit in one
  // read.
  char chunk[STREAM_OPTIONS_LINE_MAX + 2];
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, f)) {
    any = true;
    std::string part(chunk);
    const bool ended = !part.empty() && part.back() == '\n';
    if (ended) part.pop_back();
    // Of a 700-character line the first 301 characters are kept and the rest is read and dropped,
    // which leaves the size just over the limit. The extra character also lets a 300-character
    // line keep its CR until it is removed below.
    if (line->size() <= STREAM_OPTIONS_LINE_MAX) line->append(part, 0, STREAM_OPTIONS_LINE_MAX + 1 - line->size());
    if (ended) break;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // An empty line still returns true; false means that nothing more could be read.
  return any;
}

}  // namespace

bool readStreamOptions(StreamOptions& opts) {
  const char* used = "/boot/stream_options";
  FILE* f = std::fopen(platform_path(used).c_str(), "r");
  if (!f) {
    used = "./stream_options";
    f = std::fopen(used, "r");
  }
  if (!f) {
    std::printf("UDP streaming settings file not found \r");
    return false;
  }
  std::printf("Reading UDP streaming settings from %s \r\n", used);
  std::string line;
  while (readLine(f, &line)) {
    std::string complaint;
    parseStreamOptionsLine(line, opts, &complaint);
    if (!complaint.empty()) std::printf("%s", complaint.c_str());
  }
  std::fclose(f);
  return true;
}

// A final LF adds no empty last line, while an empty line in the middle is kept as an empty
// string.
std::vector<std::string> streamOptionsLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> parseStreamOptions(const std::string& text, StreamOptions& opts) {
  std::vector<std::string> complaints;
  for (const std::string& line : streamOptionsLines(text)) {
    std::string complaint;
    parseStreamOptionsLine(line, opts, &complaint);
    if (!complaint.empty()) complaints.push_back(complaint);
  }
  return complaints;
}
