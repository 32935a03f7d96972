// The modem's own upload over the host link: the software archive "/boot/orbinode.gz"
// or a named file in "/boot/", received in blocks of at most 32 bytes. The blocks go to a
// temporary file in "/boot/" that replaces the target only once the upload has ended
// (and, for the archive, once it holds a complete gzip stream): a power cut, a failure or
// a new start leaves the previous file as it was. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* FW_ARCHIVE_PATH = "/boot/orbinode.gz";
constexpr const char* FW_UPLOAD_TEMP_PATH = "/boot/.upload.part";
constexpr uint8_t FW_BLOCK_MAX = 32;
// Bit 31 of an address or offset marks it as part of a self upload.
constexpr uint32_t FW_UPLOAD_FLAG = 0x80000000u;
// Top byte of a start address naming a file (its name comes in the first block).
constexpr uint8_t FW_NAMED_FILE_MARK = 0xA5;
constexpr size_t FW_NAME_MAX = 31;

// Starts an upload (an address without bit 31 is ignored: true); a running one is
// abandoned first. False when the archive's temporary file cannot be created.
bool fw_writeflashadr(uint32_t address);
// One block at offset (bit 31 set, else ignored: true), or with block null the end of
// the upload. False: no upload running, a refused name, a block before the data or a
// failed write; at the end also nothing received, a broken archive or a failed rename.
bool fw_writeflash32_buf(const uint8_t* block, uint32_t offset, uint8_t size);
bool fw_anyfile_mode();
bool fw_update_self_running();
// XOR of the bytes written to the file so far.
uint8_t fw_checksum_all_get();
uint8_t fw_checksumAll(const uint8_t* bytes, size_t n);   // XOR
uint8_t fw_checksumPart(const uint8_t* bytes, size_t n);  // sum modulo 256

// A name a named upload may take: not empty, not "." or "..", no '/', no leading '.',
// no control byte and no 0x7F. The name is the first 31 bytes up to a zero byte.
bool fw_upload_name_acceptable(const char* name);
// True when the file at path (a path as given, not mapped) is one complete gzip stream.
bool fw_gzip_stream_complete(const char* path);

// Process-start state: no upload; an open temporary file is removed.
void fw_update_self_reset();
