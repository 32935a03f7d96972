#include "main/cpu_id.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/seams/qx_platform.h"

namespace qxrobot {

char cpu_id_full[CPU_ID_TEXT] = "000000";
char cpu_id_short[CPU_ID_TEXT] = "000000";

namespace {

constexpr size_t SHORT_ID_DIGITS = 6;

// Length of the value without its line end; 0 when anything else is not a hex digit.
size_t hexValueLength(const char* value) {
  size_t n = std::strcspn(value, "\r\n");
  if (value[n] != '\0' && std::strspn(value + n, "\r\n") != std::strlen(value + n)) return 0;
  for (size_t i = 0; i < n; i++)
    if (!std::isxdigit(static_cast<unsigned char>(value[i]))) return 0;
  return n;
}

}  // namespace

bool cpuInfoTakeLine(const char* line, char* full, char* shortId) {
  if (std::strncmp(line, "Serial", 6) != 0) return false;
  const char* colon = std::strchr(line, ':');
  if (!colon) return false;
  const char* value = colon + 1;
  if (*value == ' ' || *value == '\t') value++;
  size_t digits = hexValueLength(value);
  if (digits < SHORT_ID_DIGITS || std::strlen(value) >= CPU_ID_TEXT) return false;
  std::strcpy(full, value);
  std::memcpy(shortId, value + digits - SHORT_ID_DIGITS, SHORT_ID_DIGITS);
  shortId[SHORT_ID_DIGITS] = '\0';
  return true;
}

void get_cpu_id() {
  std::strcpy(cpu_id_full, "000000");
  std::strcpy(cpu_id_short, "000000");
  FILE* f = std::fopen(platform_path("/proc/cpuinfo").c_str(), "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) cpuInfoTakeLine(line, cpu_id_full, cpu_id_short);
  std::fclose(f);
}

}  // namespace qxrobot
