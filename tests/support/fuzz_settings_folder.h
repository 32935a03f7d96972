// For fuzz targets that save "settings.bin": console output goes to /dev/null, the
// working directory becomes a fresh scratch folder removed at exit, and saves skip
// their syncs (the content is checked, not the durability), so that inputs run fast.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "soft_functions/cflash.h"
#include "soft_functions/durable_file.h"

namespace qxfuzz {

inline std::string& settingsFolder() {
  static std::string folder;
  return folder;
}

inline void removeSettingsFolder() {
  ::unlink(CFLASH_FILE_NAME);
  if (!settingsFolder().empty()) ::rmdir(settingsFolder().c_str());
}

// Aborts when the folder cannot be made.
inline void enterSettingsFolder(const char* tag) {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  std::string tmpl = std::string("/tmp/qx_fuzz_") + tag + "_XXXXXX";
  if (!mkdtemp(&tmpl[0]) || chdir(tmpl.c_str()) != 0) std::abort();
  settingsFolder() = tmpl;
  std::atexit(removeSettingsFolder);
  DurableFileOps ops;
  ops.fsync = [](int) { return 0; };
  durable_file_set_ops(ops);
}

}  // namespace qxfuzz
