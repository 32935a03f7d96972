/*
 * Stands between the programs and the operating system for commands, paths, reboot, exit, sleep,
 * clocks, wireless scans and control requests. Most calls try an installed hook first; several
 * then have a sandbox branch, taken when a root directory is set, that logs the action or reads a
 * file under that root. The real system call comes last. Hooks and root live in one shared state,
 * which is filled from the environment at first use.
 */
#include "platform/seams/qx_platform.h"

#include <spawn.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>

extern char** environ;

namespace {

// An empty hook means that the call takes its normal path; an empty root means that there is no
// sandbox.
struct SeamState {
  bool loaded = false;
  std::string root;
  ShellHook shellHook;
  RebootHook rebootHook;
  SleepHook sleepHook;
  ExitHook exitHook;
  ClockHook monotonicHook;
  ClockHook realtimeHook;
  WirelessScanHook wirelessHook;
  CtrlHook ctrlHook;
  ProgramHook programHook;
  SetClockHook setClockHook;
};

SeamState& seams() {
  static SeamState state;
  if (!state.loaded) {
    // The root is read from QX_ROOT once. Trailing slashes are cut because absolute paths are
    // appended to it, so "/" alone ends up empty and turns the sandbox off.
    state.loaded = true;
    const char* env = std::getenv("QX_ROOT");
    state.root = env ? env : "";
    while (!state.root.empty() && state.root.back() == '/') state.root.pop_back();
  }
  return state;
}

void appendLine(const std::string& file, const std::string& line) {
  FILE* f = std::fopen(file.c_str(), "a");
  // A log that cannot be opened is skipped silently, and the caller still goes on as if the line
  // was written.
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

// In the sandbox, commands are written to "<root>/shell.log" and never run; a file
// "<root>/shell_output" (if present) is what every captured command prints.
ShellResult sandboxShell(const std::string& cmd) {
  appendLine(seams().root + "/shell.log", cmd);
  ShellResult result;
  FILE* f = std::fopen((seams().root + "/shell_output").c_str(), "r");
  if (f) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) result.output.append(buf, n);
    std::fclose(f);
  }
  return result;
}

// Gives true when a hook or the sandbox has dealt with the command; only on false may the caller
// run it for real.
bool hookedShell(const std::string& cmd, ShellResult& result) {
  SeamState& s = seams();
  if (s.shellHook) {
    result = s.shellHook(cmd);
    return true;
  }
  if (!s.root.empty()) {
    result = sandboxShell(cmd);
    return true;
  }
  return false;
}

}  // namespace

int platform_shell_run(const char* cmd) {
  ShellResult result;
  if (hookedShell(cmd, result)) return result.status;
  return std::system(cmd);
}

bool platform_shell_capture(const char* cmd, std::string& output) {
  ShellResult result;
  output.clear();
  if (hookedShell(cmd, result)) {
    output = result.output;
    // For a real command the exit status is not looked at: true then only means that the pipe
    // could be opened.
    return result.status >= 0;
  }
  FILE* p = popen(cmd, "r");
  if (!p) return false;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  pclose(p);
  return true;
}

void platform_set_shell_hook(ShellHook hook) { seams().shellHook = std::move(hook); }

namespace {

// For the log only: arguments are not quoted, so one with a space looks like two.
std::string joinedBySpaces(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

// Runs the program without a shell, so each argument arrives exactly as given, spaces and special
// characters included. The pointer list borrows from argv and must end with a null.
int spawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so only other errors give up.
    if (errno != EINTR) return -1;
  }
  // A program ended by a signal has no exit code and gives -1, like one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int platform_run_program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  SeamState& s = seams();
  if (s.programHook) return s.programHook(argv);
  if (!s.root.empty()) {
    appendLine(s.root + "/shell.log", joinedBySpaces(argv));
    return 0;
  }
  return spawnAndWait(argv);
}

void platform_set_program_hook(ProgramHook hook) { seams().programHook = std::move(hook); }

std::string platform_path(const char* absPath) {
  const std::string& root = seams().root;
  // Only absolute paths move into the sandbox: with root "/tmp/s", "/dev/x" becomes
  // "/tmp/s/dev/x". Relative paths pass unchanged, and null becomes an empty string.
  if (root.empty() || absPath == nullptr || absPath[0] != '/') return absPath ? absPath : "";
  return root + absPath;
}

void platform_set_root(const std::string& root) {
  // Going through seams() loads the environment first, so a later first use cannot overwrite this
  // root.
  seams().root = root;
  while (!seams().root.empty() && seams().root.back() == '/') seams().root.pop_back();
}

const std::string& platform_root() { return seams().root; }

void platform_sync() { sync(); }

void platform_reboot() {
  SeamState& s = seams();
  // With a hook the call returns, so code after a reboot request can still run.
  if (s.rebootHook) {
    s.rebootHook();
    return;
  }
  if (!s.root.empty()) {
    appendLine(s.root + "/reboot.log", "reboot");
    std::printf("[sandbox] reboot requested\r\n");
    // _Exit skips the normal cleanup, including the flush of stdout, so the message has to be
    // pushed out here.
    std::fflush(stdout);
    std::_Exit(PLATFORM_REBOOT_STATUS);
  }
  // The reboot call does not write out cached file data itself, so unsaved data would be lost
  // without this.
  sync();
  reboot(RB_AUTOBOOT);
}

void platform_set_reboot_hook(RebootHook hook) { seams().rebootHook = std::move(hook); }

void platform_exit(int status) {
  std::fflush(stdout);
  // If the hook returns, the process still exits; a hook that wants to go on has to leave by
  // another way, such as a throw.
  if (seams().exitHook) seams().exitHook(status);
  std::exit(status);
}

void platform_set_exit_hook(ExitHook hook) { seams().exitHook = std::move(hook); }

void platform_sleep_us(uint32_t us) {
  if (seams().sleepHook) {
    seams().sleepHook(us);
    return;
  }
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000u);
  // The remainder below one second becomes nanoseconds: 2500000 us gives 2 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
  // nanosleep writes the time left back into ts, so a sleep cut short by a signal goes on with the
  // rest instead of starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void platform_set_sleep_hook(SleepHook hook) { seams().sleepHook = std::move(hook); }

void platform_clock_monotonic(timespec* ts) {
  if (seams().monotonicHook) {
    seams().monotonicHook(ts);
    return;
  }
  clock_gettime(CLOCK_MONOTONIC, ts);
}

int platform_clock_realtime(timespec* ts) {
  if (seams().realtimeHook) return seams().realtimeHook(ts);
  return clock_gettime(CLOCK_REALTIME, ts);
}

int platform_set_realtime(uint32_t seconds) {
  SeamState& s = seams();
  if (s.setClockHook) return s.setClockHook(seconds);
  if (!s.root.empty()) {
    appendLine(s.root + "/clock.log", std::to_string(seconds));
    return 0;
  }
  // A 32-bit time_t ends in 2038; a later time is refused rather than wrapped.
  if (static_cast<uint64_t>(seconds) > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) return -1;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : -1;
}

void platform_set_clock_hook(SetClockHook hook) { seams().setClockHook = std::move(hook); }

void platform_set_monotonic_clock(ClockHook hook) { seams().monotonicHook = std::move(hook); }
void platform_set_realtime_clock(ClockHook hook) { seams().realtimeHook = std::move(hook); }

namespace {

WirelessScanResult sandboxWirelessScan(std::vector<WirelessNet>& nets) {
  std::ifstream in(seams().root + "/wireless_scan");
  // A missing file stands for a system that offers no scan data, which differs from an empty file:
  // that gives ok with no networks.
  if (!in) return WirelessScanResult::noRangeInfo;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "FAIL") return WirelessScanResult::scanFailed;
    std::istringstream fields(line);
    WirelessNet net;
    // Lines that do not start with a number are skipped.
    if (!(fields >> net.level)) continue;
    // Drops the one separator after the level; the rest of the line is the name, so "60 my net"
    // keeps the space inside "my net".
    fields.get();
    std::getline(fields, net.name);
    nets.push_back(net);
  }
  return WirelessScanResult::ok;
}

}  // namespace

WirelessScanResult platform_wireless_scan(const char* ifname, std::vector<WirelessNet>& nets) {
  nets.clear();
  if (seams().wirelessHook) return seams().wirelessHook(ifname, nets);
  if (!seams().root.empty()) return sandboxWirelessScan(nets);
  return platform_wireless_scan_system(ifname, nets);
}

void platform_set_wireless_scan_hook(WirelessScanHook hook) { seams().wirelessHook = std::move(hook); }

int platform_ctrl_request(const char* path, const std::string& cmd, std::string& reply, size_t maxReply) {
  reply.clear();
  // There is no sandbox branch here: without a hook the request goes to the system version even
  // when a root is set.
  if (!seams().ctrlHook) return platform_ctrl_request_system(path, cmd, reply, maxReply);
  const int r = seams().ctrlHook(path, cmd, reply);
  // The hook is not told the limit, so its reply is cut to size afterwards.
  if (reply.size() > maxReply) reply.resize(maxReply);
  return r;
}

void platform_set_ctrl_hook(CtrlHook hook) { seams().ctrlHook = std::move(hook); }

void platform_reset() {
  SeamState& s = seams();
  // Clears the hooks, the root and the loaded flag together, so the next line reads QX_ROOT
  // afresh. References from platform_root() stay valid, since the state object itself remains.
  s = SeamState();
  seams();
}
