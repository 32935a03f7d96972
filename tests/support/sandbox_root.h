// A sandbox root with its "/boot/" inside a test's scratch folder, set for the platform
// seam while it lives, and the whole contents of a file.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/seams/qx_platform.h"

inline std::string fileContents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class SandboxRoot {
 public:
  explicit SandboxRoot(const std::string& folder) : root_(folder + "/root") {
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "/boot").c_str(), 0755);
    platform_set_root(root_);
  }
  ~SandboxRoot() { platform_set_root(""); }
  SandboxRoot(const SandboxRoot&) = delete;
  SandboxRoot& operator=(const SandboxRoot&) = delete;

  const std::string& path() const { return root_; }
  std::string boot(const std::string& name) const { return root_ + "/boot/" + name; }

 private:
  std::string root_;
};
