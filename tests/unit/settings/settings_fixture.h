// Shared set-up of the settings-store tests: a scratch working directory, the record
// back to its process-start state (all zero) and the real file calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "router/router_settings_access.h"
#include "soft_functions/cflash.h"
#include "soft_functions/durable_file.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t ofs, uint16_t v) {
  b[ofs] = static_cast<uint8_t>(v);
  b[ofs + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t ofs, uint32_t v) {
  for (int i = 0; i < 4; i++) b[ofs + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t crcOfRange(const Bytes& b, size_t ofs, size_t size) {
  return calc_crc16(b.data() + ofs, static_cast<uint16_t>(size));
}

// The hard-default file, byte by byte from the documented layout: every field at its
// file offset, pads and user-default blocks zero, checksums over the three blocks.
inline Bytes expectedDefaultImage() {
  Bytes b(524, 0);
  put32(b, 0, 0x7d73a46c);
  put32(b, 4, 0x3b45a799);  // modes
  b[11] = 14;
  b[20] = 8;
  b[22] = 30;
  put32(b, 24, 0x9e481a1c);  // router
  put16(b, 30, 5000);
  put32(b, 40, 10);
  b[44] = 4;
  b[49] = 32;
  b[50] = 35;
  b[51] = 10;
  b[52] = 255;
  b[53] = 255;
  b[55] = 3;
  b[56] = 10;
  put32(b, 60, 2);
  b[72] = 50;
  b[73] = 10;
  b[74] = 10;
  put32(b, 76, 0x3607da1c);  // second router block
  b[88] = 1;
  put32(b, 92, 0xb6280e15);  // floors
  b[96] = 1;
  for (uint32_t i = 0; i < 16; i++) {
    put32(b, 100 + 12 * i, i * 3500);
    put32(b, 104 + 12 * i, 3500);
    b[108 + 12 * i] = 1;
  }
  put32(b, 292, 0x327a9065);
  put16(b, 300, crcOfRange(b, 4, 20));
  put16(b, 302, crcOfRange(b, 24, 52));
  put16(b, 304, crcOfRange(b, 92, 200));
  return b;
}

inline uint8_t* liveBytes() { return reinterpret_cast<uint8_t*>(&saveable_data_cflash); }
inline Bytes liveImage() { return Bytes(liveBytes(), liveBytes() + sizeof saveable_data_cflash); }
inline void setLiveImage(const Bytes& b) { std::memcpy(liveBytes(), b.data(), sizeof saveable_data_cflash); }

inline Bytes readFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& name, const Bytes& b) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline bool fileExists(const std::string& name) { return std::ifstream(name).good(); }

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.enter();
    std::memset(&saveable_data_cflash, 0, sizeof saveable_data_cflash);
    checksums_current = tchecksums_saveable{};
    router_settings_set_control_word(0);
    durable_file_set_ops({});
  }
  void TearDown() override { durable_file_set_ops({}); }

  // Runs cflash_init and returns what it printed.
  std::string initCapturingOutput() {
    testing::internal::CaptureStdout();
    cflash_init();
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
};
