// A sandbox root for the network and remote-file modules: system paths land in a
// scratch folder, shell commands are recorded instead of run, exits unwind as an
// exception and time is a fake clock.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/seams/qx_platform.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

struct ProcessExited {
  int status;
};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    platform_set_root(dir.path() + "/root");
    for (const char* d : {"/root", "/root/boot", "/root/etc", "/root/home", "/root/home/pi",
                          "/root/home/pi/orbinode", "/root/var", "/root/var/run"}) {
      mkdir((dir.path() + d).c_str(), 0755);
    }
    platform_set_exit_hook([](int status) { throw ProcessExited{status}; });
    platform_set_shell_hook([this](const std::string& cmd) {
      commands.push_back(cmd);
      ShellResult r;
      auto it = shellOutput.find(cmd);
      if (it != shellOutput.end()) r = it->second;
      return r;
    });
  }
  void TearDown() override { platform_reset(); }

  std::string sys(const std::string& absPath) const { return platform_path(absPath.c_str()); }
  void writeSys(const std::string& absPath, const std::string& text) const {
    std::ofstream(sys(absPath), std::ios::binary) << text;
  }
  std::string readSys(const std::string& absPath) const {
    std::ifstream in(sys(absPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool existsSys(const std::string& absPath) const {
    struct stat sb;
    return stat(sys(absPath).c_str(), &sb) == 0;
  }
  // Runs f and returns the exit status it ended with, -1 when it returned.
  template <class F>
  int exitStatusOf(F f) {
    try {
      f();
    } catch (const ProcessExited& e) {
      return e.status;
    }
    return -1;
  }

  TempDir dir;
  FakeClock clock{5000.0};
  std::vector<std::string> commands;
  std::map<std::string, ShellResult> shellOutput;
};
