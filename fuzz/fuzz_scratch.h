// Shared set-up of the fuzz targets that load and save a file of the programs: the
// console goes to /dev/null, the working folder is a scratch folder removed (with the
// one file the target writes) when the fuzzer ends, and durable writes skip their
// syncs: the contents are checked, not the durability, so that inputs run fast.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "soft_functions/durable_file.h"

namespace fuzzscratch {

inline void require(bool ok) {
  if (!ok) std::abort();
}

inline std::string& folder() {
  static std::string f;
  return f;
}

inline const char*& fileName() {
  static const char* f = nullptr;
  return f;
}

inline void cleanUp() {
  if (fileName()) ::unlink(fileName());
  if (!folder().empty()) ::rmdir(folder().c_str());
}

// Once per process: enters a new folder "/tmp/<prefix>_XXXXXX" in which file is written.
inline void enter(const char* prefix, const char* file) {
  if (!folder().empty()) return;
  require(std::freopen("/dev/null", "w", stdout) != nullptr);
  std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
  require(mkdtemp(&tmpl[0]) != nullptr && chdir(tmpl.c_str()) == 0);
  folder() = tmpl;
  fileName() = file;
  std::atexit(cleanUp);
  DurableFileOps ops;
  ops.fsync = [](int) { return 0; };
  durable_file_set_ops(ops);
}

}  // namespace fuzzscratch
