// The line record of the host's file-line writes, and the record of a line read.
// Checked: an accepted record's text lies within the bytes received, is at most 120
// bytes and holds no NUL, CR or LF; a refused record is refused by the line write
// too and leaves no file behind; a record built from any text stays within its 128
// bytes and its length byte matches the bytes placed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "main/files_ext_rw.h"
#include "platform/seams/qx_platform.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// A sandbox root of its own, so a write that got through could only land there.
void sandbox() {
  static bool made = false;
  if (made) return;
  made = true;
  static char tmpl[] = "/tmp/qx_fuzz_lines_XXXXXX";
  require(mkdtemp(tmpl) != nullptr);
  platform_set_root(tmpl);
  mkdir((std::string(tmpl) + "/boot").c_str(), 0755);
  std::atexit([] {
    rmdir((std::string(tmpl) + "/boot").c_str());
    rmdir(tmpl);
  });
}

bool exists(const char* sysPath) {
  struct stat sb;
  return stat(platform_path(sysPath).c_str(), &sb) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox();
  FilesLineRecord rec;
  if (!files_line_record_parse(data, size, rec)) {
    require(!files_rw_write_line(1, 0, data, size));
    require(!exists("/boot/stream_options.tmp") && !exists("/boot/stream_options"));
  } else {
    require(rec.length <= FILES_LINE_TEXT_MAX);
    require(reinterpret_cast<const uint8_t*>(rec.text) == data + FILES_LINE_TEXT_OFFSET);
    require(FILES_LINE_TEXT_OFFSET + rec.length <= size);
    for (size_t i = 0; i < rec.length; i++) {
      require(rec.text[i] != '\0' && rec.text[i] != '\r' && rec.text[i] != '\n');
    }
    require(rec.nlines == static_cast<uint16_t>(data[0] | (data[1] << 8)));
  }

  uint8_t buf[FILES_LINE_RECORD_SIZE + 16];
  std::memset(buf, 0, FILES_LINE_RECORD_SIZE);
  std::memset(buf + FILES_LINE_RECORD_SIZE, 0xA5, 16);
  const uint16_t n = size >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
  fill_line(n, size, buf, reinterpret_cast<const char*>(data));
  for (size_t i = FILES_LINE_RECORD_SIZE; i < sizeof buf; i++) require(buf[i] == 0xA5);
  require(buf[2] == (size < FILES_LINE_TEXT_MAX ? size : FILES_LINE_TEXT_MAX));
  require(std::memcmp(buf + FILES_LINE_TEXT_OFFSET, data, buf[2]) == 0);
  return 0;
}
