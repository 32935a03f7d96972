// The host's line-by-line access to four text configuration files of the modem's
// computer. Reads are served from a cache of the last file read; writes go to a
// temporary file that replaces the target at the last line, after which the file's
// side effect runs and the process ends 3 s later with status 7 to start afresh.
#pragma once

#include <cstddef>
#include <cstdint>

// The line record of a read answer and of a write request:
// [0..1] line count LE, [2] text length n, [3..7] zero, [8..8+n) text.
constexpr size_t FILES_LINE_RECORD_SIZE = 128;
constexpr size_t FILES_LINE_TEXT_OFFSET = 8;
constexpr size_t FILES_LINE_TEXT_MAX = FILES_LINE_RECORD_SIZE - FILES_LINE_TEXT_OFFSET;  // 120
constexpr int FILES_RW_RESTART_STATUS = 7;

// Writes a record into buf (FILES_LINE_RECORD_SIZE bytes, cleared by the caller): at
// most 120 bytes of text, and the length byte says how many were placed.
void fill_line(uint16_t nlines, size_t line_size, uint8_t* buf, const char* text);

struct FilesLineRecord {
  uint16_t nlines = 0;
  uint8_t length = 0;
  const char* text = nullptr;  // inside the parsed buffer, not terminated
};
// Checks a received record of size bytes: false when it is shorter than its head, its
// text runs past the bytes received or past 120 bytes, or holds NUL, CR or LF.
bool files_line_record_parse(const uint8_t* buf, size_t size, FilesLineRecord& out);

// Line line_index of file file_index into the record at buf (cleared by the caller).
void files_rw_get_line(uint8_t file_index, uint16_t line_index, uint8_t* buf);
// Writes the line carried by the size bytes received at buf. False (the host answers
// error 3) when the index has no file, the record is refused or the file cannot be
// written; true otherwise, also for an ignored repeat.
bool files_rw_write_line(uint8_t file_index, uint16_t line_index, const uint8_t* buf, size_t size);
// 1 s tick: ends the process with status 7 once the restart time has passed.
void files_ext_rw_passed_1sec();

// The system's path of each file ("/boot/network_options", ...), null for no file.
const char* get_file_name(uint8_t index);
const char* get_ultomap_file_name();

// Fills the read cache from path (a system path); false and the cache unchanged when
// it cannot be opened.
bool read_file_exec(const char* path);
// Appends the rewrite mark to "/etc/dhcpcd.conf" so the next start rewrites it.
void mark_dhcpcd_to_rewrite();

// Process-start state: empty cache, nothing written, no restart pending.
void files_ext_rw_reset();
