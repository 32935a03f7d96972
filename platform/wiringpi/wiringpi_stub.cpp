// Our stand-in for the board's GPIO library: pins live in a shared pin bank, SPI
// transfers go to an attached peer (in-process or a simulator process).
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "qx_wpi_stub.h"
#include "qx_wpi_wire.h"
#include "wiringPi.h"
#include "wiringPiSPI.h"

namespace qxwpi {
namespace {

PinBank localBank;  // used when no peer is attached: nothing drives the inputs
bool localBankReady = false;
PinBank* bank = nullptr;
Peer* peer = nullptr;
bool setupFails = false;
std::function<void(unsigned int)> delayHook;

// A simulator process reached over a Unix socket.
class SocketPeer : public Peer {
 public:
  ~SocketPeer() override { close(); }

  bool open(const char* path) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail();
    timeval tv{kWireAnswerTimeoutMs / 1000, (kWireAnswerTimeoutMs % 1000) * 1000};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
      return fail();
    return receiveBank() ? true : fail();
  }

  void close() {
    if (mapped_) ::munmap(mapped_, mappedSize_);
    mapped_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  PinBank* pinBank() { return static_cast<PinBank*>(mapped_); }

  // Output level changes ride along with the next transfer (chip select toggles
  // around every transfer); mode and pull changes and delays flush them at once.
  void pinChanged(int pin) override {
    if (pending_.size() >= 3 * 80) flush();
    PinBank& b = *pinBank();
    pending_.push_back(static_cast<uint8_t>(pin));
    pending_.push_back(b.mode[pin].load());
    pending_.push_back(b.out[pin].load());
  }

  void flush() {
    if (pending_.empty() || fd_ < 0) return;
    std::vector<uint8_t> msg{kPinEvent, static_cast<uint8_t>(pending_.size() / 3)};
    msg.insert(msg.end(), pending_.begin(), pending_.end());
    pending_.clear();
    (void)!::send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL);
  }

  int spiTransfer(int channel, uint8_t* data, int len) override {
    if (len < 0 || len > kWireMaxData) return -1;
    size_t head = kWireXferHead + pending_.size();
    uint8_t seq = ++seq_;
    buf_.resize(head + static_cast<size_t>(len));
    buf_[0] = kSpiXfer;
    buf_[1] = static_cast<uint8_t>(channel);
    buf_[2] = seq;
    buf_[3] = static_cast<uint8_t>(pending_.size() / 3);
    std::copy(pending_.begin(), pending_.end(), buf_.begin() + kWireXferHead);
    pending_.clear();
    std::memcpy(buf_.data() + head, data, static_cast<size_t>(len));
    if (::send(fd_, buf_.data(), buf_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(buf_.size())) return -1;
    buf_.resize(static_cast<size_t>(len) + kWireAnswerHead);
    ssize_t got = receiveAnswer(seq);
    if (got != static_cast<ssize_t>(buf_.size()) || buf_[1] != 1) return -1;
    std::memcpy(data, buf_.data() + kWireAnswerHead, static_cast<size_t>(len));
    return len;
  }

  void spiSetup(int channel, int speed) {
    flush();
    uint8_t msg[6] = {kSpiSetup, static_cast<uint8_t>(channel)};
    uint32_t s = static_cast<uint32_t>(speed);
    for (int i = 0; i < 4; i++) msg[2 + i] = static_cast<uint8_t>(s >> (8 * i));
    (void)!::send(fd_, msg, sizeof msg, MSG_NOSIGNAL);
  }

 private:
  bool fail() {
    close();
    return false;
  }

  // The answer to transfer seq; answers to earlier transfers that timed out are skipped.
  // A time-out or a broken link gives -1.
  ssize_t receiveAnswer(uint8_t seq) {
    for (;;) {
      ssize_t got = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < static_cast<ssize_t>(kWireAnswerHead) || buf_[0] != kSpiXfer) return -1;
      if (buf_[2] == seq) return got;
    }
  }

  bool receiveBank() {
    uint8_t msg[8] = {};
    iovec iov{msg, sizeof msg};
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctrl;
    mh.msg_controllen = sizeof ctrl;
    if (::recvmsg(fd_, &mh, MSG_CMSG_CLOEXEC) < 5 || msg[0] != kHello) return false;
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    if (!c || c->cmsg_type != SCM_RIGHTS) return false;
    int shmFd;
    std::memcpy(&shmFd, CMSG_DATA(c), sizeof shmFd);
    uint32_t size = 0;
    for (int i = 0; i < 4; i++) size |= static_cast<uint32_t>(msg[1 + i]) << (8 * i);
    if (size < sizeof(PinBank)) {
      ::close(shmFd);
      return false;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shmFd, 0);
    ::close(shmFd);
    if (p == MAP_FAILED) return false;
    mapped_ = p;
    mappedSize_ = size;
    return pinBank()->magic.load() == kPinBankMagic;
  }

  int fd_ = -1;
  void* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  std::vector<uint8_t> buf_;
  std::vector<uint8_t> pending_;
  uint8_t seq_ = 0;
};

SocketPeer* socketPeer = nullptr;

void dropSocket() {
  if (peer == socketPeer) {
    peer = nullptr;
    bank = nullptr;
  }
  delete socketPeer;
  socketPeer = nullptr;
}

PinBank& activeBank() {
  if (bank) return *bank;
  if (!localBankReady) {
    pinBankReset(localBank);
    localBankReady = true;
  }
  return localBank;
}

void notify(int pin, bool urgent) {
  if (peer) peer->pinChanged(pin);
  if (urgent && socketPeer && peer == socketPeer) socketPeer->flush();
}

void flushSocket() {
  if (socketPeer && peer == socketPeer) socketPeer->flush();
}

bool validPin(int pin) { return pin >= 0 && pin < kPinCount; }

}  // namespace

void attachPeer(PinBank* b, Peer* p) {
  dropSocket();
  bank = b;
  peer = p;
}

void setSetupFails(bool fails) { setupFails = fails; }
void setDelayHook(std::function<void(unsigned int)> hook) { delayHook = std::move(hook); }
bool socketConnected() { return socketPeer != nullptr && peer == socketPeer; }

}  // namespace qxwpi

using namespace qxwpi;

extern "C" int wiringPiSetup(void) {
  const char* failEnv = std::getenv(kEnvSetupFail);
  if (setupFails || (failEnv && std::strcmp(failEnv, "1") == 0)) return -1;
  if (peer && !socketPeer) return 0;  // an in-process peer is attached
  dropSocket();
  const char* path = std::getenv(kEnvSocket);
  if (path && *path) {
    auto* s = new SocketPeer();
    if (!s->open(path)) {
      delete s;
      return -1;
    }
    socketPeer = s;
    peer = s;
    bank = s->pinBank();
  }
  return 0;
}

extern "C" void pinMode(int pin, int mode) {
  if (!validPin(pin)) return;
  activeBank().mode[pin].store(mode == OUTPUT ? 1 : 0);
  notify(pin, true);
}

extern "C" void pullUpDnControl(int pin, int pud) {
  if (!validPin(pin)) return;
  activeBank().pull[pin].store(static_cast<uint8_t>(pud == PUD_UP || pud == PUD_DOWN ? pud : PUD_OFF));
  notify(pin, true);
}

extern "C" int digitalRead(int pin) { return pinBankRead(activeBank(), pin); }

extern "C" void digitalWrite(int pin, int value) {
  if (!validPin(pin)) return;
  PinBank& b = activeBank();
  uint8_t v = value ? 1 : 0;
  if (b.out[pin].load() == v) return;  // an unchanged level is no event
  b.out[pin].store(v);
  if (b.mode[pin].load() == 1) notify(pin, false);
}

extern "C" void delay(unsigned int howLong) {
  flushSocket();
  if (delayHook) {
    delayHook(howLong);
    return;
  }
  timespec ts{static_cast<time_t>(howLong / 1000), static_cast<long>(howLong % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

extern "C" int wiringPiSPISetup(int channel, int speed) {
  if (channel < 0 || channel > 1) return -1;
  if (socketPeer && peer == socketPeer) socketPeer->spiSetup(channel, speed);
  return 100 + channel;  // a descriptor-like handle; the program only keeps it
}

extern "C" int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
  if (!data || len < 0) return -1;
  if (!peer) return len;  // nothing wired: the bytes come back as sent
  return peer->spiTransfer(channel, data, len);
}
