// Where the benchmark programs find the stand-in positioning API library.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

// The stand-in lies in "quovapi/" beside this program.
inline std::string standInPath() {
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exe(self, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/') + 1) + "quovapi/libquovapi.so";
}
