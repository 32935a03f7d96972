/*
 * Connects to a simulator's control socket and exchanges one command for one whole answer at a
 * time, an empty string meaning failure.
 */
#include "sim/mboard/sim_control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qxsim {

SimControlClient::~SimControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool SimControlClient::connect(const std::string& path, int timeoutMs) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // A fresh socket is made for each try. The first try happens even with a time-out of 0; 20
  // allows three, at 0, 10 and 20.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::usleep(10000);
  }
  return false;
}

namespace {
// True when the text ends with a complete final line.
bool complete(const std::string& s) {
  if (s.empty() || s.back() != '\n') return false;
  // Starts before the final newline to find the last line: in "a\nok\n" the search finds index 1,
  // so the comparison starts at 2.
  size_t start = s.rfind('\n', s.size() - 2);
  start = start == std::string::npos ? 0 : start + 1;
  return s.compare(start, 3, "ok\n") == 0 || s.compare(start, 6, "error ") == 0;
}
}  // namespace

std::string SimControlClient::command(const std::string& line) {
  if (fd_ < 0) return "";
  std::string msg = line + "\n";
  if (::send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size())) return "";
  pending_.clear();
  char buf[4096];
  // An answer may arrive in pieces, so reading goes on until its closing line is whole.
  while (!complete(pending_)) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
  return pending_;
}

}  // namespace qxsim
