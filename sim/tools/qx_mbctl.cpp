// Sends control commands to a running simulated motherboard and prints the answers.
//   qx_mbctl <control socket> [command ...]
// Each argument is one command line; with none, lines are read from standard input.
// Ends with status 1 when the socket cannot be reached or a command is refused.
#include <cstdio>
#include <iostream>
#include <string>

#include "sim/mboard/sim_control_client.h"

namespace {

bool run(qxsim::SimControlClient& client, const std::string& line) {
  if (line.empty()) return true;
  std::string answer = client.command(line);
  std::fputs(answer.c_str(), stdout);
  return answer.size() >= 3 && answer.compare(answer.size() - 3, 3, "ok\n") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <control socket> [command ...]\n", argv[0]);
    return 2;
  }
  qxsim::SimControlClient client;
  if (!client.connect(argv[1], 5000)) {
    std::fprintf(stderr, "qx_mbctl: no simulator on %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  if (argc > 2) {
    for (int i = 2; i < argc; i++) ok = run(client, argv[i]) && ok;
  } else {
    for (std::string line; std::getline(std::cin, line);) ok = run(client, line) && ok;
  }
  return ok ? 0 : 1;
}
