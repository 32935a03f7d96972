// What a reader does with a good frame: positions delivered once (main and not main),
// the fused yaw to the motors board, the write and read requests with their replies,
// the direct commands and their prompts, and the payload minimums.
#include "nimbet/nimbet_handlers.h"

#include <string>
#include <vector>

#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "nimbet_frames.h"
#include "robot_fixture.h"

using namespace qxrobot;

namespace {

// Holds two readers, of which n is the main one, so a test can compare how the same frame is
// treated on either. Replies go to sent and prompts to a static list.
class NimbetHandlersTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    nimbetHandlersReset();
    n = nimbetCreate(0);
    n->positionBuffer = new PositionValue;
    other = nimbetCreate(1);
    other->positionBuffer = new PositionValue;
    nimbet_main.store(n);
    // 255 means that no movement is in progress, which is the state tests start from unless they
    // set another.
    telemetryPacket1.cur_movement = 255;
  }
  void TearDown() override {
    nimbetDestroy(n);
    nimbetDestroy(other);
    RobotTest::TearDown();
  }

  // A plain function pointer cannot capture the test object, so the list of sent frames comes in
  // through ctx.
  static void record(void* ctx, const NimbetBytes& frame) {
    static_cast<std::vector<NimbetBytes>*>(ctx)->push_back(frame);
  }
  // This callback has no context argument, hence the static list behind played().
  static void play(const char* path) { played().push_back(path); }
  // The list outlives a single test, so a test that counts prompts has to clear it first.
  static std::vector<std::string>& played() {
    static std::vector<std::string> list;
    return list;
  }

  // The frame as the reader would hand it over: payload of the given size.
  void handle(QuorvantixNimbet* reader, uint8_t type, uint16_t code, const NimbetFrame& payload, double now = 1000) {
    // The frame only points into the payload, which must stay alive during the call. The size is a
    // single byte, so payloads must not exceed 255 bytes.
    NimbetFrameIn f{type, code, payload.data(), static_cast<uint8_t>(payload.size())};
    nimbetHandleFrame(reader, f, now, NimbetOutputs{record, &sent, play});
  }
  void handle(uint8_t type, uint16_t code, const NimbetFrame& payload, double now = 1000) {
    handle(n, type, code, payload, now);
  }

  QuorvantixNimbet* n = nullptr;
  QuorvantixNimbet* other = nullptr;
  std::vector<NimbetBytes> sent;
};

// Builds the 15-byte item of code 513. Byte 1 is the item index for a waypoint but the speed for a
// direct command; the first parameter is at bytes 3 and 4 and the path at byte 9, and the rest
// stays 0.
NimbetFrame moveItem(uint8_t type, uint8_t speedOrIndex, uint8_t count, int16_t p1, uint8_t path) {
  NimbetFrame p(15, 0);
  p[0] = type;
  p[1] = speedOrIndex;
  p[2] = count;
  putLe(p, 3, static_cast<uint16_t>(p1), 2);
  p[9] = path;
  return p;
}

}  // namespace

TEST_F(NimbetHandlersTest, MainReaderPositionIsDeliveredOnceAndReachesTheMotorsBoard) {
  played().clear();
  // The fused yaw comes first because the position sent to the motors board takes its angle from
  // the last one stored.
  handle(0x47, 5, fusion5(7071, 0, 0, -7071, 3));
  EXPECT_TRUE(robotAngle.updated);
  EXPECT_EQ(robotAngle.rec.angle, 2701);
  handle(0x47, 17, position17(50, 1200, -300, 40, 0x01, 12, 0x1123));
  EXPECT_EQ(n->address, 12);
  PositionValue p = nimbetGetLatestPosition(n);
  ASSERT_TRUE(p.ready);
  EXPECT_EQ(p.x, 1200);
  EXPECT_EQ(p.y, -300);
  EXPECT_FALSE(p.positionOk);
  // Only the low 12 bits of the orientation are the angle: 0x1123 gives 0x123 = 291 tenths, or
  // 29.1 degrees.
  EXPECT_NEAR(p.angle, 29.1, 1e-9);
  // Reading the position takes it, so a second read finds nothing ready.
  EXPECT_FALSE(nimbetGetLatestPosition(n).ready);
  ASSERT_TRUE(robotPositionUsound.updated);
  EXPECT_EQ(robotPositionUsound.rec.x_mm, 1200);
  // The board gets the fused yaw of 270.1 degrees, not the 29.1 from the position frame.
  EXPECT_EQ(robotPositionUsound.rec.angle, 2701);
  EXPECT_EQ(robotPositionUsound.rec.reserved[0], 1);  // bad position
  // The mismatch value of the fused frame travels along with the position.
  EXPECT_EQ(robotPositionUsound.rec.reserved[2], 3);
}

TEST_F(NimbetHandlersTest, NotMainReaderPositionsTable) {
  struct Case {
    uint16_t code;
    bool delivered;
    uint8_t address;  // the reader's address after the frame
  };
  // On a reader that is not the main one, code 17 only sets the address, while code 1 is
  // delivered. Neither reaches the motors board.
  const Case cases[] = {{17, false, 12}, {1, true, 0}};
  for (const Case& c : cases) {
    motors_board_init();
    other->address = 0;
    NimbetFrame payload = position17(1, 100, 200, 300, 0, 12, 0);
    // Code 1 needs exactly 16 bytes. It has its address at byte 11, here the top byte of y = 200,
    // which is why 0 is expected.
    if (c.code == 1) payload.resize(16);
    handle(other, 0x47, c.code, payload);
    EXPECT_EQ(nimbetGetLatestPosition(other).ready, c.delivered) << c.code;
    EXPECT_EQ(other->address, c.address) << c.code;
    EXPECT_FALSE(robotPositionUsound.updated) << c.code;
  }
}

TEST_F(NimbetHandlersTest, FlaggedPositionChangesNothing) {
  // Flag 0x40 rejects the whole position, so not even the address 12 is taken over.
  handle(0x47, 17, position17(1, 100, 200, 300, 0x40, 12, 0));
  EXPECT_EQ(n->address, 0);
  EXPECT_FALSE(nimbetGetLatestPosition(n).ready);
  EXPECT_FALSE(robotPositionUsound.updated);
}

TEST_F(NimbetHandlersTest, WaypointItemsAndCommandsAreConfirmed) {
  capture();
  // Type 5 is stored as waypoint 2 of 3 and not driven directly.
  handle(0x4A, 513, moveItem(5, 2, 3, 700, 0));
  EXPECT_TRUE(n->waypointData.updated);
  EXPECT_EQ(n->waypointData.x, 700);
  EXPECT_EQ(n->waypointData.totalNumber, 3);
  handle(0x4A, 513, moveItem(7, 2, 3, 800, 0));  // not a program move type: confirmed, nothing stored
  EXPECT_EQ(n->waypointData.x, 700);
  handle(0x4A, 513, moveItem(1, 60, 0, 0x1234, 2));
  EXPECT_EQ(motorsCmd2.rec.mode, 2);
  EXPECT_EQ(motorsCmd2.rec.levelPercents, 60);
  // Only the low byte of the first parameter reaches the motors command, so 0x1234 arrives as
  // 0x34.
  EXPECT_EQ(motorsCmd2.rec.param1, 0x34);
  handle(0x4A, 513, NimbetFrame{1, 0});  // under 3 bytes: dropped
  std::string out = console();
  // Three of the four items get a reply, the unstored type 7 among them; the two-byte one gets
  // none.
  ASSERT_EQ(sent.size(), 3u);
  for (const NimbetBytes& s : sent) EXPECT_EQ(s, nimbetHex("00 4A 01 02 A1 A3"));
  EXPECT_NE(out.find("************5 WAYPOINT  700 0 0   Dsize= 15 T= 1000.000 \n  Rq confirm sending  T="), std::string::npos)
      << out;
  EXPECT_EQ(n->waypointData.path_index, 2);
}

TEST_F(NimbetHandlersTest, ShortMoveItemReadsMissingFieldsAsZero) {
  // Three bytes are the shortest accepted item. The path at byte 9 is missing and counts as 0,
  // which gives mode 0.
  handle(0x4A, 513, NimbetFrame{2, 0, 0});
  EXPECT_TRUE(motorsCmd2.updated);
  EXPECT_EQ(motorsCmd2.rec.moveType, 2);
  EXPECT_EQ(motorsCmd2.rec.mode, 0);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(NimbetHandlersTest, StopCommandTable) {
  struct Case {
    uint8_t curMovement;
    uint8_t path;
    uint8_t command;
    bool stoppedPrompt;
  };
  // A stop that comes during a movement and names a path is sent on as command 4. With path 0, or
  // with nothing moving, it stays command 0; the stopped prompt is played only for path 0 during a
  // movement.
  const Case cases[] = {{255, 0, 0, false}, {255, 3, 0, false}, {4, 3, 4, false}, {4, 0, 0, true}};
  // The reader lives through all cases, so time moves on by 10 s to keep the 2 s prompt limit from
  // hiding a prompt.
  double now = 2000;
  for (const Case& c : cases) {
    motors_board_init();
    played().clear();
    telemetryPacket1.cur_movement = c.curMovement;
    robotTaskExecuting.store(true);
    capture();
    handle(0x4A, 513, moveItem(0, 0, 0, 9, c.path), now);
    std::string out = console();
    now += 10;
    EXPECT_EQ(robotCommand.rec.commandId, c.command);
    EXPECT_EQ(robotCommand.rec.param1, 9);
    EXPECT_EQ(motorsCmd2.rec.mode, 0);
    EXPECT_EQ(motorsCmd2.rec.moveType, c.command);
    EXPECT_EQ(played().size(), c.stoppedPrompt ? 1u : 0u);
    const bool inProgress = c.curMovement != 255;
    EXPECT_EQ(out.find("-----5") != std::string::npos, inProgress) << out;
    // The executing flag is cleared only when the stop meets a running movement; otherwise it
    // keeps the true set above.
    EXPECT_EQ(robotTaskExecuting.load(), !inProgress);
  }
}

TEST_F(NimbetHandlersTest, PromptsAtMostOncePer2Seconds) {
  struct Case {
    uint8_t moveType;
    const char* prompt;
  };
  const Case cases[] = {{8, "./sounds/continuing_driving.wav"}, {4, "./sounds/cubbot_paused.wav"}};
  for (const Case& c : cases) {
    played().clear();
    // The prompt plays at 3000, is held back 1 s later and plays again at 3002.5, which is 2.5 s
    // after the first.
    handle(0x4A, 513, moveItem(c.moveType, 0, 0, 0, 0), 3000);
    handle(0x4A, 513, moveItem(c.moveType, 0, 0, 0, 0), 3001);
    handle(0x4A, 513, moveItem(c.moveType, 0, 0, 0, 0), 3002.5);
    ASSERT_EQ(played().size(), 2u);
    EXPECT_EQ(played()[0], c.prompt);
    EXPECT_EQ(robotCommand.rec.commandId, c.moveType);
  }
}

TEST_F(NimbetHandlersTest, SettingsWriteTable) {
  struct Case {
    NimbetFrame payload;
    bool confirmed, settings, command;
  };
  NimbetFrame full(31, 0x11);
  // 31 bytes are the 0x0A mark, page 0 and 29 data bytes.
  full[0] = 0x0A;
  full[1] = 0;
  NimbetFrame cmd = {0x0A, 0x63, 7, 8};
  // Page 0 fills the settings and 0x63 the command. Another page is confirmed but not stored,
  // while a wrong first byte or a missing page byte gets no reply.
  const Case cases[] = {{full, true, true, false},         {cmd, true, false, true},
                        {{0x0A, 0x05, 1}, true, false, false}, {{0x0B, 0, 1}, false, false, false},
                        {{0x0A}, false, false, false}};
  for (const Case& c : cases) {
    sent.clear();
    // The flags belong to the reader, so they are cleared here to keep one case from passing on
    // the result of the one before.
    n->robotSettings_updated = n->robotCommand_updated = false;
    std::memset(n->robotCommand, 0, sizeof n->robotCommand);
    std::memset(n->rSettings.data_page0, 0, sizeof n->rSettings.data_page0);
    handle(0x4A, 515, c.payload);
    EXPECT_EQ(sent.size(), c.confirmed ? 1u : 0u);
    if (c.confirmed) {
      EXPECT_EQ(sent[0], nimbetHex("00 4A 03 02 A0 C3"));
    }
    EXPECT_EQ(n->robotSettings_updated, c.settings);
    EXPECT_EQ(n->robotCommand_updated, c.command);
  }
  // Sent again because the loop has wiped the page. Data is stored from index 3, so the 29 bytes
  // fill 3 to 31 and byte 2 stays 0.
  handle(0x4A, 515, full);
  EXPECT_EQ(n->rSettings.data_page0[3], 0x11);
  EXPECT_EQ(n->rSettings.data_page0[31], 0x11);
  EXPECT_EQ(n->rSettings.data_page0[2], 0);
  handle(0x4A, 515, cmd);
  EXPECT_EQ(n->robotCommand[3], 7);
  EXPECT_EQ(n->robotCommand[4], 8);
  EXPECT_EQ(n->robotCommand[5], 0);  // only the bytes present are copied
}

TEST_F(NimbetHandlersTest, FileLineWriteIsConfirmedWithItsChecksum) {
  NimbetFrame line(39, 0);
  line[0] = 7;
  // The file number is at byte 0, the line count at 3 and the line size at 5. The line index
  // between them is 0 and is printed as 1, hence the 1/12 below.
  putLe(line, 3, 12, 2);
  line[5] = 28;
  capture();
  handle(0x4A, 516, line);
  handle(0x4A, 516, NimbetFrame{8, 0});  // a part of a line: checksum 0, still confirmed
  std::string out = console();
  ASSERT_EQ(sent.size(), 2u);
  // Line 0 of file 7 is stored: the CRC of its 28 zero bytes.
  EXPECT_EQ(NimbetFrame(sent[0].begin(), sent[0].end() - 2), nimbetHex("00 4A 04 02 A8 EA"));
  EXPECT_EQ(sent[1], nimbetHex("00 4A 04 02 00 00 39 25"));
  EXPECT_NE(out.find("\r\nRobot write file 7, line 1/12, line size: 28: \r\n************Rq confirm checksum "),
            std::string::npos)
      << out;
}

TEST_F(NimbetHandlersTest, SettingsPageReads) {
  // Numbered bytes show where each one lands: index 3 holds A3 and index 26 holds BA.
  for (size_t i = 0; i < 32; i++) n->rSettings.data_page0[i] = static_cast<uint8_t>(0xA0 + i);
  odoVersionMajor = 0x13;
  odoVersionMinor = 2;
  odoVersionMinor2 = 9;
  handle(0x49, 515, NimbetFrame{0});
  handle(0x49, 515, NimbetFrame{50});
  handle(0x49, 515, NimbetFrame{101});
  handle(0x49, 515, NimbetFrame{});  // no page byte: no reply
  ASSERT_EQ(sent.size(), 3u);
  for (const NimbetBytes& s : sent) {
    // 5 header bytes + 32 page bytes + 2 CRC bytes = 39.
    ASSERT_EQ(s.size(), 39u);
    EXPECT_EQ(NimbetFrame(s.begin(), s.begin() + 5), nimbetHex("00 49 03 02 20"));
    EXPECT_EQ(robot_crc16(s.data(), 39), 0);
  }
  const uint8_t* page0 = sent[0].data() + 5;
  EXPECT_EQ(NimbetFrame(page0, page0 + 4), nimbetHex("00 01 31 A3"));
  EXPECT_EQ(page0[26], 0xBA);
  // The last five bytes do not come from the stored page, which holds BB to BF there.
  EXPECT_EQ(NimbetFrame(page0 + 27, page0 + 32), nimbetHex("73 82 09 28 07"));
  NimbetFrame page50 = {50, 1, 0x31};
  page50.resize(32, 0);
  EXPECT_EQ(NimbetFrame(sent[1].begin() + 5, sent[1].begin() + 37), page50);
  // Three bytes precede the waypoint content, which leaves 32 - 3 = 29 bytes, the size of a
  // waypoint page.
  EXPECT_EQ(sent[2][5 + 3], 0xFF);  // the empty waypoint program's page
}

TEST_F(NimbetHandlersTest, FileLineReadReturnsTheLineHeader) {
  handle(0x49, 516, NimbetFrame{3});  // no such file; a missing line index reads as line 0
  ASSERT_EQ(sent.size(), 1u);
  // The reply holds just the 8-byte line header, all zero, with no line data after it.
  EXPECT_EQ(NimbetFrame(sent[0].begin(), sent[0].end() - 2), nimbetHex("00 49 04 02 08 00 00 00 00 00 00 00 00"));
}

TEST_F(NimbetHandlersTest, DebugRegistersPrintOnlyChanges) {
  NimbetFrame regs(16, 0);
  // Offset 2 is register 1, as registers are two bytes wide.
  putLe(regs, 2, 5, 2);
  capture();
  handle(0x4A, 4242, regs);
  // The same values a second time add nothing to the console, because they are compared with those
  // stored from the first frame.
  handle(0x4A, 4242, regs);
  std::string out = console();
  EXPECT_EQ(out, "IREG[1]:  5 \r\n");
  EXPECT_EQ(n->dbg_ireg[1], 5);
  // These registers are not confirmed, unlike the other writes of type 0x4A tested here.
  EXPECT_TRUE(sent.empty());
}
