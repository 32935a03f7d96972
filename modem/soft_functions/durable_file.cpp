/*
 * Replaces a file's whole content through a temporary file: write, sync, close, rename, then sync
 * the folder. The data must be synced before the rename, or a power cut could leave the target
 * name on incomplete data. Write, fsync and rename go through one shared, replaceable set of
 * functions; open, close and unlink call the system directly.
 */
#include "soft_functions/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

DurableFileOps systemOps() {
  DurableFileOps ops;
  ops.write = [](int fd, const void* buf, size_t n) { return ::write(fd, buf, n); };
  ops.fsync = [](int fd) { return ::fsync(fd); };
  ops.rename = [](const char* from, const char* to) { return std::rename(from, to); };
  return ops;
}

DurableFileOps& ops() {
  static DurableFileOps current = systemOps();
  return current;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ops().write(fd, data + done, size - done);
    // A call interrupted by a signal is repeated from the same offset. A return of 0 counts as
    // failure, because retrying it could loop forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeTemp(const std::string& temp, const uint8_t* data, size_t size) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size) && ops().fsync(fd) == 0;
  // The descriptor is closed after a failed write as well, and an error from close fails the whole
  // write.
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Makes the rename itself durable. A folder that cannot be opened or synced (some file
// systems refuse) does not undo a rename that has already happened.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)ops().fsync(fd);
  ::close(fd);
}

}  // namespace

bool durable_file_write(const char* path, const uint8_t* data, size_t size) {
  const std::string target = path;
  const std::string temp = target + ".tmp";
  // The rename is tried only after writeTemp succeeded, so a failure up to here leaves the target
  // untouched.
  if (!writeTemp(temp, data, size) || ops().rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  syncFolder(folderOf(target));
  return true;
}

void durable_file_set_ops(DurableFileOps replacement) {
  DurableFileOps fallback = systemOps();
  if (!replacement.write) replacement.write = fallback.write;
  if (!replacement.fsync) replacement.fsync = fallback.fsync;
  if (!replacement.rename) replacement.rename = fallback.rename;
  ops() = std::move(replacement);
}
