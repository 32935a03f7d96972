// Reading a small binary file whole, for the decoders of the map files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// At most maxSize bytes of path into out (a longer file is cut there: the decoders never
// read further anyway). False when the file cannot be opened or a read fails.
bool whole_file_read(const char* path, std::vector<uint8_t>& out, size_t maxSize);
