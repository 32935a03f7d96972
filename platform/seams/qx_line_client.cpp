/*
 * Exchanges lines with a peer over a Unix stream socket. ask() connects on demand, sends the
 * request and reads the answer, and keeps the connection for the next call. The private helpers
 * rely on the lock that ask() holds.
 */
#include "platform/seams/qx_line_client.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {
constexpr int ANSWER_WAIT_MS = 3000;
}

LineClient::~LineClient() { drop(); }

void LineClient::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineClient::connectPeer() {
  if (fd_ >= 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that does not fit with its terminator is refused rather than cut short.
  if (path_.size() >= sizeof addr.sun_path) return false;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  drop();
  return false;
}

bool LineClient::readLine(std::string& out) {
  out.clear();
  while (out.size() < maxLine_) {
    // The wait applies to each character, not to the whole line.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ANSWER_WAIT_MS) <= 0) return false;
    char c;
    if (::recv(fd_, &c, 1, 0) != 1) return false;
    if (c == '\n') return true;
    out += c;
  }
  return false;
}

bool LineClient::ask(const std::string& line, std::string& answer) {
  std::lock_guard<std::mutex> g(lock_);
  if (!connectPeer()) return false;
  std::string out = line + "\n";
  // MSG_NOSIGNAL makes a vanished peer a failed send instead of a SIGPIPE that would end the
  // process.
  if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()) || !readLine(answer)) {
    // Closing here keeps a late answer from being taken for the answer to the next request.
    drop();
    return false;
  }
  return true;
}

bool lineClientSocketExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
