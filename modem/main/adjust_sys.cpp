#include "main/adjust_sys.h"

#include <cstdio>

#include "soft_functions/durable_file.h"

int32_t systemOptions = 0;

namespace {
const char* const SYS_OPTIONS_FILE = "./sys_options";

// Sets or clears bit 0 and writes the file; memory and file stay in step on failure.
bool changeInverseBit(bool inverse) {
  if (isInverseSystem() == inverse) return false;
  int32_t previous = systemOptions;
  systemOptions = inverse ? (systemOptions | 1) : (systemOptions & ~1);
  bool written = writeSystemOptions();
  if (!written) systemOptions = previous;
  return written;
}
}  // namespace

bool readSystemOptions() {
  FILE* f = std::fopen(SYS_OPTIONS_FILE, "r");
  if (!f) return false;
  int value = 0;
  if (std::fscanf(f, "%d", &value) == 1) systemOptions = value;
  std::fclose(f);
  return true;
}

// Written beside the old file and renamed over it, so a failed write or flush leaves
// the old options in place rather than an empty file.
bool writeSystemOptions() {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(systemOptions));
  return durable_file_write(SYS_OPTIONS_FILE, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n));
}

bool setupSystemIA() { return changeInverseBit(true); }

bool setupSystemNIA() { return changeInverseBit(false); }

bool isInverseSystem() { return (systemOptions & 1) != 0; }
