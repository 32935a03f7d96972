// The machine's GPS daemon reading NMEA from a device (datagrams on a loopback UDP port,
// or a pseudo-terminal), with gpspipe watching its JSON reports: a real client of the
// sentences the modem writes to the board's UART. Both run from the test's folder on
// loopback only, with their own port and control socket, and are ended by their pids.
// The daemon runs in an IPC namespace of its own where the machine allows one, so the
// shared-memory segments it makes for time services go with it. Host only: it forks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/orbinode_process.h"

namespace qxtest {

// The full path of a program found in PATH or the system program folders, "" if none.
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/usr/local/sbin:/sbin:/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string candidate = dirs.substr(from, to - from) + "/" + name;
    if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

// A loopback port of the given socket type that was free a moment ago; 0 if none.
inline uint16_t freeLoopbackPort(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class GpsdWatch {
 public:
  ~GpsdWatch() {
    for (ChildProcess* p : {&pipe_, &gpsd_}) {
      if (p->signal(SIGTERM)) p->waitExit(3000);
    }
  }

  // Why the daemon cannot run here ("" when it can).
  static std::string missingTool() {
    for (const char* tool : {"gpsd", "gpspipe"}) {
      if (findProgram(tool).empty())
        return std::string(tool) + " is not installed (Debian packages gpsd, gpsd-clients)";
    }
    return "";
  }

  // The daemon's name for datagrams on a loopback port.
  static std::string udpDevice(uint16_t port) { return "udp://127.0.0.1:" + std::to_string(port); }

  // Starts the daemon on the device and the watcher in dir; true once the watcher is
  // connected.
  bool start(const std::string& dir, const std::string& device) {
    dir_ = dir;
    const uint16_t tcpPort = freeLoopbackPort(SOCK_STREAM);
    if (tcpPort == 0) return false;
    std::vector<std::string> daemon = ownIpcNamespace(dir);
    daemon.insert(daemon.end(), {findProgram("gpsd"), "-N", "-n", "-S", std::to_string(tcpPort), "-F",
                                 dir + "/gpsd.sock", device});
    if (!gpsd_.start(daemon, dir, dir + "/gpsd.out", {})) return false;
    // The daemon's port opens a moment after it starts; gpspipe gives up on a refusal.
    const std::vector<std::string> watch = {findProgram("gpspipe"), "-w", "127.0.0.1:" + std::to_string(tcpPort)};
    for (int attempt = 0; attempt < 50; attempt++) {
      if (!pipe_.start(watch, dir, dir + "/gpspipe.out", {})) return false;
      if (waitUntil([this] { return output().find("\"class\":\"WATCH\"") != std::string::npos || !pipe_.running(); },
                    2000) &&
          pipe_.running())
        return true;
      sleepMs(100);
    }
    return false;
  }

  std::string output() const { return readFile(dir_ + "/gpspipe.out"); }
  std::string daemonLog() const { return readFile(dir_ + "/gpsd.out"); }

  // The report lines of one class ("TPV", ...) seen so far.
  std::vector<std::string> reports(const std::string& cls) const {
    std::vector<std::string> out;
    const std::string tag = "{\"class\":\"" + cls + "\"";
    for (const std::string& line : consoleLines(output()))
      if (line.rfind(tag, 0) == 0) out.push_back(line);
    return out;
  }

  // Waits until at least n reports of the class have come (false after timeoutMs).
  bool waitReports(const std::string& cls, size_t n, int timeoutMs) const {
    return waitUntil([&] { return reports(cls).size() >= n; }, timeoutMs);
  }

 private:
  // The words that start a program in an IPC namespace of its own (as root, or in a
  // user namespace of its own otherwise); none when the machine refuses one.
  static std::vector<std::string> ownIpcNamespace(const std::string& dir) {
    const std::string unshare = findProgram("unshare");
    const std::string probe = findProgram("true");
    if (unshare.empty() || probe.empty()) return {};
    std::vector<std::string> words = {unshare};
    if (geteuid() != 0) words.push_back("--user");
    words.push_back("--ipc");
    std::vector<std::string> trial = words;
    trial.push_back(probe);
    ChildProcess p;
    if (!p.start(trial, dir, dir + "/unshare.out", {}) || p.waitExit(5000) != 0) return {};
    return words;
  }

  std::string dir_;
  ChildProcess gpsd_;
  ChildProcess pipe_;
};

// The text of a JSON member `"name":value` of a one-line report ("" when absent).
inline std::string jsonMember(const std::string& report, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = report.find(key);
  if (at == std::string::npos) return "";
  size_t from = at + key.size();
  if (from < report.size() && report[from] == '"') {
    const size_t end = report.find('"', from + 1);
    return end == std::string::npos ? "" : report.substr(from + 1, end - from - 1);
  }
  size_t end = report.find_first_of(",}", from);
  if (end == std::string::npos) end = report.size();
  return report.substr(from, end - from);
}

// Unix milliseconds as the daemon writes a time: "2026-12-31T12:00:07.000Z".
inline std::string gpsdTime(uint64_t unixMs) {
  const time_t secs = static_cast<time_t>(unixMs / 1000);
  tm t{};
  gmtime_r(&secs, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned>(unixMs % 1000));
  return buf;
}

inline double medianOf(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace qxtest
