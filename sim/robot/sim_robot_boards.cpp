/*
 * Keeps the robot's simulated serial devices under a root directory and runs the text commands
 * that control them. A port's by-id name decides what answers on it: a motors board, a beacon, or
 * nothing, in which case its bytes are only collected. drainAll() moves the traffic and has to be
 * called again and again; the descriptor lists and msUntilDue() tell the caller what to wait on
 * and for how long. Commands go through execute(), which passes the rest of the line to the
 * handler for its first word and returns the text to send back.
 */
#include "sim/robot/sim_robot_boards.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/stream/stream_decoder.h"

namespace qxsim {

namespace {

std::string ok() { return "ok\n"; }
std::string error(const std::string& why) { return "error " + why + "\n"; }

// Spaces are dropped before pairing, so "ff 4 7" gives FF 47. An odd digit count fails, and on
// failure out may hold the bytes read so far.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string pair = digits.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool parseIndex(const std::string& text, int& i) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol turns it into 0 with end at the terminator, which would
  // pick port 0.
  if (text.empty() || *end != '\0' || v < 0 || v >= SimRobotBoards::ACM_PORTS) return false;
  i = static_cast<int>(v);
  return true;
}

// A by-id name is one path component.
bool validLinkName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

SimRobotBoards::~SimRobotBoards() {
  for (int i = 0; i < ACM_PORTS; i++) removePort(i);
}

bool SimRobotBoards::start(const std::string& root) {
  root_ = root;
  for (const char* dir : {"/dev", "/dev/serial", "/dev/serial/by-id"}) {
    std::string path = root_ + dir;
    // A directory left from an earlier run is fine, so the same root can be used again.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return buttonsPty_.open(root_ + "/dev/ttyS0");
}

bool SimRobotBoards::addPort(int i, const std::string& byIdName) {
  if (i < 0 || i >= ACM_PORTS || !validLinkName(byIdName)) return false;
  // A beacon whose line comes back after a hang-up keeps its settings.
  std::unique_ptr<SimBeacon> beacon = std::move(beacons_[static_cast<size_t>(i)]);
  // Also closes the beacon's relay, so a port that is added again needs a new relay command. The
  // beacon was moved out above because this call would destroy it.
  removePort(i);
  auto pty = std::make_unique<SimPty>();
  std::string dev = "ttyACM" + std::to_string(i);
  if (!pty->open(root_ + "/dev/" + dev)) return false;
  std::string link = root_ + "/dev/serial/by-id/" + byIdName;
  ::unlink(link.c_str());
  // The target is relative to by-id, so ../../ttyACM0 leads to dev/ttyACM0 under whatever root is
  // in use.
  if (::symlink(("../../" + dev).c_str(), link.c_str()) != 0) return false;
  acm_[static_cast<size_t>(i)] = std::move(pty);
  byId_[static_cast<size_t>(i)] = link;
  if (byIdName.find("LinkPort-W5N") != std::string::npos) motors_[static_cast<size_t>(i)] = std::make_unique<SimMotorsBoard>();
  // A kept beacon returns only if the new name is a beacon's too; otherwise it is destroyed when
  // this function ends.
  if (byIdName.find("Nimbet") != std::string::npos)
    beacons_[static_cast<size_t>(i)] = beacon ? std::move(beacon) : std::make_unique<SimBeacon>();
  return true;
}

bool SimRobotBoards::removePort(int i) {
  if (i < 0 || i >= ACM_PORTS || !acm_[static_cast<size_t>(i)]) return false;
  ::unlink(byId_[static_cast<size_t>(i)].c_str());
  // Destroying the terminal closes both ends and removes its ttyACM link.
  acm_[static_cast<size_t>(i)].reset();
  motors_[static_cast<size_t>(i)].reset();
  beacons_[static_cast<size_t>(i)].reset();
  closeRelay(static_cast<size_t>(i));
  byId_[static_cast<size_t>(i)].clear();
  return true;
}

// Seconds since the first call, from a clock that does not jump when the system time is set.
double SimRobotBoards::now() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

void SimRobotBoards::closeRelay(size_t i) {
  if (relay_[i] >= 0) ::close(relay_[i]);
  relay_[i] = -1;
  // A fresh splitter keeps half a frame from the old relay from being joined to the first bytes of
  // the next one.
  relaySplit_[i] = StreamSplitter();
}

// What the robot wrote goes to the beacon (kept in received() too); its answers, the
// frames relayed to it and its due stream frames go back.
void SimRobotBoards::serveBeacon(size_t i, double t) {
  SimBeacon& b = *beacons_[i];
  SimPty& pty = *acm_[i];
  // drain() appends, so the old size marks where the new bytes begin: with 10 held and 14 read,
  // the beacon gets bytes 10 to 23.
  const size_t had = pty.received().size();
  pty.drain();
  const std::vector<uint8_t>& got = pty.received();
  if (got.size() > had) pty.write(b.receive(got.data() + had, got.size() - had, t));
  uint8_t buf[512];
  ssize_t n;
  while (relay_[i] >= 0 && (n = ::recv(relay_[i], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    // Datagrams carry the modem's UART bytes; whole frames go on, torn ones and junk do not.
    relaySplit_[i].feed(buf, static_cast<size_t>(n));
    for (StreamItem item; relaySplit_[i].next(&item);)
      if (item.kind == StreamItemKind::Frame || item.kind == StreamItemKind::BadCrc) pty.write(b.relay(item.raw));
  }
  const std::vector<uint8_t> frames = b.due(t);
  if (!frames.empty()) pty.write(frames);
}

void SimRobotBoards::drainAll() {
  buttonsPty_.drain();
  const double t = now();
  for (size_t i = 0; i < acm_.size(); i++) {
    if (!acm_[i]) continue;
    if (beacons_[i]) {
      serveBeacon(i, t);
      continue;
    }
    if (!motors_[i]) {
      acm_[i]->drain();
      continue;
    }
    // Requests to a motors board are read without being kept, so they do not add to this port's
    // received() count; the board captures its calls itself.
    std::vector<uint8_t> request = acm_[i]->readNew();
    if (request.empty()) continue;
    std::vector<uint8_t> answer = motors_[i]->receive(request.data(), request.size());
    if (!answer.empty()) acm_[i]->write(answer);
  }
}

std::vector<int> SimRobotBoards::motorsFds() const {
  std::vector<int> fds;
  for (size_t i = 0; i < acm_.size(); i++)
    if (acm_[i] && motors_[i]) fds.push_back(acm_[i]->masterFd());
  return fds;
}

std::vector<int> SimRobotBoards::beaconFds() const {
  std::vector<int> fds;
  for (size_t i = 0; i < acm_.size(); i++) {
    // After a hangup the port still exists but its descriptor is -1, so it is left out.
    if (acm_[i] && beacons_[i] && acm_[i]->masterFd() >= 0) fds.push_back(acm_[i]->masterFd());
    if (relay_[i] >= 0) fds.push_back(relay_[i]);
  }
  return fds;
}

int SimRobotBoards::msUntilDue(int most) const {
  const double t = now();
  int soonest = most;
  for (size_t i = 0; i < acm_.size(); i++) {
    if (!acm_[i] || !beacons_[i]) continue;
    const double s = beacons_[i]->untilDue(t);
    // A negative time means that this beacon has nothing scheduled.
    if (s < 0) continue;
    // Rounded up so that the caller does not wake too early: 0.0123 s gives 13 ms, where 12 would
    // wake it before the frame is due.
    const double ms = std::ceil(s * 1000.0);
    if (ms < soonest) soonest = static_cast<int>(ms);
  }
  return soonest;
}

std::string SimRobotBoards::relayCommand(int i, const std::string& port) {
  // The old socket closes first, so the same port can be bound again. A bad port number therefore
  // also leaves the relay off.
  closeRelay(static_cast<size_t>(i));
  if (port == "off") return ok();
  char* end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || p < 1 || p > 65535) return error("bad udp port");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(p));
  // Bound to loopback, so only senders on this machine reach it.
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    if (fd >= 0) ::close(fd);
    return error("cannot bind udp port");
  }
  relay_[static_cast<size_t>(i)] = fd;
  return ok();
}

std::string SimRobotBoards::beaconCommand(const std::string& args) {
  std::istringstream in(args);
  std::string index, verb, rest;
  in >> index >> verb;
  std::getline(in, rest);
  int i = -1;
  if (!parseIndex(index, i)) return error("bad port index");
  SimBeacon* b = beacon(i);
  if (!b) return error("no beacon");
  // A beacon is stored only after its terminal and both are dropped together, so acm_[i] is set
  // here.
  SimPty& pty = *acm_[static_cast<size_t>(i)];
  if (verb == "hangup") {
    // Only the terminal closes. The port and its beacon stay, which lets a later "port add" carry
    // the beacon's settings over.
    pty.close();
    return ok();
  }
  if (verb == "relay") {
    std::istringstream r(rest);
    std::string port;
    r >> port;
    return relayCommand(i, port);
  }
  std::vector<uint8_t> out;
  // rest still begins with the space that followed the verb, so joining the two restores the
  // command as typed.
  std::string answer = b->execute(verb + rest, now(), &out);
  if (!out.empty() && !pty.write(out)) return error("write failed");
  return answer;
}

std::string SimRobotBoards::motorsCommand(const std::string& args) {
  std::istringstream in(args);
  std::string index, rest;
  in >> index;
  std::getline(in, rest);
  int i = -1;
  if (!parseIndex(index, i)) return error("bad port index");
  SimMotorsBoard* board = motors(i);
  return board ? board->execute(rest) : error("no motors board");
}

SimPty* SimRobotBoards::lineByName(const std::string& name) {
  if (name == "ttyS0") return &buttonsPty_;
  int i = -1;
  if (name.rfind("acm", 0) == 0 && parseIndex(name.substr(3), i)) return acm(i);
  return nullptr;
}

std::string SimRobotBoards::status() {
  // Serves what is waiting first, so the byte counts below include it.
  drainAll();
  std::ostringstream out;
  out << "ttyS0 " << buttonsPty_.device() << " " << buttonsPty_.received().size() << " frames "
      << buttons_.framesSent() << "\n";
  for (int i = 0; i < ACM_PORTS; i++)
    if (acm_[static_cast<size_t>(i)])
      out << "acm" << i << " " << acm_[static_cast<size_t>(i)]->device() << " "
          << acm_[static_cast<size_t>(i)]->received().size() << "\n";
  return out.str() + ok();
}

std::string SimRobotBoards::buttonsCommand(const std::string& args) {
  std::istringstream in(args);
  std::string first, second;
  in >> first >> second;
  if (first == "fault") {
    ButtonsFault f;
    if (!buttonsFaultFromName(second, f)) return error("unknown fault");
    buttons_.setFault(f);
    return ok();
  }
  char* end = nullptr;
  // Base 0 takes decimal or 0x hex, so 0x10 and 16 are the same mask. strtoull would accept a
  // minus sign and wrap the value, hence the test for it below.
  unsigned long long mask = std::strtoull(first.c_str(), &end, 0);
  if (first.empty() || *end != '\0' || first[0] == '-' || mask > 0xFFFFFFFFull) return error("bad mask");
  std::vector<uint8_t> bytes = buttons_.frame(static_cast<uint32_t>(mask));
  // When frame() returns no bytes, nothing is written or counted and the answer is still ok. A
  // frame counts as sent only after the whole write succeeded.
  if (!bytes.empty() && !buttonsPty_.write(bytes)) return error("write failed");
  if (!bytes.empty()) buttons_.noteSent();
  return ok();
}

std::string SimRobotBoards::portCommand(const std::string& args) {
  std::istringstream in(args);
  std::string verb, index, name;
  in >> verb >> index >> name;
  int i = -1;
  if (!parseIndex(index, i)) return error("bad port index");
  if (verb == "add") return addPort(i, name) ? ok() : error("cannot add port");
  if (verb == "remove") return removePort(i) ? ok() : error("no such port");
  return error("unknown port command");
}

std::string SimRobotBoards::execute(const std::string& line, bool* quit) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  // rest keeps its leading space; the handlers that read it through a stream skip it.
  std::getline(in, rest);
  if (cmd == "status") return status();
  if (cmd == "buttons") return buttonsCommand(rest);
  if (cmd == "port") return portCommand(rest);
  if (cmd == "motors") return motorsCommand(rest);
  if (cmd == "beacon") return beaconCommand(rest);
  if (cmd == "phone") return phone_.execute(rest);
  if (cmd == "camera") return camera_.execute(rest);
  if (cmd == "raw" || cmd == "received") {
    std::istringstream r(rest);
    std::string name, hex;
    r >> name;
    std::getline(r, hex);
    SimPty* pty = lineByName(name);
    if (!pty) return error("no such line");
    if (cmd == "received") {
      pty->drain();
      return lineHex(pty->received()) + "\n" + ok();
    }
    std::vector<uint8_t> bytes;
    if (!parseHex(hex, bytes)) return error("bad hex");
    return pty->write(bytes) ? ok() : error("write failed");
  }
  if (cmd == "quit") {
    // Only raises the flag; ending the loop is up to the caller, who may pass null.
    if (quit) *quit = true;
    return ok();
  }
  return error("unknown command");
}

}  // namespace qxsim
