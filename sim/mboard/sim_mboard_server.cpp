/*
 * Runs one simulated board behind Unix sockets, with its pins in memory shared with the program
 * that connects. start() must succeed before serveOnce() or board() is used, because it creates
 * the board inside that mapping. serveOnce() is one poll round: an SPI message goes through
 * simServeWireMessage and its answer straight back, while control text gathers in a client's
 * pending, runs line by line and leaves through its outbox. One SPI client is served at a time,
 * control clients side by side.
 */
#include "sim/mboard/sim_mboard_server.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/wiringpi/include/qx_wpi_wire.h"
#include "sim/mboard/sim_control.h"
#include "sim/mboard/sim_wire.h"

namespace qxsim {
namespace {

int listenOn(const std::string& path, int type) {
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero: with Linux's 108-byte sun_path the longest one
  // taken is 107 characters.
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return -1;
  }
  // A socket file left by an earlier run would make bind fail, so the path is removed before
  // binding.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Answers a control client may leave unread before it is dropped.
constexpr size_t kControlOutboxCap = 256 * 1024;
// Longest control line taken (an item of 65,535 bytes in hex fits).
constexpr size_t kControlLineCap = 1024 * 1024;

}  // namespace

SimMboardServer::~SimMboardServer() {
  for (Ctl& c : ctl_) ::close(c.fd);
  for (int fd : {spiClient_, spiListen_, ctlListen_, bankFd_})
    if (fd >= 0) ::close(fd);
  if (!spiPath_.empty()) ::unlink(spiPath_.c_str());
  if (!ctlPath_.empty()) ::unlink(ctlPath_.c_str());
  // The board points into the mapping, so it has to go before munmap.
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
  // Placement new builds the PinBank in the shared pages; the board gets a non-null bank and so
  // does not allocate its own.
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
  // poll skips negative descriptors, so an absent SPI client or control socket still takes its
  // slot. The first three slots are fixed, and slot i from 3 on belongs to ctl_[i - 3].
  fds.push_back({spiListen_, POLLIN, 0});
  fds.push_back({spiClient_, POLLIN, 0});
  fds.push_back({ctlListen_, POLLIN, 0});
  for (const Ctl& c : ctl_)
    fds.push_back({c.fd, static_cast<short>(POLLIN | (c.outbox.empty() ? 0 : POLLOUT)), 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) acceptSpi();
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) serveSpi();
  // Clients from the last index down, so that dropping one keeps the others' indices.
  for (size_t i = fds.size(); i-- > 3;) {
    short ev = fds[i].revents;
    if ((ev & POLLOUT) && !flushControl(i - 3)) continue;
    if (ev & (POLLIN | POLLHUP | POLLERR)) readControl(i - 3);
  }
  // New control clients join only after the loop above, which needs ctl_ to match the slots that
  // were polled.
  if (fds[2].revents & POLLIN) acceptControl();
}

void SimMboardServer::acceptControl() {
  int fd = ::accept4(ctlListen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) ctl_.push_back({fd, "", ""});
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
  // The kernel gives the receiver its own descriptor for the same memory; bankFd_ stays open here
  // for the next program that connects.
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
  size_t answer = simServeWireMessage(*board_, buf_.data(), static_cast<size_t>(n));
  // Never blocks: a program that does not take its answer has its transfer time out.
  if (answer) (void)!::send(spiClient_, buf_.data(), answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SimMboardServer::dropControl(size_t i, const char* why) {
  if (why) board_->note(std::string("control client dropped: ") + why);
  ::close(ctl_[i].fd);
  ctl_.erase(ctl_.begin() + static_cast<long>(i));
}

bool SimMboardServer::flushControl(size_t i) {
  Ctl& c = ctl_[i];
  while (!c.outbox.empty()) {
    ssize_t n = ::send(c.fd, c.outbox.data(), c.outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // The rest stays in the outbox, and serveOnce asks for POLLOUT until it is gone. True means
    // only that the client still exists.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      dropControl(i, nullptr);
      return false;
    }
    c.outbox.erase(0, static_cast<size_t>(n));
  }
  return true;
}

bool SimMboardServer::readControl(size_t i) {
  char tmp[4096];
  ssize_t n = ::recv(ctl_[i].fd, tmp, sizeof tmp, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    dropControl(i, nullptr);
    return false;
  }
  Ctl& c = ctl_[i];
  c.pending.append(tmp, static_cast<size_t>(n));
  size_t eol;
  while ((eol = c.pending.find('\n')) != std::string::npos) {
    // Checked before a command runs, so the outbox can pass the cap by one answer: at 262,144
    // bytes another line still runs, at 262,145 the client is dropped.
    if (c.outbox.size() > kControlOutboxCap) {
      dropControl(i, "it does not read its answers");
      return false;
    }
    std::string line = c.pending.substr(0, eol);
    c.pending.erase(0, eol + 1);
    c.outbox += controlHandler_ ? controlHandler_(line, &quit_) : simControlExecute(*board_, line, &quit_);
  }
  // Whole lines are gone from pending by now, so this measures only the unfinished one.
  if (c.pending.size() > kControlLineCap) {
    dropControl(i, "control line too long");
    return false;
  }
  return flushControl(i);
}

}  // namespace qxsim
