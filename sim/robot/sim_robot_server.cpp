#include "sim/robot/sim_robot_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qxsim {

SimRobotServer::~SimRobotServer() {
  for (Client& c : clients_) ::close(c.fd);
  for (Client& c : usbClients_) ::close(c.fd);
  if (listen_ >= 0) ::close(listen_);
  if (usbListen_ >= 0) ::close(usbListen_);
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!usbPath_.empty()) ::unlink(usbPath_.c_str());
}

bool SimRobotServer::listenOn(const std::string& path, int& fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
}

bool SimRobotServer::start(const std::string& root, const std::string& controlSocket) {
  if (!boards_.start(root)) return false;
  if (!listenOn(controlSocket, listen_)) return false;
  path_ = controlSocket;
  if (!listenOn(root + "/usb.sock", usbListen_)) return false;
  usbPath_ = root + "/usb.sock";
  return true;
}

void SimRobotServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds{{listen_, POLLIN, 0}};
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
  size_t controlFds = fds.size();
  fds.push_back({usbListen_, POLLIN, 0});
  for (const Client& c : usbClients_) fds.push_back({c.fd, POLLIN, 0});
  size_t usbEnd = fds.size();
  // Requests on a motors-board line wake the server at once: each is a library call.
  for (int fd : boards_.motorsFds()) fds.push_back({fd, POLLIN, 0});
  int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  boards_.drainAll();
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) accept();
  for (size_t i = usbEnd; i-- > controlFds + 1;)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveUsb(i - controlFds - 1);
  if (fds[controlFds].revents & POLLIN) {
    int fd = ::accept4(usbListen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) usbClients_.push_back({fd, ""});
  }
  for (size_t i = controlFds; i-- > 1;)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveClient(i - 1);
}

// Each line from the robot is one USB call; the answer goes back at once. A robot that
// sends lines longer than any call is dropped.
void SimRobotServer::serveUsb(size_t i) {
  char buf[4096];
  ssize_t n = ::recv(usbClients_[i].fd, buf, sizeof buf, 0);
  if (n <= 0 || usbClients_[i].pending.size() > 16384) {
    ::close(usbClients_[i].fd);
    usbClients_.erase(usbClients_.begin() + static_cast<long>(i));
    return;
  }
  usbClients_[i].pending.append(buf, static_cast<size_t>(n));
  for (size_t eol; (eol = usbClients_[i].pending.find('\n')) != std::string::npos;) {
    std::string line = usbClients_[i].pending.substr(0, eol);
    usbClients_[i].pending.erase(0, eol + 1);
    std::string answer = usbServer_.execute(line) + "\n";
    (void)!::send(usbClients_[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
}

void SimRobotServer::accept() {
  int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) clients_.push_back({fd, ""});
}

void SimRobotServer::serveClient(size_t i) {
  char buf[4096];
  ssize_t n = ::recv(clients_[i].fd, buf, sizeof buf, 0);
  if (n <= 0) {
    ::close(clients_[i].fd);
    clients_.erase(clients_.begin() + static_cast<long>(i));
    return;
  }
  clients_[i].pending.append(buf, static_cast<size_t>(n));
  for (size_t eol; (eol = clients_[i].pending.find('\n')) != std::string::npos;) {
    std::string line = clients_[i].pending.substr(0, eol);
    clients_[i].pending.erase(0, eol + 1);
    std::string answer = boards_.execute(line, &quit_);
    // A client that does not read its answers loses them rather than stalling the lines.
    (void)!::send(clients_[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace qxsim
