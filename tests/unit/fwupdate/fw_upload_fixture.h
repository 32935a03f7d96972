// Self upload tests: a sandbox root with "/boot/", blocks built from strings, gzip
// streams made in-process, and the files read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fw_update/fw_update.h"
#include "platform/seams/qx_platform.h"
#include "support/sandbox_root.h"
#include "support/temp_dir.h"

using UploadBytes = std::vector<uint8_t>;

inline UploadBytes bytesOf(const std::string& s) { return UploadBytes(s.begin(), s.end()); }

// The text as one complete gzip stream.
inline UploadBytes gzipOf(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  UploadBytes out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class FwUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace(dir_.path());
    root_ = sandbox_->path();
    fw_update_self_reset();
  }
  void TearDown() override {
    fw_update_self_reset();
    sandbox_.reset();
  }

  std::string boot(const std::string& name) const { return sandbox_->boot(name); }
  static std::string contents(const std::string& path) { return fileContents(path); }
  static bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  void put(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
  }

  // Sends the bytes in 32-byte blocks from offset first (bit 31 added).
  static bool sendAll(const UploadBytes& data, uint32_t first) {
    for (size_t i = 0; i < data.size(); i += FW_BLOCK_MAX) {
      const size_t n = data.size() - i < FW_BLOCK_MAX ? data.size() - i : FW_BLOCK_MAX;
      if (!fw_writeflash32_buf(data.data() + i, FW_UPLOAD_FLAG | static_cast<uint32_t>(first + i),
                               static_cast<uint8_t>(n)))
        return false;
    }
    return true;
  }
  static bool block(const std::string& s, uint32_t offset) {
    const UploadBytes b = bytesOf(s);
    return fw_writeflash32_buf(b.data(), FW_UPLOAD_FLAG | offset, static_cast<uint8_t>(b.size()));
  }
  static bool end() { return fw_writeflash32_buf(nullptr, 0x7FFFFFFF, 0); }
  // Starts a named upload and sends its name block at offset 0.
  static bool startNamed(const std::string& name) {
    return fw_writeflashadr(0xA5000000u) && block(name, 0);
  }

  TempDir dir_;
  std::optional<SandboxRoot> sandbox_;
  std::string root_;
};
