/*
 * Runs the update code against a plain folder that stands for the flash drive, and checks which
 * shell commands, prompts, version file and board writes come out. copy_updates compares the saved
 * version with the program's own and issues copy commands, while copy_odo_update looks for a
 * firmware image and loads it. continue_fw_updates then carries the transfer on, one step per
 * call, to a simulated motors board. Marker files named after this Pi's id keep a drive from
 * updating the same robot twice. Shell commands are normally just logged in the sandbox; one test
 * hands them to a real shell with a recording sudo.
 */
#include "main/flash_updates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "main/cpu_id.h"
#include "main/odo_fw_update.h"
#include "motors_fixture.h"
#include "movement_fixture.h"

using namespace qxrobot;

namespace {

const char* const kWavCopy = "sudo cp /media/qx_flash/*.wav ./sounds";
const char* const kCopyProgram = "sudo cp ./qx_robot /media/qx_flash/";
const char* const kCopyLibrary = "sudo cp /usr/local/lib/libquovapi.so /media/qx_flash/";

// Splits at newlines only: a carriage return stays in the line, and text after the last newline is
// dropped.
std::vector<std::string> lines(const std::string& path) {
  Bytes b = readBytes(path);
  std::vector<std::string> out;
  std::string cur;
  for (uint8_t c : b) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Bytes image(size_t size) {
  Bytes b(size);
  // The pattern repeats only after 256 bytes, so the chunks of the small images differ from each
  // other: at 0, 32, 64 and 96 they begin with 3, 227, 195 and 163. A chunk sent twice or out of
  // order shows in the assembled image.
  for (size_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// The drive as a plain folder under the sandbox root, this Pi's id b2c3d4.
template <class Base>
class DriveTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be checked again
    // here before the sandbox is used.
    if (this->IsSkipped()) return;
    std::strcpy(cpu_id_short, "b2c3d4");
    mkdir((this->root + "/media").c_str(), 0755);
    mkdir(drive().c_str(), 0755);
  }
  std::string drive() { return this->root + "/media/qx_flash"; }
  std::vector<std::string> shell() { return lines(this->root + "/shell.log"); }
  // Built after the base class, whose clock it takes; it collects prompts and pauses, so a pause
  // can be checked without waiting for it.
  PromptsAndPauses log{this->clock};
};

using FlashTest = DriveTest<RobotTest>;

TEST_F(FlashTest, FirstStartOnlyRecordsTheVersion) {
  capture();
  copy_updates();
  // No version is saved yet, so there is nothing to call an update: no marker, no copy back and no
  // prompt, just the version written for next time.
  EXPECT_NE(console().find("DDDDDDDDDDDDDDDDDDDDDD: 0 \r\n"), std::string::npos);
  EXPECT_EQ(readBytes("self_version"), (Bytes{0x07, 0x28, 0x07, 0x00}));
  EXPECT_EQ(shell(), std::vector<std::string>{kWavCopy});
  EXPECT_TRUE(log.prompts.empty());
}

TEST_F(FlashTest, ANewVersionMarksTheDriveAndCopiesBack) {
  // The second byte is 0x27 where the program's own version has 0x28, so this counts as an update.
  writeBytes("self_version", Bytes{0x07, 0x27, 0x07, 0x00});
  copy_updates();
  EXPECT_EQ(shell(), (std::vector<std::string>{kWavCopy, "sudo touch /media/qx_flash/pi_updated_by_b2c3d4",
                                               kCopyProgram, kCopyLibrary}));
  EXPECT_EQ(log.prompts, std::vector<std::string>{"./sounds/Main_computer_updated.wav"});
  EXPECT_EQ(readBytes("self_version"), (Bytes{0x07, 0x28, 0x07, 0x00}));
}

// The commands as the real shell parses them, with a `sudo` first in PATH that only
// records its arguments, one "|"-separated line per call.
class RealShell {
 public:
  // Writes the sudo script and routes the program's shell commands through run for as long as the
  // object lives.
  explicit RealShell(const std::string& dir) : shimDir_(dir + "/shim"), argvLog_(dir + "/sudo_argv") {
    mkdir(shimDir_.c_str(), 0755);
    const std::string sudo = shimDir_ + "/sudo";
    FILE* f = std::fopen(sudo.c_str(), "w");
    if (f) {
      // The doubled percent signs come out as one, so the script prints each argument followed by
      // a bar, and the final echo ends the line. Spaces inside an argument therefore can't be
      // mistaken for a break between two.
      std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s|' \"$a\"; done >> '%s'\necho >> '%s'\n",
                   argvLog_.c_str(), argvLog_.c_str());
      std::fclose(f);
    }
    // Also covers a script that couldn't be created, since chmod then finds no file.
    ready_ = chmod(sudo.c_str(), 0755) == 0;
    platform_set_shell_hook([this](const std::string& cmd) { return run(cmd); });
  }
  ~RealShell() { platform_set_shell_hook(nullptr); }
  // The hook holds this object's address, so a copy would leave it unclear whose destructor takes
  // the hook away.
  RealShell(const RealShell&) = delete;
  RealShell& operator=(const RealShell&) = delete;

  bool ready() const { return ready_; }
  std::vector<std::string> sudoCalls() const { return lines(argvLog_); }

 private:
  ShellResult run(const std::string& cmd) {
    ShellResult r;
    const std::string path = "PATH=" + shimDir_ + ":/usr/bin:/bin";
    // The child gets this environment alone, with the shim folder first in PATH. It is built
    // before the fork, which leaves the child nothing to do but exec.
    char* const env[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
      execle("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr), env);
      // Reached only if exec fails. _exit skips the exit handlers and stdio buffers inherited from
      // the test process, which would otherwise run or be written twice; 127 is the shell's own
      // code for a command that can't be run.
      _exit(127);
    }
    int status = 0;
    // A failed fork or wait, or a shell ended by a signal, gives -1; otherwise the status is the
    // shell's exit code.
    r.status = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::string shimDir_;
  std::string argvLog_;
  bool ready_ = false;
};

TEST_F(FlashTest, TheRealShellGetsTheCommandsWordForWord) {
  RealShell sh(dir.path());
  ASSERT_TRUE(sh.ready());
  writeBytes("self_version", Bytes{0x07, 0x27, 0x07, 0x00});
  copy_updates();
  const std::vector<std::string> calls = sh.sudoCalls();
  ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
  // The prompt copy's pattern is the shell's to expand: only its ends are fixed.
  EXPECT_EQ(calls[0].rfind("cp|", 0), 0u) << calls[0];
  const std::string tail = "|./sounds|";
  // The size is compared first because the subtraction is unsigned and would wrap for a shorter
  // line.
  EXPECT_TRUE(calls[0].size() > tail.size() && calls[0].compare(calls[0].size() - tail.size(), tail.size(), tail) == 0)
      << calls[0];
  EXPECT_EQ(calls[1], "touch|/media/qx_flash/pi_updated_by_b2c3d4|");
  EXPECT_EQ(calls[2], "cp|./qx_robot|/media/qx_flash/|");
  EXPECT_EQ(calls[3], "cp|/usr/local/lib/libquovapi.so|/media/qx_flash/|");
  EXPECT_EQ(log.prompts, std::vector<std::string>{"./sounds/Main_computer_updated.wav"});
  // Nothing went to the sandbox's own command log: every command took the real shell.
  EXPECT_TRUE(shell().empty());
}

TEST_F(FlashTest, ASavedVersionOfAnotherSizeCountsAsNone) {
  // Five bytes where four are expected. Though the first four differ from the current version,
  // this must not pass for an update.
  writeBytes("self_version", Bytes{0x07, 0x27, 0x07, 0x00, 0x00});
  copy_updates();
  EXPECT_EQ(shell(), std::vector<std::string>{kWavCopy});
  EXPECT_EQ(readBytes("self_version"), (Bytes{0x07, 0x28, 0x07, 0x00}));
}

TEST_F(FlashTest, SameVersionCopiesBackOnlyWithFirmwareOnTheDrive) {
  writeBytes("self_version", Bytes{0x07, 0x28, 0x07, 0x00});
  copy_updates();
  EXPECT_EQ(shell(), std::vector<std::string>{kWavCopy});
  writeBytes(drive() + "/cubbot_odo_v2.bin", image(100));
  capture();
  copy_updates();
  const std::string out = console();
  EXPECT_NE(out.find("Cubbot odo firmware found: /media/qx_flash/cubbot_odo_v2.bin\r\n"), std::string::npos);
  EXPECT_NE(out.find("Odo fw file opened: 100 bytes\r\n"), std::string::npos);
  // The log holds both calls: the first prompt copy is from the run without firmware. No marker is
  // touched, as the version didn't change.
  EXPECT_EQ(shell(), (std::vector<std::string>{kWavCopy, kWavCopy, kCopyProgram, kCopyLibrary}));
  EXPECT_EQ(odoFwUpdateStage(), fwu_starting);
}

TEST_F(FlashTest, PiMarkerCopiesBackOnlyToAConnectedDrive) {
  writeBytes("self_version", Bytes{0x07, 0x27, 0x07, 0x00});
  // The version differs, which alone would mean an update, but the marker with this Pi's id says
  // that this drive has already done it.
  writeBytes(drive() + "/pi_updated_by_b2c3d4", Bytes{});
  capture();
  copy_updates();
  EXPECT_NE(console().find("Cubbot pi firmware was already updated \r"), std::string::npos);
  // A plain folder is no drive: nothing is copied, the version stays.
  EXPECT_EQ(shell(), std::vector<std::string>{kWavCopy});
  EXPECT_EQ(readBytes("self_version"), (Bytes{0x07, 0x27, 0x07, 0x00}));
  EXPECT_EQ(log.paused_us, 0u);
}

TEST_F(FlashTest, OdoMarkerMeansNoTransferAndAPause) {
  writeBytes(drive() + "/odo_updated_by_b2c3d4", Bytes{});
  writeBytes(drive() + "/cubbot_odo_v2.bin", image(100));
  const double before = clock.now();
  capture();
  // True means that firmware was dealt with, not that a transfer began: the marker stops it
  // although a fitting image is there.
  EXPECT_TRUE(copy_odo_update());
  EXPECT_EQ(console(), "Cubbot odo firmware was already updated \r");
  EXPECT_EQ(log.prompts, std::vector<std::string>{"./sounds/The_Odo_board_has_the_latest_software_already.wav"});
  // The pause runs on the test clock, so four seconds pass without real waiting.
  EXPECT_DOUBLE_EQ(clock.now() - before, 4.0);
  EXPECT_FALSE(odoFwUpdating());
}

TEST_F(FlashTest, FirmwareNamesAndSizes) {
  struct Case {
    const char* name;
    size_t size;
    bool taken;
  };
  // Both "cubbot_odo" and ".bin" must appear, but anywhere in the name, so "my_cubbot_odo.bin.old"
  // is taken. The size limit includes 500000 itself.
  const Case cases[] = {{"cubbot_odo_v2.bin", 100, true},   {"my_cubbot_odo.bin.old", 10, true},
                        {"cubbot_odo_v2.hex", 100, false},  {"odo_v2.bin", 100, false},
                        {"cubbot_odo_big.bin", 500000, true}, {"cubbot_odo_huge.bin", 500001, false}};
  for (const Case& c : cases) {
    // Drops the transfer the previous case may have left, which would otherwise make odoFwUpdating
    // true for a refused file.
    odoFwUpdateInit();
    const std::string path = drive() + "/" + c.name;
    writeBytes(path, image(c.size));
    capture();
    const bool found = copy_odo_update();
    const std::string out = console();
    EXPECT_EQ(odoFwUpdating(), c.taken) << c.name;
    EXPECT_EQ(out.find("Odo fw file opened") != std::string::npos, c.taken) << c.name;
    // The return value follows the name alone: the image of 500001 bytes is reported as found but
    // not loaded.
    EXPECT_EQ(found, std::strstr(c.name, ".bin") && std::strstr(c.name, "cubbot_odo")) << c.name;
    // Leaves the next case with its own file as the only one on the drive.
    unlink(path.c_str());
  }
}

TEST_F(FlashTest, NoDriveFindsNothing) {
  rmdir(drive().c_str());
  EXPECT_FALSE(copy_odo_update());
  writeBytes("self_version", Bytes{0x07, 0x27, 0x07, 0x00});
  // Called directly, this does the version part without the prompt copy, and it issues its
  // commands even though the drive folder is gone.
  check_pi_update(false);
  EXPECT_EQ(shell(), (std::vector<std::string>{"sudo touch /media/qx_flash/pi_updated_by_b2c3d4", kCopyProgram,
                                               kCopyLibrary}));
  EXPECT_EQ(log.played("./sounds/Main_computer_updated.wav"), 1u);
}

TEST(OdoFwChunk, LastChunkIsPaddedPastTheImage) {
  const Bytes img = image(100);
  uint8_t out[ODO_FW_CHUNK];
  odoFwChunk(img.data(), img.size(), 96, out);
  // At offset 96 four image bytes are left, so 28 bytes of 0xFF fill the chunk of 32. Offset 128
  // lies wholly past the end and gives nothing but padding.
  Bytes want(img.begin() + 96, img.end());
  want.resize(ODO_FW_CHUNK, 0xFF);
  EXPECT_EQ(Bytes(out, out + sizeof out), want);
  odoFwChunk(img.data(), img.size(), 32, out);
  EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(img.begin() + 32, img.begin() + 64));
  odoFwChunk(img.data(), img.size(), 128, out);
  EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(ODO_FW_CHUNK, 0xFF));
}

class OdoTransferTest : public DriveTest<MotorsPortTest> {
 protected:
  void start(size_t size) {
    writeBytes(drive() + "/cubbot_odo_v2.bin", image(size));
    // An ASSERT in a helper returns from the helper only; the calling test goes on and fails.
    ASSERT_TRUE(copy_odo_update());
  }
  std::vector<uint32_t> chunkOffsets() {
    std::vector<uint32_t> out;
    for (const auto& c : captures("qx_write_fw_buffer")) {
      const Bytes& p = c.payload;
      // The payload is 32 data bytes and then the chunk's offset, low byte first. The top byte is
      // widened before the shift, because as an int a value of 0x80 or more would run into the
      // sign bit.
      if (p.size() >= 36) out.push_back(p[32] | p[33] << 8 | p[34] << 16 | static_cast<uint32_t>(p[35]) << 24);
    }
    return out;
  }
  void passes(int n) {
    for (int i = 0; i < n; i++) continue_fw_updates();
  }
};

TEST_F(OdoTransferTest, OneChunkPerPassThenStartAndMarker) {
  start(100);
  passes(3);
  EXPECT_EQ(odoFwUpdateStage(), fwu_starting);  // no port yet: the transfer waits
  openService();
  capture();
  // The first pass with an open port sends the start address and no data; the chunks begin with
  // the pass after it.
  passes(1);
  EXPECT_EQ(board().firmwareAddress(), 0x8000u);
  EXPECT_EQ(odoFwUpdateStage(), fwu_progress);
  passes(2);
  EXPECT_EQ(chunkOffsets(), (std::vector<uint32_t>{0, 32}));
  // More passes than are needed for the last two chunks and the start command; the surplus ones
  // must do nothing, so the console shows one dot for each of the four chunks.
  passes(10);
  EXPECT_EQ(console(), "....");
  EXPECT_EQ(chunkOffsets(), (std::vector<uint32_t>{0, 32, 64, 96}));
  Bytes assembled = image(100);
  // The board receives whole chunks, so an image of 100 bytes arrives as 128 with 0xFF at the end.
  assembled.resize(128, 0xFF);
  EXPECT_EQ(board().firmwareImage(), assembled);
  EXPECT_TRUE(board().firmwareStarted());
  EXPECT_EQ(shell(), std::vector<std::string>{"sudo touch /media/qx_flash/odo_updated_by_b2c3d4"});
  EXPECT_EQ(log.prompts, (std::vector<std::string>{"./sounds/odo_updating.wav", "./sounds/odo_upd_success.wav"}));
  EXPECT_FALSE(odoFwUpdating());
}

TEST_F(OdoTransferTest, AFailedChunkEndsTheTransferWithoutMarker) {
  start(100);
  openService();
  fault("qx_write_fw_buffer", qxsim::MotorsFault{0, 2, 0, false});
  passes(10);
  // The failing chunk is captured as well: two of four offsets show that nothing was sent after
  // it.
  EXPECT_EQ(chunkOffsets().size(), 2u);
  EXPECT_FALSE(board().firmwareStarted());
  EXPECT_FALSE(odoFwUpdating());
  EXPECT_TRUE(shell().empty());
  EXPECT_EQ(log.prompts, (std::vector<std::string>{"./sounds/odo_updating.wav", "./sounds/odo_upd_fail.wav"}));
}

TEST_F(OdoTransferTest, RefusedAddressOrStartFails) {
  for (const char* function : {"qx_write_fw_address", "qx_write_fw_start_update"}) {
    // Both rounds share one fixture, so the transfer and the prompt list are reset, and the port
    // is opened just once.
    odoFwUpdateInit();
    log.prompts.clear();
    start(40);
    if (!motorsPortOpened()) openService();
    fault(function, qxsim::MotorsFault{1, 0, 0, false});
    // Forty bytes make two chunks, so eight passes reach the start command even when the address
    // is accepted.
    passes(8);
    EXPECT_FALSE(odoFwUpdating()) << function;
    EXPECT_EQ(log.played("./sounds/odo_upd_fail.wav"), 1u) << function;
    EXPECT_EQ(log.played("./sounds/odo_upd_success.wav"), 0u) << function;
  }
  EXPECT_TRUE(shell().empty());
}

}  // namespace

namespace {

// A drive so deep under its root that a long entry name makes no path of PATH_MAX.
TEST_F(FlashTest, EntriesNoPathCanNameAreSkipped) {
  std::string deep = dir.file("d");
  mkdir(deep.c_str(), 0755);
  // Each level adds 201 characters, so the loop stops at least 200 short of PATH_MAX. That leaves
  // room for the drive folder itself to be made by its full path.
  while (deep.size() < PATH_MAX - 400) {
    deep += "/" + std::string(200, 'x');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  platform_set_root(deep);
  mkdir((deep + "/media").c_str(), 0755);
  const std::string driveDir = deep + "/media/qx_flash";
  ASSERT_EQ(mkdir(driveDir.c_str(), 0755), 0);
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(driveDir.c_str()), 0);
  // 245 characters, within the usual limit of 255 for one name, and with both parts the firmware
  // search looks for. Only the length of the full path can rule it out.
  const std::string longName = "cubbot_odo_" + std::string(230, 'y') + ".bin";
  writeBytes(longName, image(64));
  ASSERT_EQ(readBytes(longName).size(), 64u);  // the entry exists, named from inside
  // Back to the former directory before the search, so that the code under test can't reach the
  // entry by a relative name.
  ASSERT_EQ(chdir(here), 0);
  // The case depends on this: folder, slash and name together must be too long for a path. The
  // length of the temporary folder has a part in it, so it is checked rather than assumed.
  ASSERT_GE(driveDir.size() + 1 + longName.size(), size_t(PATH_MAX));
  capture();
  EXPECT_FALSE(copy_odo_update());
  EXPECT_EQ(console().find("Cubbot odo firmware found"), std::string::npos);
  EXPECT_FALSE(odoFwUpdating());
  // With the long entry still there, a file with a short name must be found: an entry that is
  // skipped doesn't end the search.
  writeBytes(driveDir + "/cubbot_odo_v2.bin", image(64));
  EXPECT_TRUE(copy_odo_update());
  EXPECT_TRUE(odoFwUpdating());
  // Only a relative name reaches the long entry, so it is removed from inside.
  ASSERT_EQ(chdir(driveDir.c_str()), 0);
  EXPECT_EQ(unlink(longName.c_str()), 0);
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace
