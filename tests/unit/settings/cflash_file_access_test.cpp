/*
 * Checks how the settings record reaches settings.bin and how raw reads and writes treat that
 * file. The save tests swap single file operations for failing or recording ones through
 * durable_file_set_ops, then compare the file, the temporary file and the record in memory. The
 * raw dump tests work on the file alone, mostly with the byte pattern from counting(), and compare
 * it with an expectation built in the test. An upload through raw writes changes the record only
 * when cflash_init loads the file again.
 */
#include <cerrno>
#include <numeric>

#include "settings_fixture.h"

namespace {

using SettingsFiles = SettingsStoreTest;

// ---- power-safe save ------------------------------------------------------------------------
struct FailCase {
  const char* name;
  // A null entry leaves that step to the real call, so each case breaks one step.
  DurableFileOps ops;
};

TEST_F(SettingsFiles, SaveFailingMidwayLeavesThePreviousFileIntact) {
  const FailCase cases[] = {
      {"write stops half-way (disk full)",
       {[](int fd, const void* buf, size_t n) -> ssize_t {
          // For a caller that goes on with the remainder, 524 bytes shrink in steps of 262, 131
          // and 65. The last 66 are under the limit and fail with ENOSPC, so the temporary file is
          // partly written by then.
          if (n > 100) return ::write(fd, buf, n / 2);
          errno = ENOSPC;
          return -1;
        },
        nullptr, nullptr}},
      {"write returns nothing", {[](int, const void*, size_t) -> ssize_t { return 0; }, nullptr, nullptr}},
      {"fsync fails", {nullptr, [](int) { errno = EIO; return -1; }, nullptr}},
      {"rename fails", {nullptr, nullptr, [](const char*, const char*) { errno = EXDEV; return -1; }}},
  };
  cflash_init();
  const Bytes previous = readFile("settings.bin");
  ASSERT_EQ(previous.size(), 524u);

  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The default mask is 14, so the record now differs from the file and a save that wrongly got
    // through would show.
    saveable_data_cflash.mode_saveable.nmeaFramesMask = 0x1F;
    const Bytes live = liveImage();
    durable_file_set_ops(c.ops);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(cflash_save_saveable());
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("Save file error\r\n"), std::string::npos) << out;
    EXPECT_EQ(readFile("settings.bin"), previous);
    EXPECT_FALSE(fileExists("settings.bin.tmp"));
    EXPECT_EQ(liveImage(), live);
    durable_file_set_ops({});
  }

  // With the real calls back, the same change must now save, which shows that the failed attempts
  // left nothing behind that blocks a later one.
  EXPECT_TRUE(cflash_save_saveable());
  EXPECT_EQ(readFile("settings.bin"), liveImage());
  EXPECT_FALSE(fileExists("settings.bin.tmp"));
}

TEST_F(SettingsFiles, SaveGoesThroughATempFileRenamedOverTheTarget) {
  std::vector<std::string> renames;
  durable_file_set_ops({nullptr, nullptr, [&renames](const char* from, const char* to) {
                          renames.push_back(std::string(from) + ">" + to);
                          // The real rename still has to run, or cflash_init could not finish its
                          // save of the missing file.
                          return std::rename(from, to);
                        }});
  cflash_init();
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0], "settings.bin.tmp>settings.bin");
}

// ---- raw host reads ---------------------------------------------------------------------------
Bytes counting(size_t n) {
  // Byte i holds (i + 1) modulo 256, so the pattern starts again at 1 on offsets 256 and 512.
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t{1});
  return b;
}

TEST_F(SettingsFiles, RawReadPastTheEndGivesFF) {
  const Bytes file = counting(524);
  writeFile("settings.bin", file);
  struct Case {
    uint32_t adr;
    uint16_t size;
    // Count of leading bytes that come from the file; the rest must read 0xFF. At address 512 that
    // is 524 - 512 = 12 of 128. Address 0xFFFFFFFF with size 4 would wrap to 3 in 32-bit
    // arithmetic, yet must still count as past the end.
    size_t fromFile;
  } cases[] = {{0, 128, 128}, {512, 128, 12}, {524, 16, 0}, {100000, 8, 0}, {0xFFFFFFFF, 4, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adr);
    Bytes got(c.size + 1, 0x11);  // one guard byte that must stay untouched
    ASSERT_TRUE(cflash_read_data_dump(c.adr, c.size, got.data()));
    for (size_t i = 0; i < c.size; i++)
      ASSERT_EQ(got[i], i < c.fromFile ? file[c.adr + i] : 0xFF) << i;
    EXPECT_EQ(got[c.size], 0x11);
  }
}

TEST_F(SettingsFiles, RawReadWithoutFileFails) {
  uint8_t buf[4];
  EXPECT_FALSE(cflash_read_data_dump(0, 4, buf));
}

// ---- raw host writes ------------------------------------------------------------------------------
struct WriteCase {
  const char* name;
  size_t existing;  // bytes of counting() in the file before; 0 = no file
  uint32_t adr;
  uint32_t size;
  bool ok;
  size_t sizeAfter;
};

// The limit is the image size of 524: 520 + 4 fits and 520 + 5 does not. In 32 bits 0xFFFFFFF0 +
// 0x20 wraps to 0x10 and 10 + 0xFFFFFFFF wraps to 9, so a plain check of the sum would accept both
// overflow rows.
const WriteCase writeCases[] = {
    {"offset 0 truncates", 300, 0, 10, true, 10},
    {"offset 0 creates", 0, 0, 10, true, 10},
    {"at the end appends", 300, 300, 20, true, 320},
    {"inside overwrites in place", 300, 200, 10, true, 300},
    {"inside and past the end extends", 300, 290, 30, true, 320},
    {"beyond the end refused", 300, 301, 10, false, 300},
    {"no file and non-zero offset refused", 0, 200, 10, false, 0},
    {"past the image size refused", 520, 520, 5, false, 520},
    {"up to the image size", 520, 520, 4, true, 524},
    {"offset overflow refused", 300, 0xFFFFFFF0u, 0x20, false, 300},
    {"size overflow refused", 300, 10, 0xFFFFFFFFu, false, 300},
};

TEST_F(SettingsFiles, PositionedRawWrites) {
  const Bytes chunk(40, 0xC3);
  for (const WriteCase& c : writeCases) {
    SCOPED_TRACE(c.name);
    std::remove("settings.bin");
    Bytes expected = counting(c.existing);
    if (c.existing) writeFile("settings.bin", expected);

    EXPECT_EQ(cflash_write_data_dump(c.adr, c.size, chunk.data()), c.ok);

    if (c.ok) {
      // A write at offset 0 starts the file afresh, so the old tail goes: 300 bytes become 10.
      if (c.adr == 0) expected.clear();
      expected.resize(std::max<size_t>(expected.size(), c.adr + c.size));
      std::fill(expected.begin() + c.adr, expected.begin() + c.adr + c.size, 0xC3);
    }
    ASSERT_EQ(expected.size(), c.sizeAfter);
    EXPECT_EQ(readFile("settings.bin"), expected);
    // readFile gives an empty result for a missing file as well, so a refused write that left an
    // empty file behind is caught here.
    EXPECT_EQ(fileExists("settings.bin"), c.existing != 0 || c.ok);
  }
}

TEST_F(SettingsFiles, ChunkedUploadWithARetriedChunkGivesTheImageAndLeavesTheRecord) {
  Bytes image = expectedDefaultImage();
  image[11] = 1;
  const Bytes live = liveImage();
  // Offset 0 comes once and first, since repeating it would cut the file. The repeated 128 lands
  // inside a file of 384 bytes and keeps its length, so 384 still appends.
  const uint32_t order[] = {0, 128, 256, 256, 128, 384, 512};  // two chunks sent twice
  for (uint32_t adr : order) {
    uint32_t n = std::min<uint32_t>(128, 524 - adr);
    ASSERT_TRUE(cflash_write_data_dump(adr, n, image.data() + adr)) << adr;
  }
  EXPECT_EQ(readFile("settings.bin"), image);
  EXPECT_EQ(liveImage(), live);

  cflash_init();  // the uploaded file takes effect at the next load
  EXPECT_EQ(saveable_data_cflash.mode_saveable.nmeaFramesMask, 1);
}

}  // namespace
