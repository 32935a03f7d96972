// The archive check before a new software archive replaces the old one: the whole
// file must inflate as one gzip stream, ending exactly at the end of the file.
#include <zlib.h>

#include <cstdio>

#include "fw_update/fw_update.h"

namespace {

constexpr size_t CHUNK = 16384;
constexpr int GZIP_WINDOW = 16 + MAX_WBITS;

struct Inflater {
  z_stream zs{};
  bool ready = false;
  Inflater() { ready = inflateInit2(&zs, GZIP_WINDOW) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Feeds one chunk; Z_STREAM_END once the stream is complete.
int inflateChunk(z_stream& zs, unsigned char* in, size_t n) {
  unsigned char out[CHUNK];
  zs.next_in = in;
  zs.avail_in = static_cast<uInt>(n);
  int rc = Z_OK;
  do {
    zs.next_out = out;
    zs.avail_out = sizeof out;
    rc = inflate(&zs, Z_NO_FLUSH);
  } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  // No progress with all input taken only means the next chunk is needed.
  return rc == Z_BUF_ERROR && zs.avail_in == 0 ? Z_OK : rc;
}

}  // namespace

bool fw_gzip_stream_complete(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  Inflater inf;
  unsigned char in[CHUNK];
  int rc = inf.ready ? Z_OK : Z_STREAM_ERROR;
  size_t n = 0;
  while (rc == Z_OK && (n = std::fread(in, 1, sizeof in, f)) > 0) rc = inflateChunk(inf.zs, in, n);
  // Complete: the stream ended, nothing of this chunk was left over and no byte follows.
  const bool complete = rc == Z_STREAM_END && inf.zs.avail_in == 0 && std::fgetc(f) == EOF;
  std::fclose(f);
  return complete;
}
