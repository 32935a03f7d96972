// The fuzz input of a line protocol: its first line as a request to the serving side,
// the rest as an answer to the asking side; and the check that aborts on a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

inline void fuzzRequire(bool ok) {
  if (!ok) std::abort();
}

struct FuzzLines {
  std::string request, answer;
};

inline FuzzLines fuzzLines(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t eol = text.find('\n');
  return {text.substr(0, eol), eol == std::string::npos ? "" : text.substr(eol + 1)};
}
