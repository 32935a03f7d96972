/*
 * Parses the motherboard simulator's text commands for its UART stream and turns captured payloads
 * back into readable lines. simStreamControl() splits a line into words, checks them and then
 * either changes the forwarding or busy state or lists the captures. The listing picks the stream
 * requests out of the motherboard's record and passes each through decodeStreamCapture() to the
 * stream decoder.
 */
#include "sim/stream/stream_control.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/stream/uart_forward.h"

namespace qxsim {
namespace {

constexpr uint8_t kStreamCommand = 14;

// The whole word must be a number: "12x" leaves end on the x and fails. *v may be overwritten even
// then, so callers must test the result first.
bool number(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return *end == 0;
}

std::string capturedStreams(const SimMotherboard& mb, double after) {
  std::string out;
  for (const SimRequest& r : mb.requests()) {
    if (r.cmd != kStreamCommand) continue;
    // Compared as printed, so a time read back from a line names exactly that frame.
    char t[32];
    // A frame at 1.2345674 prints as 1.234567. Comparing the raw time with 1.234567 would list it
    // again; the printed one does not.
    std::snprintf(t, sizeof t, "%.6f", r.time);
    if (std::strtod(t, nullptr) <= after) continue;
    out += std::string(t) + " " + describeStreamItem(decodeStreamCapture(r.payload)) + "\n";
  }
  return out;
}

// A control client names a link in the simulator's folder only: it can neither place
// nor remove anything elsewhere.
bool terminalLinkName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Something other than a link is there, which the terminal's link must not replace.
bool occupied(const std::string& name) {
  struct stat st{};
  // lstat() looks at the link itself, so an existing link, even a dangling one, does not count as
  // occupied.
  return ::lstat(name.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

}  // namespace

StreamItem decodeStreamCapture(const Bytes& payload) {
  // The first byte counts the bytes after it: 7 needs a payload of 8. The empty test comes first
  // because payload[0] is read next.
  if (payload.empty() || payload[0] + 1u != payload.size()) {
    StreamItem torn;
    torn.kind = StreamItemKind::Torn;
    torn.raw = payload;
    return torn;
  }
  return decodeStreamFrame(payload.data() + 1, payload.size() - 1);
}

// True means the verb was recognised, even if the answer is an error. On false *answer is
// untouched, so the caller can try other commands.
bool simStreamControl(SimMotherboard& mb, const std::string& line, std::string* answer) {
  std::istringstream in(line);
  std::string verb, arg, extra;
  in >> verb >> arg >> extra;
  // Without an argument "streams" keeps this -1, so captures from time 0 on pass the "after" test.
  double v = -1;
  if (verb == "uartbusy") {
    const bool good = extra.empty() && number(arg, &v) && v >= 0 && v <= 3600000;
    if (good) mb.holdUartBusy(v / 1000.0);
    *answer = good ? "ok\n" : "error bad time\n";
    return true;
  }
  if (verb == "uartudp") {
    // The range test comes before the cast, so the cast cannot overflow; 80.5 fails because it
    // differs from 80.
    const bool good = extra.empty() && number(arg, &v) && v >= 0 && v <= 65535 && v == static_cast<int>(v);
    const bool made = good && forwardUartToUdp(mb, static_cast<uint16_t>(v));
    *answer = !good ? "error bad port\n" : made ? "ok\n" : "error no socket\n";
    return true;
  }
  if (verb == "uartpty") {
    // "off" passes the name check and is taken as the stop word next, so no link can have that
    // name.
    if (!extra.empty() || !terminalLinkName(arg)) {
      *answer = "error bad name\n";
    } else if (arg == "off") {
      stopUartForwarding(mb);
      *answer = "ok\n";
    } else if (occupied(arg)) {
      *answer = "error name in use\n";
    } else {
      *answer = forwardUartToPty(mb, arg) ? "ok\n" : "error no terminal\n";
    }
    return true;
  }
  if (verb == "streams") {
    const bool good = extra.empty() && (arg.empty() || number(arg, &v));
    *answer = good ? capturedStreams(mb, v) + "ok\n" : "error bad time\n";
    return true;
  }
  return false;
}

}  // namespace qxsim
