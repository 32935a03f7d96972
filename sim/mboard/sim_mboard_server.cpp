#include "sim/mboard/sim_mboard_server.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "sim/mboard/sim_control.h"

namespace qxsim {
namespace {

int listenOn(const std::string& path, int type) {
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return -1;
  }
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SimMboardServer::~SimMboardServer() {
  for (Ctl& c : ctl_) ::close(c.fd);
  for (int fd : {spiClient_, spiListen_, ctlListen_, bankFd_})
    if (fd >= 0) ::close(fd);
  if (!spiPath_.empty()) ::unlink(spiPath_.c_str());
  if (!ctlPath_.empty()) ::unlink(ctlPath_.c_str());
  board_.reset();
  if (bankMem_) ::munmap(bankMem_, sizeof(qxwpi::PinBank));
}

bool SimMboardServer::start(const std::string& spiSocket, const std::string& controlSocket) {
  bankFd_ = memfd_create("qx_mbsim_pins", MFD_CLOEXEC);
  if (bankFd_ < 0 || ftruncate(bankFd_, sizeof(qxwpi::PinBank)) != 0) return false;
  bankMem_ = ::mmap(nullptr, sizeof(qxwpi::PinBank), PROT_READ | PROT_WRITE, MAP_SHARED, bankFd_, 0);
  if (bankMem_ == MAP_FAILED) {
    bankMem_ = nullptr;
    return false;
  }
  board_.reset(new SimMotherboard(new (bankMem_) qxwpi::PinBank));
  spiListen_ = listenOn(spiSocket, SOCK_SEQPACKET);
  if (spiListen_ < 0) return false;
  spiPath_ = spiSocket;
  if (!controlSocket.empty()) {
    ctlListen_ = listenOn(controlSocket, SOCK_STREAM);
    if (ctlListen_ < 0) return false;
    ctlPath_ = controlSocket;
  }
  buf_.resize(qxwpi::kWireMaxData + 300);
  return true;
}

void SimMboardServer::serveOnce(int timeoutMs) {
  std::vector<pollfd> fds;
  fds.push_back({spiListen_, POLLIN, 0});
  fds.push_back({spiClient_, POLLIN, 0});
  fds.push_back({ctlListen_, POLLIN, 0});
  for (const Ctl& c : ctl_) fds.push_back({c.fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) acceptSpi();
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) serveSpi();
  if (fds[2].revents & POLLIN) {
    int fd = ::accept4(ctlListen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ctl_.push_back({fd, ""});
  }
  for (size_t i = fds.size(); i-- > 3;)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serveControl(i - 3);
}

void SimMboardServer::acceptSpi() {
  int fd = ::accept4(spiListen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (spiClient_ >= 0) ::close(spiClient_);  // a restarted program replaces the old link
  spiClient_ = fd;
  uint8_t hello[5] = {qxwpi::kHello};
  uint32_t size = sizeof(qxwpi::PinBank);
  for (int i = 0; i < 4; i++) hello[1 + i] = static_cast<uint8_t>(size >> (8 * i));
  iovec iov{hello, sizeof hello};
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = ctrl;
  mh.msg_controllen = sizeof ctrl;
  cmsghdr* c = CMSG_FIRSTHDR(&mh);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &bankFd_, sizeof(int));
  (void)!::sendmsg(fd, &mh, MSG_NOSIGNAL);
}

void SimMboardServer::serveSpi() {
  ssize_t n = ::recv(spiClient_, buf_.data(), buf_.size(), 0);
  if (n <= 0) {
    ::close(spiClient_);
    spiClient_ = -1;
    return;
  }
  uint8_t* m = buf_.data();
  // Pin events carry the pin's state at the time of the change: by now the program
  // may have changed it again.
  auto events = [&](const uint8_t* e, int count) {
    for (int i = 0; i < count; i++) board_->pinEvent(e[3 * i], e[3 * i + 1], e[3 * i + 2]);
  };
  if (m[0] == qxwpi::kPinEvent && n >= 2 && n >= 2 + 3 * m[1]) {
    events(m + 2, m[1]);
  } else if (m[0] == qxwpi::kSpiXfer && n >= 3 && n >= 3 + 3 * m[2]) {
    events(m + 3, m[2]);
    size_t head = 3 + 3 * static_cast<size_t>(m[2]);
    int len = static_cast<int>(n - static_cast<ssize_t>(head));
    int r = board_->spiTransfer(m[1], m + head, len);
    // The answer overwrites the header in place: [type][ok][data].
    m[1] = r >= 0 ? 1 : 0;
    std::memmove(m + 2, m + head, static_cast<size_t>(len));
    (void)!::send(spiClient_, m, static_cast<size_t>(len) + 2, MSG_NOSIGNAL);
  }
}

void SimMboardServer::serveControl(size_t i) {
  char tmp[4096];
  ssize_t n = ::recv(ctl_[i].fd, tmp, sizeof tmp, 0);
  if (n <= 0) {
    ::close(ctl_[i].fd);
    ctl_.erase(ctl_.begin() + static_cast<long>(i));
    return;
  }
  ctl_[i].pending.append(tmp, static_cast<size_t>(n));
  size_t eol;
  while ((eol = ctl_[i].pending.find('\n')) != std::string::npos) {
    std::string line = ctl_[i].pending.substr(0, eol);
    ctl_[i].pending.erase(0, eol + 1);
    std::string out = simControlExecute(*board_, line, &quit_);
    (void)!::send(ctl_[i].fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
}

}  // namespace qxsim
