#include "sim/robot/sim_robot_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qxsim {

SimRobotServer::~SimRobotServer() {
  for (Client& c : clients_) ::close(c.fd);
  if (listen_ >= 0) ::close(listen_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool SimRobotServer::start(const std::string& root, const std::string& controlSocket) {
  if (!boards_.start(root)) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (controlSocket.size() >= sizeof addr.sun_path) return false;
  std::strncpy(addr.sun_path, controlSocket.c_str(), sizeof addr.sun_path - 1);
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  ::unlink(controlSocket.c_str());
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
    return false;
  path_ = controlSocket;
  return true;
}

void SimRobotServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds{{listen_, POLLIN, 0}};
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
  size_t controlFds = fds.size();
  // Requests on a motors-board line wake the server at once: each is a library call.
  for (int fd : boards_.motorsFds()) fds.push_back({fd, POLLIN, 0});
  // So do beacon-line bytes (a register read is answered within its 5 ms) and relayed
  // frames; a beacon's next stream frame ends the wait.
  for (int fd : boards_.beaconFds()) fds.push_back({fd, POLLIN, 0});
  int ready = ::poll(fds.data(), fds.size(), boards_.msUntilDue(timeoutMs));
  boards_.drainAll();
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) accept();
  for (size_t i = controlFds; i-- > 1;)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveClient(i - 1);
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
