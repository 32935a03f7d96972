// The reader thread's turns against a beacon on a pseudo-terminal, on the fake clock:
// the port checks and search, frames read byte by byte, the CRC error line, the user
// data, the silence check and the radio-settings read with its failure lines.
#include "nimbet/nimbet_reader.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "main/main_beacon.h"
#include "nimbet/nimbet_handlers.h"
#include "nimbet_frames.h"
#include "robot_fixture.h"

using namespace qxrobot;

namespace {

// Calls the reader's turns directly on the test's own thread, without nimbetStart. Each test
// therefore decides how many turns run and how far the clock moves between them, and the
// two-second and ten-second waits take no real time.
class NimbetReaderTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    // Handlers, selected ports and the radio flag are globals shared by the tests, so each test
    // puts them back to a known start.
    nimbetHandlersReset();
    mkdir((root + "/dev").c_str(), 0755);
    selectedPorts[0].store(100);
    selectedPorts[1].store(101);
    nimbetRadioChanged.store(false);
    n = nimbetCreate(0);
    // nimbetCreate leaves this pointer null and the thread start that would fill it is not used
    // here, so the fixture supplies the record that positions are written to.
    n->positionBuffer = new PositionValue;
    nimbet_main.store(n);
  }
  void TearDown() override {
    // The port is closed first, because closing still needs n.
    nimbetReaderClose(n, s);
    nimbetDestroy(n);
    RobotTest::TearDown();
  }

  // A beacon line on slot i of the port table, typed as the test says.
  bool attach(qxsim::SimPty& pty, int i, PortDevice type) {
    // The type is written straight into the port table; no discovery runs, so a test can give a
    // line any type.
    serial_ports[i].pd.store(type);
    return pty.open(root + "/dev/ttyACM" + std::to_string(i));
  }
  // Runs the turns that reach an open port: the first check (opens nothing), the one 2 s later.
  void openPort() {
    // Three turns are needed. The first finds the line silent, the second sets checkNeeded and
    // starts the 2 s wait, and the third, 2.5 s later, does the opening. The radio request time is
    // set after the clock moves and before the third turn; otherwise a register read would already
    // be due and its bytes would mix with what the test expects on the line.
    nimbetReaderInit(n, s, clock.now());
    nimbetReaderTurn(n, s);
    nimbetReaderTurn(n, s);
    clock.advance(2.5);
    nimbetLastRadioRequest.store(clock.now());  // no radio read unless a test asks for one
    nimbetReaderTurn(n, s);
  }
  // Attaches the line and opens it with the console captured.
  bool openOn(qxsim::SimPty& pty, int i, PortDevice type) {
    if (!attach(pty, i, type)) return false;
    // Capture is still on when this returns true, so the test has to call console() to take the
    // text, even if it does not look at it.
    capture();
    openPort();
    return true;
  }
  void turns(int count) {
    // A turn takes at most one byte from the line, so tests pass the number of bytes they wrote as
    // the count.
    for (int i = 0; i < count; i++) nimbetReaderTurn(n, s);
  }

  QuorvantixNimbet* n = nullptr;
  NimbetReaderState s;
};

// The channel goes in as a raw register value, not as the channel number: 36 is read back as
// channel 7.
NimbetFrame cc1200Answer(uint8_t address, uint8_t rawChannel) {
  return radioAnswer(53, {{3, 0x49}, {4, 0xA6}, {5, address}, {50, rawChannel}});
}
// The band sits from bit 3 upward in register 6, so band 4 is stored as 0x20.
NimbetFrame controlAnswer(uint8_t band) { return radioAnswer(13, {{6, static_cast<uint8_t>(band << 3)}}); }

}  // namespace

TEST_F(NimbetReaderTest, FirstCheckOpensNothingAndTheNextOpensTheBeaconPort) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty pty;
  ASSERT_TRUE(attach(pty, 2, PORT_NIMBET));
  capture();
  nimbetReaderInit(n, s, clock.now());
  nimbetReaderTurn(n, s);
  EXPECT_LT(s.fd, 0);
  nimbetReaderTurn(n, s);
  EXPECT_TRUE(n->checkNeeded);
  // 1.9 s is still short of the 2 s wait and the port stays closed; the further 0.2 s makes 2.1 s
  // and lets the next turn open it.
  clock.advance(1.9);
  nimbetReaderTurn(n, s);
  EXPECT_LT(s.fd, 0);
  clock.advance(0.2);
  nimbetLastRadioRequest.store(clock.now());
  nimbetReaderTurn(n, s);
  std::string out = console();
  ASSERT_GE(s.fd, 0);
  EXPECT_EQ(n->openedPortIndex, 2);
  EXPECT_EQ(selectedPorts[0].load(), 2);
  EXPECT_TRUE(serial_ports[2].busy.load());
  EXPECT_NE(out.find("--- check nimbet ---\r"), std::string::npos);
  EXPECT_NE(out.find("Try open port /dev/ttyACM2 \r\n"), std::string::npos) << out;
  // Success prints only the attempt line; the failure text would follow it directly.
  EXPECT_EQ(out.find("...failed"), std::string::npos) << out;
  EXPECT_EQ(n->radio_needed, 3);
}

// The port is chosen and its name printed, but its type makes the open fail. The busy flag must
// stay clear, so that the refused attempt does not take the port from the motors side.
TEST_F(NimbetReaderTest, MotorsBoardPortIsNeverOpened) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty motors;
  ASSERT_TRUE(attach(motors, 0, PORT_MOTORS));  // no beacon port: the search falls back to 0
  capture();
  openPort();
  std::string out = console();
  EXPECT_LT(s.fd, 0);
  EXPECT_FALSE(serial_ports[0].busy.load());
  EXPECT_NE(out.find("Try open port /dev/ttyACM0 \r\n...failed \r"), std::string::npos) << out;
}

// Same fallback to index 0 as with the motors board; only the type differs. An unknown port may be
// a beacon that was not recognised, so it is opened.
TEST_F(NimbetReaderTest, UntypedFallbackPortIsStillTried) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty line;
  ASSERT_TRUE(openOn(line, 0, PORT_UNKNOWN));
  console();
  EXPECT_GE(s.fd, 0);
  EXPECT_EQ(n->openedPortIndex, 0);
}

TEST_F(NimbetReaderTest, FramesAreReadByteByByteAndBadCrcIsReported) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty pty;
  ASSERT_TRUE(attach(pty, 3, PORT_NIMBET));
  // The callback is a lambda without captures, so it can only reach a static counter. The
  // initialiser runs once per process, hence the separate reset for repeated runs.
  static int callbacks = 0;
  callbacks = 0;
  n->anyInputPacketCallback = [] { callbacks++; };
  capture();
  openPort();
  ASSERT_GE(s.fd, 0);
  NimbetFrame good = nimbetFrame(0x47, 17, position17(1, 500, 600, 700, 0, 12, 0));
  NimbetFrame bad = nimbetFrame(0x4A, 515, nimbetHex("0A 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E"));
  // One byte is inverted after the frame was built, so the CRC at its end no longer matches.
  bad[7] ^= 0xFF;
  ASSERT_TRUE(pty.write(good));
  ASSERT_TRUE(pty.write(bad));
  turns(static_cast<int>(good.size() + bad.size()));
  std::string out = console();
  // The bytes of the dropped frame still count as received, but the callback runs for the good
  // frame only.
  EXPECT_EQ(nimbetTotalBytes(n), good.size() + bad.size());
  EXPECT_TRUE(n->isWorking);
  EXPECT_EQ(callbacks, 1);
  PositionValue p = nimbetGetLatestPosition(n);
  ASSERT_TRUE(p.ready);
  EXPECT_EQ(p.y, 600);
  EXPECT_NE(out.find("CRC error   23\r\n"), std::string::npos) << out;
  pty.drain();
  EXPECT_TRUE(pty.received().empty());  // a dropped frame gets no confirmation
}

TEST_F(NimbetReaderTest, RequestRepliesAndUserDataGoOutOnThePort) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty pty;
  ASSERT_TRUE(openOn(pty, 1, PORT_NIMBET));
  ASSERT_GE(s.fd, 0);
  // The first two bytes are set apart from the 0x22 filler.
  NimbetFrame settings(31, 0x22);
  settings[0] = 0x0A;
  settings[1] = 0;
  NimbetFrame write = nimbetFrame(0x4A, 515, settings);
  ASSERT_TRUE(pty.write(write));
  turns(static_cast<int>(write.size()));
  const uint8_t block[] = {0x01, 0x31, 0x55};
  nimbetQueueUserData(n, block, sizeof block);
  // The write frame was used up by the turns above, so this extra turn finds the line quiet and
  // sends the queued block.
  turns(1);
  console();
  pty.drain();
  NimbetFrame expected = nimbetHex("00 4A 03 02 A0 C3");
  NimbetBytes user = nimbetBuildUserData(block, sizeof block);
  expected.insert(expected.end(), user.begin(), user.end());
  // The whole received stream is compared, which checks the order, reply first and user data
  // second, and also that nothing else was sent.
  EXPECT_EQ(pty.received(), expected);
  EXPECT_TRUE(n->robotSettings_updated);
  EXPECT_FALSE(n->userData4Nimbet.sendNeeded);
}

TEST_F(NimbetReaderTest, SilenceForTenSecondsChecksAndThenReopens) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty first, second;
  ASSERT_TRUE(attach(first, 2, PORT_NIMBET));
  ASSERT_TRUE(openOn(second, 5, PORT_NIMBET));
  ASSERT_EQ(n->openedPortIndex, 2);
  // Set by hand, so that the silence check has a working state to clear. 10.5 s is just over the
  // limit of ten.
  n->isWorking = true;  // as after a good frame
  clock.advance(10.5);
  console();
  capture();
  turns(1);
  std::string out = console();
  EXPECT_NE(out.find("--- check nimbet ---\r"), std::string::npos);
  EXPECT_FALSE(n->isWorking);
  // Noticing the silence does not close the port. The beacon has this turn, the next one and the 2
  // s wait in which to speak again before the reader moves on.
  EXPECT_EQ(n->openedPortIndex, 2);
  capture();
  turns(1);  // schedules the reopen 2 s on
  clock.advance(2.1);
  turns(1);
  out = console();
  // The search goes on from the port after the current one, so from 2 it reaches 5 instead of
  // picking 2 again, and port 2 is released.
  EXPECT_EQ(n->openedPortIndex, 5);
  EXPECT_FALSE(serial_ports[2].busy.load());
  EXPECT_NE(out.find("Try open port /dev/ttyACM5 \r\n"), std::string::npos) << out;
}

TEST_F(NimbetReaderTest, RadioSettingsReadStoresAddressChannelAndBand) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty pty;
  ASSERT_TRUE(openOn(pty, 2, PORT_NIMBET));
  ASSERT_GE(s.fd, 0);
  console();
  NimbetFrame answers = cc1200Answer(12, 36);
  NimbetFrame control = controlAnswer(4);
  answers.insert(answers.end(), control.begin(), control.end());
  // Both answers wait on the line before the read starts, the second right behind the first. The
  // read must take exactly the first answer's bytes, or the control answer would be cut.
  ASSERT_TRUE(pty.write(answers));
  capture();
  ASSERT_TRUE(nimbetReadRadioSettings(n, s.fd));
  std::string out = console();
  EXPECT_EQ(out, "*********** Nimbet CC1200, Address: 12, Channel: 7, Band:4 \r\n");
  EXPECT_EQ(n->radioSettings.address, 12);
  EXPECT_EQ(n->radioSettings.channel, 7);
  EXPECT_EQ(n->radioSettings.band, 4);
  EXPECT_EQ(n->address, 12);
  EXPECT_TRUE(n->isWorking);
  EXPECT_TRUE(nimbetRadioChanged.load());
  pty.drain();
  // Two register requests go out, eight bytes each, one for either answer.
  EXPECT_EQ(pty.received(), nimbetHex("FF 03 02 01 00 00 00 6C FF 03 01 12 00 00 F1 ED"));
}

TEST_F(NimbetReaderTest, RadioSettingsFailureLines) {
  QX_SKIP_WITHOUT_PTYS();
  NimbetFrame badChip = cc1200Answer(12, 36);
  // One bit is flipped with the checksum left as it was, so the size is right and only the CRC
  // check can refuse the answer.
  badChip[30] ^= 1;
  NimbetFrame badControl = controlAnswer(4);
  badControl[6] ^= 0x08;
  const NimbetFrame good = cc1200Answer(12, 36);
  const NimbetFrame control = controlAnswer(4);
  // The first frame is taken by value, so the shared good answer is not changed by the append.
  auto join = [](NimbetFrame a, const NimbetFrame& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    NimbetFrame answers;
    const char* line;
  };
  // The cases follow the order of the read: size, CRC and address of the first answer, then size
  // and CRC of the second. The title is printed once the first CRC has passed, so later failures
  // appear after it on the same line. An address of 0 fails without any text of its own.
  const Case cases[] = {
      {NimbetFrame(good.begin(), good.begin() + 20), "Wrong radio settings answer size: 20 \r\n"},
      {badChip, "Wrong radio settings CRC answer\r"},
      {cc1200Answer(0, 36), "*********** Nimbet CC1200, "},
      {join(good, NimbetFrame(control.begin(), control.begin() + 5)),
       "*********** Nimbet CC1200, Wrong control settings answer size: 5 \r\n"},
      {join(good, badControl), "*********** Nimbet CC1200, Wrong control settings CRC answer\r"},
  };
  for (const Case& c : cases) {
    qxsim::SimPty pty;
    ASSERT_TRUE(attach(pty, 4, PORT_NIMBET));
    // The previous round marked the port busy and closed only the descriptor, which does not clear
    // the flag; without this the next open would be refused.
    serial_ports[4].busy.store(false);
    int fd = serialPortOpen(4, 9600, false);
    ASSERT_GE(fd, 0);
    n->radioSettings = NimbetRadioSettings{};
    ASSERT_TRUE(pty.write(c.answers));
    capture();
    EXPECT_FALSE(nimbetReadRadioSettings(n, fd));
    EXPECT_EQ(console(), c.line);
    // In the last two cases address 12 had already been read correctly. It must still be 0 here:
    // nothing is stored until both answers are good.
    EXPECT_EQ(n->radioSettings.address, 0);
    EXPECT_FALSE(nimbetRadioChanged.load());
    ::close(fd);
  }
}

TEST_F(NimbetReaderTest, ScheduledCheckKeepsAPortThatStartedWorking) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty first, second;
  ASSERT_TRUE(attach(first, 2, PORT_NIMBET));
  ASSERT_TRUE(openOn(second, 5, PORT_NIMBET));
  ASSERT_EQ(n->openedPortIndex, 2);
  turns(1);  // still silent: a reopen is scheduled 2 s on
  ASSERT_TRUE(n->checkNeeded);
  NimbetFrame good = nimbetFrame(0x47, 17, position17(1, 5, 6, 7, 0, 12, 0));
  // The frame arrives during the 2 s wait, after the reopen was scheduled. When the time comes the
  // reader must look at isWorking again and drop the reopen, or it would leave a live beacon for
  // port 5.
  ASSERT_TRUE(first.write(good));
  turns(static_cast<int>(good.size()));
  ASSERT_TRUE(n->isWorking);
  clock.advance(2.1);
  turns(1);
  std::string out = console();
  EXPECT_EQ(n->openedPortIndex, 2);
  EXPECT_GE(s.fd, 0);
  EXPECT_TRUE(serial_ports[2].busy.load());
  EXPECT_FALSE(serial_ports[5].busy.load());
  EXPECT_FALSE(n->checkNeeded);
  EXPECT_EQ(out.find("Try open port /dev/ttyACM5"), std::string::npos) << out;
}

// The radio read takes what waits on the line as its answer: asked while a frame is
// part-way through or another one waits, it would spoil the answer and lose the frames.
TEST_F(NimbetReaderTest, RadioReadWaitsUntilNoFrameIsOnItsWay) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimPty pty;
  ASSERT_TRUE(openOn(pty, 2, PORT_NIMBET));
  ASSERT_GE(s.fd, 0);
  const NimbetFrame frame = nimbetFrame(0x47, 17, position17(1, 5, 6, 7, 0, 12, 0));
  NimbetFrame two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  ASSERT_TRUE(pty.write(two));
  // Ten bytes leave the first frame part-way through. The read then falls due in mid-frame and is
  // due again at the boundary, where the second frame is already waiting, so both reasons to hold
  // back are tested.
  turns(10);
  clock.advance(1.5);  // the read is due from here on
  turns(static_cast<int>(two.size()) - 10);
  pty.drain();
  EXPECT_TRUE(pty.received().empty()) << "no register read while frame bytes were waiting";
  EXPECT_EQ(nimbetTotalBytes(n), two.size());
  EXPECT_EQ(console().find("CRC error"), std::string::npos);
  // With the line empty at last, the very next turn sends the request that was held back.
  turns(1);
  pty.drain();
  const NimbetFrame read = nimbetHex("FF 03 02 01 00 00 00 6C");
  // A fatal check, because the line below builds a range eight bytes long and would run past the
  // end of a shorter reply.
  ASSERT_GE(pty.received().size(), read.size());
  EXPECT_EQ(NimbetFrame(pty.received().begin(), pty.received().begin() + 8), read);
}
