/*
 * Reads with one fread into a buffer sized to the limit, then trims it to the bytes read.
 */
#include "soft_functions/whole_file.h"

#include <cstdio>
#include <memory>

bool whole_file_read(const char* path, std::vector<uint8_t>& out, size_t maxSize) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
  // Cleared before the open check, so a file that cannot be opened leaves out empty.
  out.clear();
  if (!f) return false;
  out.resize(maxSize);
  const size_t n = std::fread(out.data(), 1, out.size(), f.get());
  if (std::ferror(f.get())) return false;
  out.resize(n);
  return true;
}
