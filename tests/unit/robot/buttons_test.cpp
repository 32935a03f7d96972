// Buttons frames, the buttons reader over a pseudo-terminal, and the sound player.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "main/buttons.h"
#include "main/buttons_frame.h"
#include "utils/gen_utils.h"
#include "main/pi_gpio.h"
#include "main/sound.h"
#include "robot_fixture.h"
#include "sim/robot/sim_robot_boards.h"
#include "support/child_process.h"
#include "support/orbinode_process.h"

using namespace qxrobot;
using R = ButtonsFrameAssembler::Result;

namespace {

// Builds the frame on a board made for this call, so a fault set here can't carry over into the
// next frame.
Bytes frameWith(uint32_t mask, qxsim::ButtonsFault fault) {
  qxsim::SimButtonsBoard board;
  board.setFault(fault);
  return board.frame(mask);
}

// Feeds bytes; the results of the completed frames in order.
std::vector<R> feed(ButtonsFrameAssembler& a, const Bytes& bytes) {
  // Results of pending are left out, so an empty vector means that no frame was completed: bytes
  // the assembler drops leave no trace here.
  std::vector<R> out;
  for (uint8_t b : bytes) {
    R r = a.push(b);
    if (r != R::pending) out.push_back(r);
  }
  return out;
}

}  // namespace

TEST(ButtonsFrame, GoodFrameBytes) {
  uint8_t f[BUTTONS_FRAME_SIZE];
  buttonsFrameBuild(0x00010203, f);
  // The mask goes low byte first and is sent twice after the two header bytes: 0x00010203 becomes
  // 03 02 01 00, then the same four again.
  const Bytes expected = {0xA4, 0x39, 0x03, 0x02, 0x01, 0x00, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(Bytes(f, f + 10), expected);
  // A CRC run over the data and its own stored CRC comes to 0, so this checks the last two of the
  // twelve bytes without spelling out their values.
  EXPECT_EQ(calc_crc16(f, 12), 0);
}

TEST(ButtonsFrame, FaultsTable) {
  struct Case {
    qxsim::ButtonsFault fault;
    std::vector<R> results;
    // Mask the assembler reports after the faulty frame. It is 0 for each fault because the
    // assembler is new and a refused frame must not store its mask.
    uint32_t states;
  };
  const Case cases[] = {
      {qxsim::ButtonsFault::none, {R::good}, 0x8001},
      {qxsim::ButtonsFault::differ, {R::copiesDiffer}, 0},
      {qxsim::ButtonsFault::badcrc, {R::crcError}, 0},
      {qxsim::ButtonsFault::second, {}, 0},  // A4 38: dropped at its second byte
      {qxsim::ButtonsFault::silence, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    ButtonsFrameAssembler a;
    EXPECT_EQ(feed(a, frameWith(0x8001, c.fault)), c.results);
    EXPECT_EQ(a.states(), c.states);
    // The assembler is ready for the next good frame whatever came before.
    EXPECT_EQ(feed(a, frameWith(0x42, qxsim::ButtonsFault::none)), std::vector<R>{R::good});
    EXPECT_EQ(a.states(), 0x42u);
  }
}

TEST(ButtonsFrame, NoiseBeforeAFrameIsSkipped) {
  ButtonsFrameAssembler a;
  // Two false starts: 39 with no A4 before it, then an A4 followed by 00 instead of 39. Neither
  // may swallow bytes of the good frame behind them.
  Bytes bytes = {0x00, 0x39, 0xA4, 0x00, 0x13};
  Bytes good = frameWith(7, qxsim::ButtonsFault::none);
  bytes.insert(bytes.end(), good.begin(), good.end());
  EXPECT_EQ(feed(a, bytes), std::vector<R>{R::good});
  EXPECT_EQ(a.states(), 7u);
}

class ButtonsReaderTest : public RobotTest {
 protected:
  // The reader thread reads the clock itself; it runs on the real one.
  void SetUp() override {
    // The base set-up goes first, so that the null clocks below replace whatever clock it
    // installed.
    RobotTest::SetUp();
    platform_set_monotonic_clock(nullptr);
    platform_set_realtime_clock(nullptr);
  }
  void TearDown() override {
    // Stops the reader before the fixture is taken down, also when an assertion ended the test
    // early. After a full run this is the second call.
    buttons_deinit();
    RobotTest::TearDown();
  }
  bool waitMask(uint32_t mask, int timeoutMs = 5000) {
    return qxtest::waitUntil(
        [&] {
          // The predicate runs on the test's thread, so flag and mask are read together under the
          // reader's lock. Requiring updated keeps a mask that merely holds the right number from
          // counting as received.
          std::lock_guard<std::mutex> g(buttonsSerial.lock_);
          return buttonsSerial.updated && buttonsSerial.buttonsPushedMask == mask;
        },
        timeoutMs);
  }
};

TEST_F(ButtonsReaderTest, MaskArrivesOverAPseudoTerminal) {
  QX_SKIP_WITHOUT_PTYS();
  qxsim::SimRobotBoards boards;
  ASSERT_TRUE(boards.start(root));
  // Static, so the lambda below can use it without a capture, and atomic, because the reader
  // thread may count while the test reads. The reset matters when the test is repeated in one
  // process.
  static std::atomic<int> callbacks{0};
  callbacks = 0;
  // Set before the reader starts, so that its first packet is counted too.
  buttonsSerial.anyInputPacketCallback = [] { callbacks++; };
  capture();
  buttons_init();
  // The reader may still be opening its port: send until it has seen the frame.
  bool first = false;
  // At most 50 sends with a 100 ms wait after each, about 5 seconds in all.
  for (int i = 0; i < 50 && !first; i++) {
    boards.execute("buttons 0x00000005", nullptr);
    first = waitMask(5, 100);
  }
  // A good frame discards what waits behind it, so each frame goes once the last is seen.
  int seen = callbacks.load();
  boards.execute("buttons fault differ", nullptr);
  boards.execute("buttons 0x9", nullptr);
  // The mask is expected to stay 5, so it can't show that the bad frame arrived. The callback
  // count can, since it also rises for a frame whose copies differ.
  bool differ = qxtest::waitUntil([&] { return callbacks.load() > seen; }, 5000);
  uint32_t afterDiffer;
  {
    std::lock_guard<std::mutex> g(buttonsSerial.lock_);
    afterDiffer = buttonsSerial.buttonsPushedMask;
  }
  boards.execute("buttons fault none", nullptr);
  boards.execute("buttons 0x30", nullptr);
  bool second = waitMask(0x30);
  // The reader ends before its callback is cleared and before the console is read, which must
  // already hold the thread's closing line.
  buttons_deinit();
  buttonsSerial.anyInputPacketCallback = nullptr;
  std::string out = console();
  // The checks wait until the reader and callback are gone, because a failing ASSERT leaves the
  // test at once.
  ASSERT_TRUE(first) << out;
  EXPECT_TRUE(differ);
  EXPECT_EQ(afterDiffer, 5u);  // differing copies change nothing
  EXPECT_TRUE(second);
  EXPECT_NE(out.find("Buttons state copies differ \r"), std::string::npos);
  EXPECT_NE(out.find("close buttons read thread \r"), std::string::npos);
  EXPECT_GE(callbacks.load(), 2);
}

class SoundTest : public RobotTest {};

TEST_F(SoundTest, RequestsDuringAPromptCollapseIntoTheLast) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> ran;
  bool release = false;
  platform_set_shell_hook([&](const std::string& cmd) {
    std::unique_lock<std::mutex> lock(m);
    ran.push_back(cmd);
    cv.notify_all();
    // Holds the first command as if its prompt were still playing. The wait gives up the mutex, so
    // the test can look at ran meanwhile; a second command finds two entries and passes straight
    // through.
    cv.wait(lock, [&] { return release || ran.size() > 1; });
    return ShellResult{};
  });
  sound_init();
  sound_play_file("./sounds/first.wav");
  {
    std::unique_lock<std::mutex> lock(m);
    // The first command must be running before more are requested, or it could itself be replaced
    // by a later one.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ran.size() == 1; }));
  }
  sound_play_file("./sounds/b.wav");
  sound_play_file("./sounds/c.wav");
  sound_play_file("./sounds/last.wav");
  {
    std::unique_lock<std::mutex> lock(m);
    release = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ran.size() == 2; }));
  }
  // The hook refers to locals of this test, so the player is stopped before the hook is removed;
  // after that ran can be read without the lock.
  sound_deinit();
  platform_set_shell_hook(nullptr);
  EXPECT_EQ(ran, (std::vector<std::string>{"aplay ./sounds/first.wav", "aplay ./sounds/last.wav"}));
}

TEST_F(SoundTest, SandboxLogsShellCommandsAndRunsNone) {
  pi_gpio_init();
  sound_init();
  sound_play_file("./sounds/Boot_completed.wav");
  // Playing happens apart from the request, so the test waits for three finished lines: two pin
  // modes and one prompt.
  ASSERT_TRUE(qxtest::waitUntil([&] { return qxtest::countOf(qxtest::readFile(root + "/shell.log"), "\n") >= 3; },
                                5000));
  sound_deinit();
  EXPECT_EQ(qxtest::readFile(root + "/shell.log"),
            "gpio mode 23 alt0\ngpio mode 26 alt0\naplay ./sounds/Boot_completed.wav\n");
}

TEST_F(SoundTest, RealShellRunsTheShimsOnThePath) {
  QX_SKIP_WITHOUT_CHILD_PROCESSES();  // the shell is a forked child
  // The programs the robot runs are shims here: they log their arguments and do nothing.
  std::string shims = std::string(QX_TEST_SUPPORT_DIR) + "/bin";
  std::string log = dir.file("shims.log");
  const char* oldPath = std::getenv("PATH");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (shims + ":" + savedPath).c_str(), 1);
  setenv("QX_SHIM_LOG", log.c_str(), 1);
  platform_set_shell_hook([](const std::string& cmd) {
    ShellResult r;
    r.status = std::system(cmd.c_str());
    return r;
  });
  pi_gpio_init();
  sound_init();
  sound_play_file("./sounds/Boot_completed.wav");
  // The outcome is kept and asserted only after PATH, the log variable and the hook are restored,
  // so a timeout doesn't leak them into later tests.
  bool done = qxtest::waitUntil([&] { return qxtest::countOf(qxtest::readFile(log), "\n") >= 3; }, 5000);
  sound_deinit();
  platform_set_shell_hook(nullptr);
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("QX_SHIM_LOG");
  ASSERT_TRUE(done);
  EXPECT_EQ(qxtest::readFile(log), "gpio mode 23 alt0\ngpio mode 26 alt0\naplay ./sounds/Boot_completed.wav\n");
}
