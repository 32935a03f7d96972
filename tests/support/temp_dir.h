// A scratch folder that a test works in; it becomes the working directory and is
// removed with its contents afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qx_test_XXXXXX";
    char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
    char cwd[4096];
    oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  ~TempDir() {
    if (entered_) (void)!chdir(oldCwd_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Makes the folder the working directory until the object goes.
  void enter() {
    if (chdir(path_.c_str()) == 0) entered_ = true;
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string oldCwd_;
  bool entered_ = false;
};
