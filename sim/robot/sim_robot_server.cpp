/*
 * Runs one poll loop that puts the simulated boards behind Unix sockets. start() brings up the
 * boards and then three listening sockets: one for control commands, one for USB calls and one for
 * camera calls. Each serveOnce() polls them together with the board descriptors, lets the boards
 * work, then reads the ready clients. Bytes gather in a client's pending text until a newline
 * completes a line, and each line gets its answer on the same socket. start() must succeed before
 * serveOnce() is called.
 */
#include "sim/robot/sim_robot_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/realsense/qx_realsense_wire.h"

namespace qxsim {

// A path is stored only after its listenOn() succeeded, so only socket files this server bound are
// removed here.
SimRobotServer::~SimRobotServer() {
  for (Client& c : clients_) ::close(c.fd);
  if (listen_ >= 0) ::close(listen_);
  if (!path_.empty()) ::unlink(path_.c_str());
  for (LineService& s : services_) {
    for (Client& c : s.clients) ::close(c.fd);
    if (s.listen >= 0) ::close(s.listen);
    if (!s.path.empty()) ::unlink(s.path.c_str());
  }
}

// Stores the descriptor in fd even when bind or listen then fails, so the owner's destructor still
// closes it.
bool SimRobotServer::listenOn(const std::string& path, int& fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A name that fills sun_path exactly is refused too, since the terminating zero needs the last
  // byte.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  // bind() fails on a name that already exists, so a socket file left from an earlier run has to
  // be gone by now.
  return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
}

bool SimRobotServer::start(const std::string& root, const std::string& controlSocket) {
  if (!boards_.start(root)) return false;
  if (!listenOn(controlSocket, listen_)) return false;
  path_ = controlSocket;
  // The index ties things together: services_[0] answers USB calls on names[0], services_[1]
  // camera calls on names[1]. The lambdas keep this, which holds because the server cannot be
  // copied.
  services_[0].answer = [this](const std::string& line) { return usbServer_.execute(line); };
  services_[1].answer = [this](const std::string& line) { return qxrs::cameraWireExecute(boards_.camera(), line); };
  const char* const names[2] = {"/usb.sock", "/camera.sock"};
  for (int i = 0; i < 2; i++) {
    if (!listenOn(root + names[i], services_[i].listen)) return false;
    services_[i].path = root + names[i];
  }
  return true;
}

void SimRobotServer::serveOnce(int timeoutMs) {
  // Slot 0 is the control listener and slot i + 1 is clients_[i]; serveClient(i - 1) below relies
  // on that shift.
  std::vector<pollfd> fds{{listen_, POLLIN, 0}};
  for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
  size_t controlFds = fds.size();
  size_t serviceAt[2];
  for (int k = 0; k < 2; k++) {
    // Each service takes one slot for its listener, followed by its clients in order. With 2
    // control clients, controlFds is 3, so the USB listener sits in slot 3 and its first client in
    // slot 4.
    serviceAt[k] = fds.size();
    fds.push_back({services_[k].listen, POLLIN, 0});
    for (const Client& c : services_[k].clients) fds.push_back({c.fd, POLLIN, 0});
  }
  // Requests on a motors-board line wake the server at once: each is a library call.
  for (int fd : boards_.motorsFds()) fds.push_back({fd, POLLIN, 0});
  // So do beacon-line bytes (a register read is answered within its 5 ms) and relayed
  // frames; a beacon's next stream frame ends the wait.
  for (int fd : boards_.beaconFds()) fds.push_back({fd, POLLIN, 0});
  int ready = ::poll(fds.data(), fds.size(), boards_.msUntilDue(timeoutMs));
  // Runs before the early return, because a timeout may just mean that a beacon frame is due.
  boards_.drainAll();
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) accept();
  for (int k = 0; k < 2; k++) {
    LineService& svc = services_[k];
    size_t first = serviceAt[k] + 1;
    // Goes backwards because serveLines() may erase client i, which shifts only the clients
    // already handled. New connections are accepted after this loop: they have no slot in fds, and
    // a larger clients.size() would read slots that belong to others.
    for (size_t i = first + svc.clients.size(); i-- > first;)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveLines(svc, i - first);
    if (fds[serviceAt[k]].revents & POLLIN) {
      int fd = ::accept4(svc.listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) svc.clients.push_back({fd, ""});
    }
  }
  // Bounded by controlFds from before accept(), so a client that just joined waits for the next
  // round.
  for (size_t i = controlFds; i-- > 1;)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveClient(i - 1);
}

// Each line from the robot is one call; the answer goes back at once. A robot that
// sends lines longer than any call is dropped.
void SimRobotServer::serveLines(LineService& s, size_t i) {
  Client& c = s.clients[i];
  char buf[4096];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  // pending holds only an unfinished line here: 16384 leftover bytes still pass, 16385 end the
  // connection at the next read.
  if (n <= 0 || c.pending.size() > 16384) {
    ::close(c.fd);
    s.clients.erase(s.clients.begin() + static_cast<long>(i));
    return;
  }
  c.pending.append(buf, static_cast<size_t>(n));
  for (size_t eol; (eol = c.pending.find('\n')) != std::string::npos;) {
    std::string line = c.pending.substr(0, eol);
    c.pending.erase(0, eol + 1);
    std::string answer = s.answer(line) + "\n";
    (void)!::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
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
  // One read may carry several commands or part of one; the unfinished rest stays pending for the
  // next read.
  for (size_t eol; (eol = clients_[i].pending.find('\n')) != std::string::npos;) {
    std::string line = clients_[i].pending.substr(0, eol);
    clients_[i].pending.erase(0, eol + 1);
    std::string answer = boards_.execute(line, &quit_);
    // A client that does not read its answers loses them rather than stalling the lines.
    (void)!::send(clients_[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace qxsim
