// Runs a simulated host program of this build (qx_host, qx_hostreplay) against the
// simulator whose control socket is "mb.ctl" in a test's scratch folder. Host only: it
// forks.
#pragma once

#include <string>
#include <vector>

#include "support/orbinode_process.h"

namespace qxtest {

// The program with args; its exit status (-1 when it did not start or end within
// timeoutMs) and its output in *out, kept in folder/outName.
inline int runHostProgram(const char* program, const std::string& folder, const std::vector<std::string>& args,
                          const std::string& outName, std::string* out, int timeoutMs = 10000) {
  std::vector<std::string> argv = {std::string(QX_BUILD_DIR) + "/" + program, folder + "/mb.ctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p;
  const std::string file = folder + "/" + outName;
  if (!p.start(argv, folder, file, {})) return -1;
  const int st = p.waitExit(timeoutMs);
  *out = readFile(file);
  return st;
}

}  // namespace qxtest
