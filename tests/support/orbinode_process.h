// End-to-end harness: the simulated motherboard program and the real orbinode binary as
// child processes in a test's scratch folder. Console output goes to a file that the
// test reads while the program runs; helpers wait for text, send signals and collect
// the exit status. Host only: it forks.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/mboard/sim_control_client.h"
#include "sim/mboard/sim_motherboard.h"

extern char** environ;

namespace qxtest {

using Env = std::vector<std::pair<std::string, std::string>>;

inline double monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The folder of the running program (benchmarks find the simulator program beside them).
inline std::string ownProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls cond every 10 ms for up to timeoutMs; true as soon as it holds.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  double end = monotonicNow() + timeoutMs / 1000.0;
  for (;;) {
    if (cond()) return true;
    if (monotonicNow() > end) return cond();
    sleepMs(10);
  }
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// Console text split on '\r' and '\n', empty pieces dropped.
inline std::vector<std::string> consoleLines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// One child process with its output in a file. Killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitExit(2000);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] in cwd with the test's environment minus the program's own
  // variables, plus env; stdout and stderr go to outFile.
  bool start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outFile,
             const Env& env) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; e++) {
      std::string v = *e;
      if (v.rfind("QX_", 0) != 0) envText.push_back(v);
    }
    for (const auto& kv : env) envText.push_back(kv.first + "=" + kv.second);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    exited_ = false;
    return pid_ > 0;
  }

  bool running() {
    if (pid_ <= 0 || exited_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) record(st);
    return !exited_;
  }

  bool signal(int sig) { return pid_ > 0 && !exited_ && kill(pid_, sig) == 0; }

  // Exit status (0..255), 128 + the signal for a killed process, -1 while it still runs.
  int waitExit(int timeoutMs) {
    waitUntil([this] { return !running(); }, timeoutMs);
    return exited_ ? status_ : -1;
  }

  pid_t pid() const { return pid_; }

 private:
  void record(int st) {
    exited_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  pid_t pid_ = -1;
  bool exited_ = true;
  int status_ = -1;
};

// The lines of a control answer, without the final "ok".
inline std::vector<std::string> answerLines(const std::string& answer) {
  std::vector<std::string> out;
  std::istringstream in(answer);
  for (std::string l; std::getline(in, l);)
    if (l != "ok") out.push_back(l);
  return out;
}

// One request the simulator captured: "<time> <cmd> <payload hex>".
struct SimCapture {
  double time = 0;
  int cmd = 0;
  std::string payloadHex;
};

// Motherboard v2.5.1 with a CPU id.
constexpr const char* kBoardVersions = "050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000";

// The simulated motherboard program with its SPI and control sockets in folder.
class MbsimProcess {
 public:
  // bin: the simulator program (default: the one of this build); world: a world file
  // of "dev ..." lines for its radio world (none when empty).
  bool start(const std::string& folder, std::string bin = "", const std::string& world = "") {
#ifdef QX_BUILD_DIR
    if (bin.empty()) bin = std::string(QX_BUILD_DIR) + "/qx_mbsim";
#endif
    spi_ = folder + "/mb.spi";
    std::string ctl = folder + "/mb.ctl";
    std::vector<std::string> argv = {bin, spi_, ctl};
    if (!world.empty()) argv.insert(argv.end(), {"--world", world});
    if (!proc_.start(argv, folder, folder + "/mbsim.log", {})) return false;
    return control_.connect(ctl, 5000);
  }
  ~MbsimProcess() {
    if (proc_.running()) {
      control_.command("quit");
      proc_.waitExit(2000);
    }
  }

  const std::string& spiSocket() const { return spi_; }
  // SIGSTOP freezes the board mid-exchange; SIGCONT it again before the object goes.
  bool signal(int sig) { return proc_.signal(sig); }
  // One control command; its whole answer.
  std::string command(const std::string& line) { return control_.command(line); }
  bool ok(const std::string& line) { return command(line) == "ok\n"; }
  // The board's radio settings and versions (hex, as "set radio"/"set versions" take
  // them) and its supply voltage; true when each was taken.
  bool setBoard(const std::string& radioHex, const std::string& versionsHex = kBoardVersions, int mV = 3300) {
    return ok("set radio " + radioHex) && ok("set versions " + versionsHex) &&
           ok("set voltage " + std::to_string(mV));
  }

  std::vector<SimCapture> captures(int cmd = -1) {
    std::vector<SimCapture> out;
    for (const std::string& l : reportLines(cmd < 0 ? "captures" : "captures " + std::to_string(cmd))) {
      SimCapture c;
      std::istringstream in(l);
      in >> c.time >> c.cmd >> std::ws;
      std::getline(in, c.payloadHex);  // every byte of the payload, space-separated
      out.push_back(c);
    }
    return out;
  }
  // The whole payload of each capture of cmd (of one that does not parse: nothing).
  std::vector<std::vector<uint8_t>> payloads(int cmd) {
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& l : reportLines("captures " + std::to_string(cmd))) {
      std::istringstream in(l);
      std::string time, c, hex, w;
      in >> time >> c;
      while (in >> w) hex += w;
      std::vector<uint8_t> b;
      out.push_back(qxsim::parseHex(hex, &b) ? b : std::vector<uint8_t>());
    }
    return out;
  }
  // Each line of a report ("resets", "testline", "log"), without the final "ok".
  std::vector<std::string> reportLines(const std::string& what) { return answerLines(command(what)); }

 private:
  ChildProcess proc_;
  qxsim::SimControlClient control_;
  std::string spi_;
};

// One of our programs run in folder (its working directory) with the sandbox root
// folder/root and its console in folder/console.txt.
class ConsoleProgram {
 public:
  std::string console() const { return readFile(console_); }
  bool waitFor(const std::string& text, int timeoutMs = 5000) const {
    return waitUntil([&] { return console().find(text) != std::string::npos; }, timeoutMs);
  }
  // Waits until text has been printed at least n times.
  bool waitForCount(const std::string& text, size_t n, int timeoutMs = 5000) const {
    return waitUntil([&] { return countOf(console(), text) >= n; }, timeoutMs);
  }
  bool waitStarted() const { return waitFor("Starting execution \r"); }

  bool running() { return proc_.running(); }
  pid_t pid() const { return proc_.pid(); }
  bool signal(int sig) { return proc_.signal(sig); }
  int waitExit(int timeoutMs = 5000) { return proc_.waitExit(timeoutMs); }
  const std::string& root() const { return root_; }

 protected:
  bool startProgram(const std::string& bin, const std::string& folder, Env env) {
    console_ = folder + "/console.txt";
    root_ = folder + "/root";
    mkdir(root_.c_str(), 0755);
    env.emplace_back("QX_ROOT", root_);
    return proc_.start({bin}, folder, console_, env);
  }

 private:
  ChildProcess proc_;
  std::string console_;
  std::string root_;
};

// The orbinode binary, attached to sim when one is given.
class OrbinodeProcess : public ConsoleProgram {
 public:
#ifdef QX_ORBINODE_BIN
  bool start(const std::string& folder, MbsimProcess* sim, Env env = {}) {
    if (sim) env.emplace_back("QX_MBSIM_SOCKET", sim->spiSocket());
    return startProgram(QX_ORBINODE_BIN, folder, env);
  }
#endif
};

}  // namespace qxtest
