// Whole-file writes that survive a power cut: the data goes to a temporary file in the
// same folder, is synced, renamed over the target and the folder is synced. A reader
// then finds the old file or the new one, never half of one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Writes size bytes as the whole content of path. False (and the old file untouched,
// no temporary file left behind) when any step fails.
bool durable_file_write(const char* path, const uint8_t* data, size_t size);

// The system calls a durable write goes through. Replacing one makes a step fail the
// way a full disk or a failing card would; an empty member keeps the system's call.
struct DurableFileOps {
  std::function<ssize_t(int fd, const void* buf, size_t n)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
};
void durable_file_set_ops(DurableFileOps ops);  // {} restores the system calls
