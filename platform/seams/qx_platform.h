// The one seam between both programs and the operating system: shell commands,
// absolute paths, reboot, process exit and the clocks. Production behaviour is the
// default; a sandbox root (environment variable QX_ROOT) or hooks installed by tests
// redirect them, so nothing run under test can reboot, run sudo or write /etc or /boot.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// ---- shell commands ------------------------------------------------------------
// Runs a command line as system() would and returns its status.
int platform_shell_run(const char* cmd);
// Runs a command line as popen(cmd, "r") would and collects what it printed.
// Returns false when the command could not be started.
bool platform_shell_capture(const char* cmd, std::string& output);

// A test backend: sees every command line and decides the result and output.
struct ShellResult {
  int status = 0;
  std::string output;
};
using ShellHook = std::function<ShellResult(const std::string& cmd)>;
void platform_set_shell_hook(ShellHook hook);  // empty hook restores the default

// Runs a program with a fixed argument vector (argv[0] is looked up in PATH): no shell
// parses anything, so no byte from a peer can become a command. Waits for it and returns
// its exit status, -1 when it could not be started or argv is empty. In the sandbox the
// arguments joined by spaces are appended to "<root>/shell.log" and nothing runs.
int platform_run_program(const std::vector<std::string>& argv);
using ProgramHook = std::function<int(const std::vector<std::string>& argv)>;
void platform_set_program_hook(ProgramHook hook);

// ---- absolute paths ----------------------------------------------------------------
// Maps an absolute path of the system ("/boot/...", "/etc/...", "/dev/...") into the
// sandbox root when one is set; relative paths are returned unchanged.
std::string platform_path(const char* absPath);
void platform_set_root(const std::string& root);  // "" = no sandbox
const std::string& platform_root();

// ---- reboot and exit ------------------------------------------------------------------
// Production: sync, then reboot the computer. In the sandbox the request is logged to
// "<root>/reboot.log", announced on the console and the process ends with
// PLATFORM_REBOOT_STATUS.
constexpr int PLATFORM_REBOOT_STATUS = 250;
void platform_reboot();
using RebootHook = std::function<void()>;
void platform_set_reboot_hook(RebootHook hook);

// Ends the process with a status after flushing the console. A test hook may throw
// to unwind instead; if it returns, the process ends anyway.
[[noreturn]] void platform_exit(int status);
using ExitHook = std::function<void(int status)>;
void platform_set_exit_hook(ExitHook hook);

// Flushes the file systems (sync).
void platform_sync();

// ---- pauses ------------------------------------------------------------------------------------
// Sleeps the calling thread for us microseconds. A test hook takes the pause instead
// (and usually moves its fake clock), so waits inside a service cost no real time.
void platform_sleep_us(uint32_t us);
using SleepHook = std::function<void(uint32_t us)>;
void platform_set_sleep_hook(SleepHook hook);  // empty hook restores the real sleep

// ---- clocks ----------------------------------------------------------------------------------
void platform_clock_monotonic(timespec* ts);
int platform_clock_realtime(timespec* ts);  // 0 on success, as clock_gettime
using ClockHook = std::function<int(timespec* ts)>;
void platform_set_monotonic_clock(ClockHook hook);
void platform_set_realtime_clock(ClockHook hook);

// Sets the real-time clock to whole seconds since 1970 (clock_settime); 0 on success,
// -1 when refused (a value this board's time_t cannot hold, no permission). In the
// sandbox the seconds are appended as a line to "<root>/clock.log" and the clock is
// left alone.
int platform_set_realtime(uint32_t seconds);
using SetClockHook = std::function<int(uint32_t seconds)>;
void platform_set_clock_hook(SetClockHook hook);

// ---- wireless scan -------------------------------------------------------------------
// The networks a wireless-extensions scan of an interface saw, in the order given.
struct WirelessNet {
  std::string name;
  int level = 0;  // dBm
};
enum class WirelessScanResult { ok, noRangeInfo, scanFailed };
// Production: the interface's range information and a scan through libiw. In the
// sandbox nothing touches a real interface: "<root>/wireless_scan" lists the networks,
// one "<level dBm> <name>" a line ("FAIL" alone: the scan fails); without that file
// there is no wireless device.
WirelessScanResult platform_wireless_scan(const char* ifname, std::vector<WirelessNet>& nets);
using WirelessScanHook = std::function<WirelessScanResult(const std::string& ifname, std::vector<WirelessNet>& nets)>;
void platform_set_wireless_scan_hook(WirelessScanHook hook);
// The libiw backend (qx_wireless_iw.cpp).
WirelessScanResult platform_wireless_scan_system(const char* ifname, std::vector<WirelessNet>& nets);

// ---- daemon control sockets -------------------------------------------------------
// One request to a daemon's control socket (wpa_supplicant's): open, send cmd, take a
// reply of at most maxReply bytes, close. An empty cmd only tests that the socket
// opens. Production: the wpa_supplicant control client library.
constexpr int PLATFORM_CTRL_OK = 0;
constexpr int PLATFORM_CTRL_NO_SOCKET = -1;  // the socket could not be opened
constexpr int PLATFORM_CTRL_FAILED = -2;     // sending or the reply failed (10 s time-out)
int platform_ctrl_request(const char* path, const std::string& cmd, std::string& reply, size_t maxReply);
using CtrlHook = std::function<int(const std::string& path, const std::string& cmd, std::string& reply)>;
void platform_set_ctrl_hook(CtrlHook hook);
// The library backend (qx_wpa_ctrl.cpp).
int platform_ctrl_request_system(const char* path, const std::string& cmd, std::string& reply, size_t maxReply);

// Re-reads the environment (QX_ROOT) and drops every installed hook.
void platform_reset();
