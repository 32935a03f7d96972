#include "sim/wpa/sim_wpa_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxsim {
namespace {

constexpr size_t kRequestMax = 4096;
constexpr size_t kControlLineMax = 4096;

bool unixAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

int bound(const std::string& path, int type) {
  sockaddr_un addr;
  if (!unixAddress(path, addr)) return -1;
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

// Creates every missing folder above path (as the daemon makes its ctrl_interface dir).
void makeParents(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0755);
  }
}

}  // namespace

SimWpaServer::~SimWpaServer() {
  for (Client& c : clients_) ::close(c.fd);
  for (int fd : {ctrlFd_, ctlListen_})
    if (fd >= 0) ::close(fd);
  if (!ctrlPath_.empty()) ::unlink(ctrlPath_.c_str());
  if (!ctlPath_.empty()) ::unlink(ctlPath_.c_str());
}

bool SimWpaServer::start(const std::string& ctrlSocket, const std::string& controlSocket) {
  makeParents(ctrlSocket);
  ctrlFd_ = bound(ctrlSocket, SOCK_DGRAM);
  if (ctrlFd_ < 0) return false;
  ctrlPath_ = ctrlSocket;
  if (controlSocket.empty()) return true;
  ctlListen_ = bound(controlSocket, SOCK_STREAM);
  if (ctlListen_ < 0) return false;
  ctlPath_ = controlSocket;
  return true;
}

void SimWpaServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds = {{ctrlFd_, POLLIN, 0}, {ctlListen_, POLLIN, 0}};
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) serveRequest();
  if (fds[1].revents & POLLIN) {
    int fd = ::accept4(ctlListen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) clients_.push_back({fd, ""});
  }
  for (size_t i = fds.size(); i-- > 2;) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveControlClient(i - 2);
  }
}

void SimWpaServer::serveRequest() {
  char buf[kRequestMax];
  sockaddr_un from{};
  socklen_t fromLen = sizeof from;
  ssize_t n = ::recvfrom(ctrlFd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return;
  const std::string reply = peer_.handle(std::string(buf, static_cast<size_t>(n)));
  // A client that left gets nothing; the daemon behaves the same.
  (void)!::sendto(ctrlFd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&from), fromLen);
}

void SimWpaServer::serveControlClient(size_t i) {
  char buf[1024];
  ssize_t n = ::recv(clients_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  Client& c = clients_[i];
  if (n > 0) c.pending.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = c.pending.find('\n')) != std::string::npos) {
    bool quit = false;
    const std::string answer = peer_.control(c.pending.substr(0, eol), &quit);
    c.pending.erase(0, eol + 1);
    (void)!::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (quit) quit_ = true;
  }
  if (n <= 0 || c.pending.size() > kControlLineMax) {
    ::close(c.fd);
    clients_.erase(clients_.begin() + static_cast<long>(i));
  }
}

}  // namespace qxsim
