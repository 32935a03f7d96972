// Replay of a script of host requests: each request goes out on its road and every
// answer that comes back is compared byte by byte with the answers the script expects.
// A script is text, one item a line:
//   # comment                       kept with the next request when recorded again
//   usb <request hex>               a request over USB, sent as given (CRC included)
//   rs485 <request hex>             a request over RS485
//   answer <hex>                    an answer the request before it expects, in order
// A request with no answer lines expects none. Blank lines are skipped, and so are
// comments after the last request when a script is recorded again; hex may be split
// into words by spaces.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/sim_host.h"

namespace qxsim {

// Longest answer a script may expect: a read answer of 255 data bytes with its head and CRC.
constexpr size_t HOST_REPLAY_MAX_ANSWER = 260;

struct ReplayStep {
  int line = 0;         // script line of the request
  std::string comment;  // comment lines before it, each with its '#' and newline
  uint8_t road = HOST_ROAD_USB;
  Bytes request;
  std::vector<Bytes> answers;
};

// False with the line and the reason in *why; *steps is then left as it was.
bool parseReplayScript(const std::string& text, std::vector<ReplayStep>* steps, std::string* why);
// The script text of steps; it parses back to the same steps.
std::string formatReplayScript(const std::vector<ReplayStep>& steps);

// One line per difference between the expected and the received answers of the request
// at script line `line` (none when they agree byte for byte). At most maxBytes differing
// bytes of one answer are listed, then their count.
std::vector<std::string> diffReplayAnswers(int line, const std::vector<Bytes>& expected, const std::vector<Bytes>& got,
                                           size_t maxBytes = 8);

struct ReplayOptions {
  double timeoutSec = 2.0;  // longest wait for the answers a request expects
  double settleSec = 0.05;  // then how long later answers are still collected
};

struct ReplayReport {
  size_t failed = 0;               // requests whose answers differ
  std::vector<std::string> lines;  // the differences
  std::vector<ReplayStep> recorded;  // the script with the answers that came
};

ReplayReport replayScript(SimHost& host, const std::vector<ReplayStep>& steps, const ReplayOptions& options);

}  // namespace qxsim
