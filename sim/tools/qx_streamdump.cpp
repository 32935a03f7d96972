// Prints the modem's stream frames one line each, every CRC checked.
//   qx_streamdump <file>                 frames in a file ("-": standard input)
//   qx_streamdump --socket <control> [--once]
//                                        the frames the simulated motherboard captured
//                                        on command 14, then (without --once) the new
//                                        ones as they arrive, until the simulator ends
// Ends with status 1 when the input cannot be read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/mboard/sim_control_client.h"
#include "sim/stream/stream_decoder.h"

namespace {

int dumpFile(const char* path) {
  std::FILE* in = std::string(path) == "-" ? stdin : std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "qx_streamdump: cannot open %s\n", path);
    return 1;
  }
  qxsim::StreamSplitter splitter;
  qxsim::StreamItem item;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
    splitter.feed(buf, n);
    while (splitter.next(&item)) std::printf("%s\n", qxsim::describeStreamItem(item).c_str());
    std::fflush(stdout);
  }
  if (splitter.finish(&item)) std::printf("%s\n", qxsim::describeStreamItem(item).c_str());
  if (in != stdin) std::fclose(in);
  return 0;
}

// Prints the frame lines of one answer; returns the time of the last one.
std::string printAnswer(const std::string& answer, std::string last) {
  size_t at = 0;
  for (size_t end; (end = answer.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = answer.substr(at, end - at);
    if (line == "ok" || line.rfind("error", 0) == 0) continue;
    std::printf("%s\n", line.c_str());
    last = line.substr(0, line.find(' '));
  }
  std::fflush(stdout);
  return last;
}

int followSocket(const char* path, bool once) {
  qxsim::SimControlClient client;
  if (!client.connect(path, 5000)) {
    std::fprintf(stderr, "qx_streamdump: no simulator on %s\n", path);
    return 1;
  }
  std::string last = "-1";
  for (;;) {
    const std::string answer = client.command("streams " + last);
    if (answer.empty()) return once ? 1 : 0;  // the simulator has ended
    last = printAnswer(answer, last);
    if (once) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--socket" && argc >= 3) return followSocket(argv[2], argc > 3 && std::string(argv[3]) == "--once");
  if (argc == 2 && first != "--socket") return dumpFile(argv[1]);
  std::fprintf(stderr, "usage: %s <file>|- | --socket <control socket> [--once]\n", argv[0]);
  return 2;
}
