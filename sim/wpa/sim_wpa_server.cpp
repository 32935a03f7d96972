/*
 * Answers datagrams on a Unix socket with the replies of the simulated peer and, when asked, runs
 * text control lines on a second socket. The caller must start it once, then call serveOnce in a
 * loop until quitRequested.
 */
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

// Creates every missing folder above path (as the daemon makes its ctrl_interface dir).
void makeParents(const std::string& path) {
  // The search skips the leading slash: /a/b/s makes /a and /a/b. Failures, such as a folder that
  // exists, are ignored; binding shows real ones.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0755);
  }
}

}  // namespace

SimWpaServer::~SimWpaServer() {
  if (ctrlFd_ >= 0) ::close(ctrlFd_);
  if (!ctrlPath_.empty()) ::unlink(ctrlPath_.c_str());
}

bool SimWpaServer::start(const std::string& ctrlSocket, const std::string& controlSocket) {
  makeParents(ctrlSocket);
  ctrlFd_ = simBoundUnixSocket(ctrlSocket, SOCK_DGRAM);
  if (ctrlFd_ < 0) return false;
  // Set only after binding, so the destructor never unlinks a path this object failed to bind.
  ctrlPath_ = ctrlSocket;
  if (controlSocket.empty()) return true;
  controlOpen_ = control_.listen(controlSocket);
  return controlOpen_;
}

void SimWpaServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds = {{ctrlFd_, POLLIN, 0}};
  if (controlOpen_) control_.addTo(fds);
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) serveRequest();
  // Index 1 is where the control socket's entries begin, behind ctrlFd_.
  if (controlOpen_ && control_.serve(fds, 1, [this](const std::string& line, bool* quit) {
        return peer_.control(line, quit);
      }))
    quit_ = true;
}

void SimWpaServer::serveRequest() {
  char buf[kRequestMax];
  sockaddr_un from{};
  socklen_t fromLen = sizeof from;
  // Takes one datagram a pass and keeps the sender's address for the reply.
  ssize_t n = ::recvfrom(ctrlFd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return;
  const std::string reply = peer_.handle(std::string(buf, static_cast<size_t>(n)));
  // A client that left gets nothing; the daemon behaves the same.
  (void)!::sendto(ctrlFd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&from), fromLen);
}

}  // namespace qxsim
