#include "main/files_ext_rw.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/localtime.h"
#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"

namespace {

constexpr int CACHE_ROWS = 32;
constexpr size_t CACHE_ROW_SIZE = 128;  // 127 characters and a terminator
constexpr double RESTART_DELAY_SEC = 3.0;
constexpr const char* DHCPCD_CONF = "/etc/dhcpcd.conf";
constexpr const char* DHCPCD_REWRITE_MARK = "### Need to rewrite this file \r\n";
// The passphrase never leaves the modem: the console and line reads show this instead,
// and a line sent back as it is keeps the stored passphrase.
constexpr const char* PASSWORD_KEY = "wifi_password=";
constexpr const char* PASSWORD_MASKED = "wifi_password=***";

const char* const FILE_TABLE[] = {
    "/boot/network_options",
    "/boot/stream_options",
    "/etc/dhcpcd.conf",
    "/home/pi/orbinode/ulto_map.ini",
};

struct FilesState {
  const char* prevReadFile = nullptr;
  char prevFileLines[CACHE_ROWS][CACHE_ROW_SIZE] = {};
  int prevFileLinesNum = 0;
  int prevFile = -1;  // the (file, line) of the last line written
  int32_t prevLine = -1;
  double rebootTime = 0;
};
FilesState st;

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The line end characters at the end of text ("\r\n", "\n", "" ...).
const char* lineEnd(const char* text) {
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == '\r' || end[-1] == '\n')) end--;
  return end;
}

// The text shown for a line: masked when it holds the passphrase, line end kept.
std::string shownLine(const char* text) {
  if (!startsWith(text, PASSWORD_KEY)) return text;
  return std::string(PASSWORD_MASKED) + lineEnd(text);
}

std::string tempPath(const char* target) { return platform_path(target) + ".tmp"; }

// The passphrase stored in the file a write is about to replace, if any.
bool storedPassword(const char* path, std::string& value) {
  FILE* f = std::fopen(platform_path(path).c_str(), "r");
  if (!f) return false;
  char* line = nullptr;
  size_t cap = 0;
  bool found = false;
  while (getline(&line, &cap, f) > 0) {
    if (startsWith(line, PASSWORD_KEY)) {
      value.assign(static_cast<const char*>(line), lineEnd(line));  // the last one wins, as the reader takes it
      found = true;
    }
  }
  std::free(line);
  std::fclose(f);
  return found;
}

std::string lineToWrite(const char* path, const FilesLineRecord& rec) {
  std::string text(rec.text, rec.length);
  std::string stored;
  if (text == PASSWORD_MASKED && storedPassword(path, stored)) text = stored;
  return text + "\r\n";
}

void applySideEffect(uint8_t file_index) {
  if (file_index == 0) mark_dhcpcd_to_rewrite();
  if (file_index == 3) {
    ultomap_init();
    ultoMap.saveTime = getCurrentTimeSec() + 1.0;
  }
}

// Syncs the finished temporary file and renames it over the target.
bool replaceTarget(const char* path, FILE* f) {
  std::fflush(f);
  bool ok = fsync(fileno(f)) == 0;
  ok = (std::fclose(f) == 0) && ok;
  const std::string tmp = tempPath(path);
  if (ok) ok = std::rename(tmp.c_str(), platform_path(path).c_str()) == 0;
  if (!ok) {
    std::printf("Can't replace file: %s \r\n", path);
    std::remove(tmp.c_str());
  }
  return ok;
}

}  // namespace

void fill_line(uint16_t nlines, size_t line_size, uint8_t* buf, const char* text) {
  const size_t n = line_size < FILES_LINE_TEXT_MAX ? line_size : FILES_LINE_TEXT_MAX;
  buf[0] = static_cast<uint8_t>(nlines & 0xFF);
  buf[1] = static_cast<uint8_t>(nlines >> 8);
  buf[2] = static_cast<uint8_t>(n);
  std::memset(buf + 3, 0, FILES_LINE_TEXT_OFFSET - 3);
  if (n > 0) std::memcpy(buf + FILES_LINE_TEXT_OFFSET, text, n);
}

bool files_line_record_parse(const uint8_t* buf, size_t size, FilesLineRecord& out) {
  if (buf == nullptr || size < FILES_LINE_TEXT_OFFSET) return false;
  const uint8_t n = buf[2];
  if (n > FILES_LINE_TEXT_MAX || FILES_LINE_TEXT_OFFSET + n > size) return false;
  const char* text = reinterpret_cast<const char*>(buf + FILES_LINE_TEXT_OFFSET);
  for (uint8_t i = 0; i < n; i++) {
    if (text[i] == '\0' || text[i] == '\r' || text[i] == '\n') return false;
  }
  out.nlines = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
  out.length = n;
  out.text = text;
  return true;
}

const char* get_file_name(uint8_t index) {
  return index < sizeof FILE_TABLE / sizeof FILE_TABLE[0] ? FILE_TABLE[index] : nullptr;
}

const char* get_ultomap_file_name() { return FILE_TABLE[3]; }

bool read_file_exec(const char* path) {
  FILE* f = std::fopen(platform_path(path).c_str(), "r");
  if (!f) return false;
  st.prevFileLinesNum = 0;
  std::printf("Reading file: %s \r\n", path);
  char* line = nullptr;
  size_t cap = 0;
  while (st.prevFileLinesNum < CACHE_ROWS && getline(&line, &cap, f) > 0) {
    char* row = st.prevFileLines[st.prevFileLinesNum++];
    std::memset(row, 0, CACHE_ROW_SIZE);
    std::strncpy(row, line, CACHE_ROW_SIZE - 1);
    std::printf("%s", shownLine(row).c_str());
  }
  std::free(line);
  std::fclose(f);
  return true;
}

void files_rw_get_line(uint8_t file_index, uint16_t line_index, uint8_t* buf) {
  const char* path = get_file_name(file_index);
  if (path == nullptr) return fill_line(0, 0, buf, "");
  if (path != st.prevReadFile) {
    if (!read_file_exec(path)) return fill_line(0, 0, buf, "");
    st.prevReadFile = path;
  }
  if (line_index >= st.prevFileLinesNum) return fill_line(0, 0, buf, "");
  const std::string shown = shownLine(st.prevFileLines[line_index]);
  fill_line(static_cast<uint16_t>(st.prevFileLinesNum), shown.size(), buf, shown.c_str());
}

bool files_rw_write_line(uint8_t file_index, uint16_t line_index, const uint8_t* buf, size_t size) {
  const char* path = get_file_name(file_index);
  FilesLineRecord rec;
  if (path == nullptr || !files_line_record_parse(buf, size, rec)) return false;
  st.prevReadFile = nullptr;
  if (file_index == st.prevFile && line_index == st.prevLine) return true;

  FILE* f = std::fopen(tempPath(path).c_str(), line_index == 0 ? "w" : "a");
  if (!f) return false;
  if (line_index == 0) std::printf("Writing file: %s \r\n", path);
  st.prevFile = file_index;
  st.prevLine = line_index;
  const std::string text = lineToWrite(path, rec);
  std::fwrite(text.data(), 1, text.size(), f);
  std::printf(".");
  if (rec.nlines != line_index + 1) return std::fclose(f) == 0;

  std::printf("End of file \r");
  st.prevFile = -1;  // a next file starts afresh, even at the same line index
  st.prevLine = -1;
  if (!replaceTarget(path, f)) return false;
  applySideEffect(file_index);
  platform_sync();
  st.rebootTime = getCurrentTimeSec() + RESTART_DELAY_SEC;
  return true;
}

void files_ext_rw_passed_1sec() {
  if (st.rebootTime != 0 && getCurrentTimeSec() > st.rebootTime) platform_exit(FILES_RW_RESTART_STATUS);
}

void mark_dhcpcd_to_rewrite() {
  FILE* f = std::fopen(platform_path(DHCPCD_CONF).c_str(), "a");
  if (!f) return;
  std::fputs(DHCPCD_REWRITE_MARK, f);
  std::fclose(f);
}

void files_ext_rw_reset() { st = FilesState(); }
