/*
 * Checks how a movement program is uploaded, saved, reloaded, checksummed, laid out in pages and
 * run. Items go in through MovementCore, and the results are seen in the saved file, the copied
 * path, the recorded prompts and the two mailboxes shared with the motors board. Those mailboxes
 * sit under motorsLock and carry an updated flag, which the fixture helpers clear to play the
 * board's part. In the run tests the order of clock steps, run() calls and mailbox reads decides
 * what is seen, so moving one changes the meaning of the checks after it.
 */
#include "main/movement.h"

#include <gtest/gtest.h>

#include <cstring>

#include "main/motors_data.h"
#include "movement_fixture.h"
#include "soft_functions/durable_file.h"
#include "support/hex_bytes.h"
#include "utils/gen_utils.h"

using namespace qxrobot;
using qxtest::hexBytes;

namespace {

// Path and button ids stay 0. An item is 13 bytes: the type, three 16-bit parameters, the two ids
// and four extension bytes.
MovementItem item(uint8_t type, int16_t p1, int16_t p2, int16_t p3, uint8_t ext = 0, uint8_t e1 = 0, uint8_t e2 = 0,
                  uint8_t e3 = 0) {
  return MovementItem{type, p1, p2, p3, 0, 0, ext, e1, e2, e3};
}

class MovementTest : public PromptsTest {
 protected:
  // Uploads the items from `first` on, as the beacon hands them over.
  bool upload(const std::vector<MovementItem>& items, size_t first = 0) {
    // Only the last item's result is returned, because the save that can fail happens there. An
    // empty list gives true without a call.
    bool ok = true;
    for (size_t i = first; i < items.size(); i++) {
      const MovementItem& m = items[i];
      ok = MovementCore::add_movement_item_item(static_cast<uint8_t>(i), static_cast<uint8_t>(items.size()), m.opCode,
                                                m.param1, m.param2, m.param3, m.pathId, m.buttonId, m.extMode,
                                                m.ext1, m.ext2, m.ext3);
    }
    return ok;
  }
  // The board takes the pending program item, as its service would.
  bool boardTakesItem(QuorvantixRobotProgramItem2* out) {
    std::lock_guard<std::mutex> guard(motorsLock);
    // With no item waiting, *out is left as it was, so callers check the result before reading it.
    if (!robotProgramItem2.updated) return false;
    *out = robotProgramItem2.rec;
    // Clearing the flag frees the mailbox; until then a further run() does not replace the waiting
    // item.
    robotProgramItem2.updated = false;
    return true;
  }
  // Copies the record even when nothing is pending and clears the flag either way, so a second
  // call gives false until a new command is posted.
  bool commandPending(QuorvantixRobotCommand* out) {
    std::lock_guard<std::mutex> guard(motorsLock);
    bool was = robotCommand.updated;
    *out = robotCommand.rec;
    robotCommand.updated = false;
    return was;
  }
  // Negative values and 300, which needs more than one byte, would expose a lost sign or high
  // byte.
  const std::vector<MovementItem> three{item(1, 100, -200, 0), item(2, 5, 6, 7), item(3, -1, 0, 300)};
};

TEST_F(MovementTest, UploadWritesTheProgramFileAndAnnouncesIt) {
  ASSERT_TRUE(upload(three));
  // The 16-byte header ends in the item count, 3, as a little-endian 32-bit value; the items
  // follow as their raw memory bytes.
  Bytes expected = hexBytes("A3 81 D9 34 01 00 00 00 32 E0 0B 56 03 00 00 00");
  for (const MovementItem& m : three) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    expected.insert(expected.end(), p, p + sizeof m);
  }
  EXPECT_EQ(readBytes("movements"), expected);
  EXPECT_EQ(prompts, (std::vector<std::string>{"./sounds/loading.wav", "./sounds/path_loaded.wav"}));
  QuorvantixRobotCommand c{};
  ASSERT_TRUE(commandPending(&c));
  EXPECT_EQ(c.commandId, 0);
}

TEST_F(MovementTest, UploadNotStartedAtItemZeroIsNotAnnounced) {
  // Items 1 and 2 arrive without item 0. The path still counts 3 items, but neither prompt is
  // played and no command is posted.
  ASSERT_TRUE(upload(three, 1));
  EXPECT_EQ(played("./sounds/path_loaded.wav"), 0u);
  EXPECT_EQ(played("./sounds/loading.wav"), 0u);
  QuorvantixRobotCommand c{};
  EXPECT_FALSE(commandPending(&c));
  EXPECT_EQ(MovementCore::pathCopy().numMovements, 3);
}

TEST_F(MovementTest, FailedSaveLeavesTheLastItemUnconfirmed) {
  // The replaced write always fails and stays installed until the ops are reset below, which has
  // to happen before anything else saves a file.
  durable_file_set_ops({[](int, const void*, size_t) -> ssize_t { return -1; }, {}, {}});
  EXPECT_FALSE(upload(three));
  durable_file_set_ops({});
  // The items stay in memory although the save failed; only the confirmation and the loaded prompt
  // are withheld.
  EXPECT_EQ(MovementCore::pathCopy().numMovements, 3);
  EXPECT_EQ(played("./sounds/path_loaded.wav"), 0u);
}

TEST_F(MovementTest, LoadTakesTheItemsBeforeACut) {
  std::vector<MovementItem> five = three;
  five.push_back(item(4, 1, 2, 3));
  five.push_back(item(5, 4, 5, 6));
  uint8_t image[MOVEMENTS_FILE_MAX];
  size_t size = movementsFileImage(five.data(), five.size(), image);
  ASSERT_EQ(size, 16u + 5 * 13);
  // The header still claims 5 items, but 16 + 2 * 13 + 5 = 47 bytes hold two whole items and 5
  // bytes of the third, which is dropped.
  writeBytes("movements", Bytes(image, image + 16 + 2 * 13 + 5));
  ASSERT_TRUE(MovementCore::loadMovements());
  MovementPath p = MovementCore::pathCopy();
  ASSERT_EQ(p.numMovements, 2);
  EXPECT_EQ(std::memcmp(p.movements, five.data(), 2 * sizeof(MovementItem)), 0);
}

TEST_F(MovementTest, LoadRefusesWrongSignaturesAndKeepsTheProgramEmpty) {
  uint8_t image[MOVEMENTS_FILE_MAX];
  size_t size = movementsFileImage(three.data(), three.size(), image);
  // Offsets 0 and 8 lie in the two signatures of the header; one flipped bit in either is enough
  // to refuse the file.
  for (size_t at : {size_t(0), size_t(8)}) {
    Bytes bad(image, image + size);
    bad[at] ^= 0x01;
    writeBytes("movements", bad);
    EXPECT_FALSE(MovementCore::loadMovements()) << at;
    EXPECT_EQ(MovementCore::pathCopy().numMovements, 0);
  }
  // One byte short of a full header.
  writeBytes("movements", Bytes(image, image + 15));
  EXPECT_FALSE(MovementCore::loadMovements());
  uint8_t page[WP_PAGE_CONTENT];
  MovementCore::waypointPage(0, page);
  EXPECT_EQ(page[0], 0xFF);
  EXPECT_EQ(MovementCore::calcWaypointsCheckSum(), 0);
}

struct ChecksumCase {
  std::vector<MovementItem> items;
  uint16_t crc;
};

TEST(WaypointsChecksum, CoversTypeParamsAndExtensionOnly) {
  const ChecksumCase cases[] = {
      {{item(1, 100, -200, 0)}, 0xCE4D},
      {{item(1, 100, -200, 0), item(11, 5, 6, 7, 1, 9, 8, 7)}, 0xF129},
      {{}, 0},
  };
  for (const ChecksumCase& c : cases) EXPECT_EQ(waypointsChecksum(c.items.data(), c.items.size()), c.crc);
  // Path and button ids are left out.
  MovementItem a = item(1, 100, -200, 0);
  // Both ids are changed on the first case's item, so the same checksum proves that they do not
  // enter it.
  a.pathId = 7;
  a.buttonId = 9;
  EXPECT_EQ(waypointsChecksum(&a, 1), 0xCE4D);
}

TEST_F(MovementTest, ChecksumComputedOnFirstCallThenOnceASecond) {
  ASSERT_TRUE(upload({three[0]}));
  EXPECT_EQ(MovementCore::calcWaypointsCheckSum(), 0xCE4D);
  // The program changes here, yet the next call, half a second on, still returns the first
  // program's checksum. At 0.5 + 0.6 = 1.1 s it is computed again.
  ASSERT_TRUE(upload({three[0], item(11, 5, 6, 7, 1, 9, 8, 7)}));
  clock.advance(0.5);
  EXPECT_EQ(MovementCore::calcWaypointsCheckSum(), 0xCE4D);
  clock.advance(0.6);
  EXPECT_EQ(MovementCore::calcWaypointsCheckSum(), 0xF129);
}

struct PageCase {
  std::vector<MovementItem> items;
  size_t page;
  const char* hex;
};

// A plain item takes 8 bytes and an extended one 14, so three plain items put the 7F mark at byte
// 24 and two extended ones at byte 28. Unused bytes of the 29 are FF.
TEST(WaypointPages, LayOutItemsWithTheirContinuationMark) {
  const std::vector<MovementItem> eight{item(1, 1, 2, 3), item(2, -1, 0, 256), item(3, 4, 5, 6)};
  const std::vector<MovementItem> wide{item(11, 1, 2, 3, 1, 7, 8, 9), item(13, -2, 0, 0, 1, 1, 2, 3)};
  const PageCase cases[] = {
      {eight, 0,
       "01 01 00 02 00 03 00 00 02 FF FF 00 00 00 01 00 03 04 00 05 00 06 00 00 7F FF FF FF FF"},
      {eight, 1, "29xFF"},
      {wide, 0,
       "0B 01 00 02 00 03 00 00 01 07 08 09 FF FF 0D FE FF 00 00 00 00 00 01 01 02 03 FF FF 7F"},
      {{}, 0, "29xFF"},
  };
  for (const PageCase& c : cases) {
    uint8_t out[WP_PAGE_CONTENT];
    // The text 29xFF is shorthand for a page of 29 FF bytes; real hex strings have a space as
    // their third character.
    Bytes want = c.hex[2] == 'x' ? Bytes(WP_PAGE_CONTENT, 0xFF) : hexBytes(c.hex);
    bool filled = getWaypointsPage(c.items.data(), c.items.size(), c.page, out);
    EXPECT_EQ(Bytes(out, out + sizeof out), want) << c.hex;
    // The function returns false when no item falls on the page, which then starts with FF.
    EXPECT_EQ(filled, want[0] != 0xFF);
  }
}

TEST_F(MovementTest, PagesOfTheLongestProgramStopAtTheLastPage) {
  std::vector<MovementItem> items(MOVEMENTS_MAX, item(1, 1, 1, 1));
  ASSERT_TRUE(upload(items));
  uint8_t page[WP_PAGE_CONTENT];
  // 255 eight-byte items fill 85 pages; only 64 exist.
  MovementCore::waypointPage(63, page);
  // At three items a page, page 63 starts at item 189 and is the last one served.
  EXPECT_EQ(page[0], 1);
  MovementCore::waypointPage(64, page);
  EXPECT_EQ(page[0], 0xFF);
}

TEST_F(MovementTest, PagesAreServedAfterLoad) {
  uint8_t image[MOVEMENTS_FILE_MAX];
  // Building the image as part of the argument works because the range is read only after both
  // pointers, and so the call that fills the buffer, have been evaluated.
  writeBytes("movements", Bytes(image, image + movementsFileImage(three.data(), three.size(), image)));
  ASSERT_TRUE(MovementCore::loadMovements());
  uint8_t page[WP_PAGE_CONTENT], want[WP_PAGE_CONTENT];
  MovementCore::waypointPage(0, page);
  getWaypointsPage(three.data(), three.size(), 0, want);
  EXPECT_EQ(Bytes(page, page + sizeof page), Bytes(want, want + sizeof want));
  EXPECT_EQ(page[24], 0x7F);
}

TEST_F(MovementTest, RunCommandsDelayTheRunAndPromptOnce) {
  ASSERT_TRUE(upload(three));
  QuorvantixRobotCommand c{};
  // Takes the command 0 posted by the upload, so that later checks see only what run() posts.
  commandPending(&c);
  MovementCore::set_command(9, 0, 0, 0);
  clock.advance(1.0);
  // The repeated command restarts the 2 s delay: at 1.0 + 1.9 = 2.9 s nothing is sent yet, and at
  // 3.1 s the run begins. Counted from the first command, it would have begun at 2.0 s.
  MovementCore::set_command(9, 0, 0, 0);
  EXPECT_EQ(played("./sounds/starting.wav"), 1u);
  clock.advance(1.9);
  MovementCore::run();
  QuorvantixRobotProgramItem2 got{};
  EXPECT_FALSE(boardTakesItem(&got));
  clock.advance(0.2);
  for (uint8_t i = 0; i < 3; i++) {
    MovementCore::run();
    ASSERT_TRUE(boardTakesItem(&got)) << int(i);
    EXPECT_EQ(got.itemIndex, i);
    EXPECT_EQ(got.totalItemsNum, 3);
    // Packed fields are compared as values: a reference to one may be misaligned.
    EXPECT_EQ(int{got.opCode}, int{three[i].opCode});
    EXPECT_EQ(int{got.param1}, int{three[i].param1});
    EXPECT_FALSE(commandPending(&c));
  }
  // Command 9 follows one pass after the last item was taken, and the pass after that does not
  // post it again.
  MovementCore::run();
  ASSERT_TRUE(commandPending(&c));
  EXPECT_EQ(c.commandId, 9);
  EXPECT_EQ(int{c.param1}, 0);
  EXPECT_EQ(int{c.param2}, 0);
  EXPECT_EQ(int{c.param3}, 0);
  MovementCore::run();
  EXPECT_FALSE(commandPending(&c));
}

TEST_F(MovementTest, OneItemPerPassWhileTheBoardHasNotTakenIt) {
  ASSERT_TRUE(upload(three));
  MovementCore::set_command(9, 0, 0, 0);
  clock.advance(2.1);
  MovementCore::run();
  // Item 0 is still waiting, so this pass must neither overwrite it nor skip ahead; item 1 comes
  // only after it is taken.
  MovementCore::run();
  QuorvantixRobotProgramItem2 got{};
  ASSERT_TRUE(boardTakesItem(&got));
  EXPECT_EQ(got.itemIndex, 0);
  MovementCore::run();
  ASSERT_TRUE(boardTakesItem(&got));
  EXPECT_EQ(got.itemIndex, 1);
}

TEST_F(MovementTest, StopWithNonZeroParameterKeepsTheUploadGoing) {
  ASSERT_TRUE(upload(three));
  MovementCore::set_command(9, 0, 0, 0);
  clock.advance(2.1);
  MovementCore::run();
  QuorvantixRobotProgramItem2 got{};
  ASSERT_TRUE(boardTakesItem(&got));
  // Command 0 ends the upload only when its parameters are zero; with a first parameter of 1 the
  // next item still goes out.
  MovementCore::set_command(0, 1, 0, 0);
  MovementCore::run();
  ASSERT_TRUE(boardTakesItem(&got));
  EXPECT_EQ(got.itemIndex, 1);
  MovementCore::set_command(0, 0, 0, 0);
  MovementCore::run();
  EXPECT_FALSE(boardTakesItem(&got));
  EXPECT_EQ(MovementCore::pathCopy().state, msIdle);
}

TEST_F(MovementTest, TaskCompletedWhenTheBoardEndsAMovement) {
  auto setMovement = [](uint8_t m) {
    std::lock_guard<std::mutex> guard(motorsLock);
    telemetryPacket1.cur_movement = m;
  };
  // Nothing has moved yet, so this pass must not report a finished task.
  MovementCore::run();
  EXPECT_FALSE(robotTaskExecuting.load());
  setMovement(2);
  MovementCore::run();
  EXPECT_TRUE(robotTaskExecuting.load());
  // 255 means no movement. The change from 2 to 255 between two passes ends the task and plays the
  // prompt.
  setMovement(255);
  MovementCore::run();
  EXPECT_FALSE(robotTaskExecuting.load());
  EXPECT_EQ(played("./sounds/Task_completed.wav"), 1u);
}

}  // namespace
