// The self upload's state machine: names, held and retransmitted blocks, the end, the
// archive check, and the previous file kept whenever an upload does not complete.
#include <unistd.h>

#include "fw_upload_fixture.h"

namespace {

TEST_F(FwUploadTest, ANamedUploadReplacesItsTargetOnlyAtTheEnd) {
  put(boot("t.txt"), "old");
  ASSERT_TRUE(startNamed("t.txt"));
  ASSERT_TRUE(block("hello", 0x20));
  EXPECT_EQ(contents(boot("t.txt")), "old");  // nothing replaced before the end
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot("t.txt")), "hello");
  EXPECT_FALSE(exists(platform_path(FW_UPLOAD_TEMP_PATH)));
  EXPECT_TRUE(fw_anyfile_mode());
  EXPECT_FALSE(fw_update_self_running());
}

TEST_F(FwUploadTest, NamesThatCouldLeaveBootOrHideAreRefused) {
  const std::string bad[] = {"a/b", "..", ".", ".x", "", std::string("a\x01") + "b", "a\x7f" "b", "/etc"};
  for (const std::string& name : bad) {
    ASSERT_TRUE(fw_writeflashadr(0xA5000000u));
    EXPECT_FALSE(block(name.empty() ? std::string(1, '\0') : name, 0)) << name;
    EXPECT_FALSE(exists(platform_path(FW_UPLOAD_TEMP_PATH))) << name;
  }
  EXPECT_EQ(::access(boot("a").c_str(), F_OK), -1);
  // After a refused name the next block is taken as a name again.
  ASSERT_TRUE(fw_writeflashadr(0xA5000000u));
  EXPECT_FALSE(block("../x", 0));
  EXPECT_TRUE(block("ok.bin", 0));
  EXPECT_TRUE(block("data", 0x20));
  EXPECT_TRUE(end());
  EXPECT_EQ(contents(boot("ok.bin")), "data");
  EXPECT_FALSE(exists(root_ + "/x"));
}

TEST_F(FwUploadTest, TheNameIsAtMostThirtyOneBytesUpToAZero) {
  const std::string longName(40, 'n');
  ASSERT_TRUE(fw_writeflashadr(0xA5000000u));
  ASSERT_TRUE(block(longName.substr(0, 32), 0));
  ASSERT_TRUE(block("x", 0x20));
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot(longName.substr(0, 31))), "x");
  ASSERT_TRUE(fw_writeflashadr(0xA5000000u));
  ASSERT_TRUE(block(std::string("ab\0cd", 5), 0));
  ASSERT_TRUE(block("y", 0x20));
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot("ab")), "y");
}

TEST_F(FwUploadTest, RepeatedAndRetransmittedBlocksLandAtTheirOwnPlace) {
  ASSERT_TRUE(startNamed("r.bin"));
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
  ASSERT_TRUE(block(std::string(32, 'z'), 0x20));  // replaced by its repeat while held
  ASSERT_TRUE(block(a, 0x20));
  ASSERT_TRUE(block(b, 0x40));
  ASSERT_TRUE(block(std::string(32, 'A'), 0x20));  // a block sent again after the next one
  ASSERT_TRUE(block(c, 0x60));
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot("r.bin")), std::string(32, 'A') + b + c);
}

// Data blocks at relative offsets 0, 32, 64, then 32 again and 96: the repeat lands on
// its own place, so the file is the four blocks once each, in order.
TEST_F(FwUploadTest, ARetransmittedOlderBlockIsNotAppendedAgain) {
  ASSERT_TRUE(startNamed("o.bin"));
  const uint32_t first = 0x20;
  const std::string blocks[4] = {std::string(32, '0'), std::string(32, '1'), std::string(32, '2'), std::string(32, '3')};
  for (uint32_t rel : {0u, 32u, 64u, 32u, 96u}) ASSERT_TRUE(block(blocks[rel / 32], first + rel)) << rel;
  ASSERT_TRUE(end());
  const std::string file = contents(boot("o.bin"));
  EXPECT_EQ(file.size(), 128u);
  EXPECT_EQ(file, blocks[0] + blocks[1] + blocks[2] + blocks[3]);
}

TEST_F(FwUploadTest, ABlockBeforeTheFirstDataBlockIsRefused) {
  put(boot("b.bin"), "previous");
  ASSERT_TRUE(startNamed("b.bin"));
  ASSERT_TRUE(block("data", 0x40));
  EXPECT_FALSE(block("early", 0x20));
  EXPECT_TRUE(fw_update_self_running()) << "the upload goes on";
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot("b.bin")), "data");
}

TEST_F(FwUploadTest, AStaleHeldBlockIsNeverWrittenAndAnEmptyEndReplacesNothing) {
  put(boot("keep.txt"), "previous");
  ASSERT_TRUE(startNamed("other.txt"));
  ASSERT_TRUE(block("stale", 0x20));  // held when the next start comes
  ASSERT_TRUE(startNamed("keep.txt"));
  EXPECT_FALSE(end());  // nothing held in this upload
  EXPECT_EQ(contents(boot("keep.txt")), "previous");
  EXPECT_FALSE(exists(boot("other.txt")));
  EXPECT_FALSE(exists(platform_path(FW_UPLOAD_TEMP_PATH)));
  // Ending right after the name block writes nothing either.
  ASSERT_TRUE(startNamed("keep.txt"));
  EXPECT_FALSE(end());
  EXPECT_EQ(contents(boot("keep.txt")), "previous");
}

TEST_F(FwUploadTest, BlocksWithoutTheUploadFlagOrOutsideAnUploadChangeNothing) {
  const UploadBytes b = bytesOf("data");
  EXPECT_FALSE(fw_writeflash32_buf(b.data(), FW_UPLOAD_FLAG | 0x20, 4));  // no upload
  EXPECT_FALSE(end());
  EXPECT_TRUE(fw_writeflashadr(0x25000000u));  // bit 31 clear: ignored
  EXPECT_FALSE(fw_update_self_running());
  ASSERT_TRUE(startNamed("f.bin"));
  EXPECT_TRUE(fw_writeflash32_buf(b.data(), 0x40, 4));  // bit 31 clear: ignored
  ASSERT_TRUE(block("real", 0x20));
  EXPECT_FALSE(fw_writeflash32_buf(b.data(), FW_UPLOAD_FLAG | 0x10, 4));         // before the data
  EXPECT_FALSE(fw_writeflash32_buf(b.data(), FW_UPLOAD_FLAG | 0x7FFFFFF0u, 4));  // far out
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(boot("f.bin")), "real");
}

TEST_F(FwUploadTest, OnlyACompleteGzipStreamReplacesTheArchive) {
  put(platform_path(FW_ARCHIVE_PATH), "previous archive");
  const UploadBytes good = gzipOf(std::string(3000, 'q') + "end");
  UploadBytes truncated(good.begin(), good.end() - 5);
  UploadBytes trailing = good;
  trailing.push_back(0);
  UploadBytes flipped = good;
  flipped[good.size() / 2] ^= 0x55;
  for (const UploadBytes& bad : {truncated, trailing, flipped, bytesOf("not gzip at all")}) {
    ASSERT_TRUE(fw_writeflashadr(0x80000000u));
    ASSERT_TRUE(sendAll(bad, 0));
    EXPECT_FALSE(end()) << bad.size();
    EXPECT_EQ(contents(platform_path(FW_ARCHIVE_PATH)), "previous archive");
    EXPECT_FALSE(exists(platform_path(FW_UPLOAD_TEMP_PATH)));
  }
  ASSERT_TRUE(fw_writeflashadr(0x80000000u));
  ASSERT_TRUE(sendAll(good, 0));
  ASSERT_TRUE(end());
  EXPECT_FALSE(fw_anyfile_mode());
  const std::string got = contents(platform_path(FW_ARCHIVE_PATH));
  EXPECT_EQ(UploadBytes(got.begin(), got.end()), good);
}

TEST_F(FwUploadTest, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  const std::string outside = root_ + "/outside.txt";
  put(outside, "untouched");
  ASSERT_EQ(::symlink(outside.c_str(), platform_path(FW_UPLOAD_TEMP_PATH).c_str()), 0);
  ASSERT_TRUE(startNamed("n.txt"));
  ASSERT_TRUE(block("new", 0x20));
  ASSERT_TRUE(end());
  EXPECT_EQ(contents(outside), "untouched");
  EXPECT_EQ(contents(boot("n.txt")), "new");
}

TEST_F(FwUploadTest, ChecksumsAreTheXorAndTheByteSum) {
  const UploadBytes b = {0x01, 0x02, 0xFF, 0x80};
  EXPECT_EQ(fw_checksumAll(b.data(), b.size()), 0x01 ^ 0x02 ^ 0xFF ^ 0x80);
  EXPECT_EQ(fw_checksumPart(b.data(), b.size()), static_cast<uint8_t>(0x01 + 0x02 + 0xFF + 0x80));
  ASSERT_TRUE(startNamed("c.bin"));
  ASSERT_TRUE(block("ab", 0x20));
  EXPECT_EQ(fw_checksum_all_get(), 0);  // held, not written yet
  ASSERT_TRUE(block("cd", 0x22));
  EXPECT_EQ(fw_checksum_all_get(), 'a' ^ 'b');
}

}  // namespace
