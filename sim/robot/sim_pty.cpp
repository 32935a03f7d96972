/*
 * Builds a raw pseudo-terminal, links a chosen path to its device and moves bytes through the
 * master end. Opening starts by closing the previous pair, and bytes already collected stay in
 * received().
 */
#include "sim/robot/sim_pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace qxsim {

SimPty::~SimPty() { close(); }

bool SimPty::open(const std::string& linkPath) {
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    close();
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    close();
    return false;
  }
  device_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
    close();
    return false;
  }
  // Raw mode stops the terminal from echoing, translating line ends or acting on control bytes,
  // which would corrupt binary frames.
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  int flags = fcntl(master_, F_GETFL);
  // Without this, the read loop in readNew() would block once the line is empty.
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  ::unlink(linkPath.c_str());
  if (::symlink(name, linkPath.c_str()) != 0) {
    close();
    return false;
  }
  // Set last, so close() removes only a link that this object made.
  link_ = linkPath;
  return true;
}

void SimPty::close() {
  if (!link_.empty()) ::unlink(link_.c_str());
  link_.clear();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

bool SimPty::write(const std::vector<uint8_t>& bytes) {
  if (master_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    // A full line also ends here, and part of the bytes may already be out.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SimPty::drain() {
  std::vector<uint8_t> bytes = readNew();
  received_.insert(received_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> SimPty::readNew() {
  std::vector<uint8_t> out;
  if (master_ < 0) return out;
  uint8_t buf[512];
  ssize_t n;
  while ((n = ::read(master_, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

}  // namespace qxsim
