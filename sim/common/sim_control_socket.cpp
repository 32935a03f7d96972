/*
 * Serves line commands over a Unix stream socket from the owner's poll loop, with no thread of its
 * own. The owner calls addTo(), polls, then passes the same array to serve(), which matches
 * entries to clients by position. Received bytes gather in each client's pending text until a
 * newline completes a command for the handler.
 */
#include "sim/common/sim_control_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxsim {

namespace {

constexpr size_t kControlLineMax = 4096;

}  // namespace

int simBoundUnixSocket(const std::string& path, int type) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must leave room for the closing zero that the cleared struct supplies: with Linux's
  // 108-byte sun_path the longest path is 107 characters.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

SimControlSocket::~SimControlSocket() {
  for (Client& c : clients_) ::close(c.fd);
  if (listen_ >= 0) ::close(listen_);
  // path_ is set after a successful listen, so an object that never listened removes no file.
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool SimControlSocket::listen(const std::string& path) {
  listen_ = simBoundUnixSocket(path, SOCK_STREAM);
  if (listen_ < 0) return false;
  path_ = path;
  return true;
}

void SimControlSocket::addTo(std::vector<pollfd>& fds) const {
  fds.push_back({listen_, POLLIN, 0});
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
}

// Client i sits at first + 1 + i, so clients_ must not change between addTo() and this call. A new
// client is accepted last because it has no entry in fds yet.
bool SimControlSocket::serve(const std::vector<pollfd>& fds, size_t first, const Handler& handle) {
  bool quit = false;
  const size_t clients = clients_.size();
  // Clients first, from the last, so that dropping one keeps the others' places.
  for (size_t i = clients; i-- > 0;) {
    if (fds[first + 1 + i].revents & (POLLIN | POLLHUP | POLLERR)) serveClient(i, handle, &quit);
  }
  if (fds[first].revents & POLLIN) {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) clients_.push_back({fd, ""});
  }
  return quit;
}

void SimControlSocket::serveClient(size_t i, const Handler& handle, bool* quit) {
  char buf[1024];
  ssize_t n = ::recv(clients_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
  // Nothing to read yet is not a lost client, so the connection stays.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  Client& c = clients_[i];
  if (n > 0) c.pending.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = c.pending.find('\n')) != std::string::npos) {
    const std::string answer = handle(c.pending.substr(0, eol), quit);
    c.pending.erase(0, eol + 1);
    (void)!::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  // Complete lines are already gone from pending, so the limit applies to the unfinished rest:
  // 4096 bytes stay, 4097 drop the client.
  if (n <= 0 || c.pending.size() > kControlLineMax) {
    ::close(c.fd);
    clients_.erase(clients_.begin() + static_cast<long>(i));
  }
}

}  // namespace qxsim
