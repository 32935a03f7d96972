// The self upload. Each block is held until a block at another offset arrives, then
// written at its own place in the file (its offset less the first data block's), so a
// retransmitted block overwrites itself and a repeat of the held one replaces it. The
// temporary file is opened with O_EXCL and O_NOFOLLOW, so no planted link or stale
// file in "/boot/" is ever written through.
#include "fw_update/fw_update.h"

#include <fcntl.h>
#include <libgen.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/seams/qx_platform.h"

namespace {

constexpr uint32_t DOT_EVERY = 1024;
// Far beyond any archive or file the modem takes, and small enough that no position
// comes near the limits of a 32-bit file offset.
constexpr uint32_t FW_UPLOAD_MAX_SIZE = 64u * 1024u * 1024u;

struct SelfUpload {
  bool updating = false;
  bool anyFileMode = false;
  int fd = -1;
  std::string target;      // system path of the file the upload replaces
  bool dataStarted = false;
  uint32_t dataStart = 0;  // offset of the first data block: the file's first byte
  uint32_t heldOffset = 0;
  uint8_t held[FW_BLOCK_MAX] = {};
  uint8_t heldSize = 0;
  bool blockHeld = false;
  uint8_t checksumAll = 0;
};

SelfUpload up;

std::string tempPath() { return platform_path(FW_UPLOAD_TEMP_PATH); }

// Drops the temporary file; the target is left as it was.
void abandon() {
  if (up.fd >= 0) ::close(up.fd);
  if (up.fd >= 0 || up.updating) ::unlink(tempPath().c_str());
  up = SelfUpload();
}

bool fail() {
  abandon();
  return false;
}

bool openTemp() {
  const std::string path = tempPath();
  ::unlink(path.c_str());
  up.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  return up.fd >= 0;
}

bool writeAt(const uint8_t* data, size_t n, uint32_t position) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(up.fd, data + done, n - done, static_cast<off_t>(position) + static_cast<off_t>(done));
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool writeHeld() {
  if (!writeAt(up.held, up.heldSize, up.heldOffset - up.dataStart)) return false;
  up.checksumAll ^= fw_checksumAll(up.held, up.heldSize);
  up.blockHeld = false;
  return true;
}

bool takeName(const uint8_t* block, uint8_t size) {
  char name[FW_NAME_MAX + 1] = {};
  std::memcpy(name, block, size < FW_NAME_MAX ? size : FW_NAME_MAX);
  if (!fw_upload_name_acceptable(name) || !openTemp()) return false;
  up.target = std::string("/boot/") + name;
  std::printf("%s \r\n", up.target.c_str());
  return true;
}

void syncFolderOf(const std::string& path) {
  std::string copy = path;
  const int dirFd = ::open(::dirname(&copy[0]), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  ::fsync(dirFd);
  ::close(dirFd);
}

// The held block written, the file synced and closed, the archive checked, then the
// rename over the target.
bool endUpload() {
  if (!up.updating || up.fd < 0 || !up.blockHeld) return fail();
  if (!writeHeld() || ::fsync(up.fd) != 0) return fail();
  const int fd = up.fd;
  up.fd = -1;
  if (::close(fd) != 0) return fail();
  const std::string temp = tempPath();
  if (!up.anyFileMode && !fw_gzip_stream_complete(temp.c_str())) return fail();
  const std::string target = platform_path(up.target.c_str());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail();
  syncFolderOf(target);
  std::printf("\r\n Software file received\r");
  const bool anyFile = up.anyFileMode;
  up = SelfUpload();
  up.anyFileMode = anyFile;  // the start command asks which kind just ended
  return true;
}

}  // namespace

uint8_t fw_checksumAll(const uint8_t* bytes, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

uint8_t fw_checksumPart(const uint8_t* bytes, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + bytes[i]);
  return s;
}

bool fw_upload_name_acceptable(const char* name) {
  const size_t n = std::strlen(name);
  if (n == 0 || name[0] == '.') return false;  // also "." and ".."
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool fw_writeflashadr(uint32_t address) {
  if (!(address & FW_UPLOAD_FLAG)) return true;
  abandon();
  up.updating = true;
  up.anyFileMode = (address >> 24) == FW_NAMED_FILE_MARK;
  if (up.anyFileMode) {
    std::printf("Receiving file: ");
    return true;
  }
  up.target = FW_ARCHIVE_PATH;
  if (!openTemp()) return fail();
  std::printf("Receiving software file...\r");
  return true;
}

bool fw_writeflash32_buf(const uint8_t* block, uint32_t offset, uint8_t size) {
  if (!block) return endUpload();
  if (!(offset & FW_UPLOAD_FLAG)) return true;
  if (!up.updating || size > FW_BLOCK_MAX) return false;
  const uint32_t ofs = offset & ~FW_UPLOAD_FLAG;
  if (up.anyFileMode && up.fd < 0) return takeName(block, size);
  if (up.fd < 0) return false;
  if (!up.dataStarted) {
    up.dataStarted = true;
    up.dataStart = ofs;
  }
  if (ofs < up.dataStart || ofs - up.dataStart > FW_UPLOAD_MAX_SIZE - size) return false;
  if (up.blockHeld && ofs != up.heldOffset && !writeHeld()) return fail();
  std::memcpy(up.held, block, size);
  up.heldSize = size;
  up.heldOffset = ofs;
  up.blockHeld = true;
  if (ofs % DOT_EVERY == 0) std::printf(".");
  return true;
}

bool fw_anyfile_mode() { return up.anyFileMode; }
bool fw_update_self_running() { return up.updating; }
uint8_t fw_checksum_all_get() { return up.checksumAll; }

void fw_update_self_reset() { abandon(); }
