/*
 * Plays the phone's side of the USB accessory handshake and of the packet exchange that follows
 * it, behind the platform's USB calls. Each plug-in or mode switch raises a generation number. A
 * handle stores the number it was opened with, and transfers on a handle with an older number
 * answer that the device is gone. The robot therefore has to open the phone again after the switch
 * request. The backend looks up the handle under its own lock and lets it go before it calls the
 * phone, which has a separate lock, so the two are not held together.
 */
#include "sim/robot/sim_phone.h"

#include <algorithm>
#include <sstream>

#include "platform/seams/qx_platform.h"
#include "utils/gen_utils.h"

namespace qxsim {

namespace {

// These are libusb's error numbers; a result of zero or more means success.
constexpr int USB_ERROR_IO = -1, USB_ERROR_INVALID = -2, USB_ERROR_NO_DEVICE = -4, USB_ERROR_TIMEOUT = -7, USB_ERROR_OVERFLOW = -8,
              USB_ERROR_PIPE = -9;
constexpr int REPLY_SIZE = 39;
const PhoneMode MODES[] = {PhoneMode::absent, PhoneMode::normal, PhoneMode::accessory};

// A packet is five header bytes, p[4] payload bytes and two CRC bytes, so p[4] = 32 needs n = 39.
// Running the CRC over its own two bytes as well leaves 0 when the packet is intact. The size test
// comes first, so p[4] is not read from a shorter buffer, and n stays at 262 or less, within the
// 16-bit cast.
bool goodPacket(const uint8_t* p, int n) {
  if (n < 7 || p[0] != 0xFF || p[1] != 0x47 || n != 7 + p[4]) return false;
  return calc_crc16(p, static_cast<uint16_t>(n)) == 0;
}

std::string hexOf(const std::vector<uint8_t>& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

// A whole unsigned number within max (decimal or 0x hex).
bool parseNumber(const std::string& t, unsigned long max, unsigned long& v) {
  // Ten characters are enough for 0xFFFFFFFF. The minus sign is refused here because strtoul would
  // accept it and wrap the value.
  if (t.empty() || t.size() > 10 || t[0] == '-') return false;
  char* end = nullptr;
  // Base 0 also reads a leading 0 as octal, so "010" gives 8.
  v = std::strtoul(t.c_str(), &end, 0);
  return end && *end == '\0' && v <= max;
}

}  // namespace

std::string SimPhone::execute(const std::string& args) {
  std::istringstream in(args);
  std::string verb, a, b, c;
  in >> verb >> a >> b >> c;
  unsigned long x = 0, y = 0, z = 65;
  if (verb == "mode") {
    const PhoneMode* m = a == "absent" ? &MODES[0] : a == "normal" ? &MODES[1] : a == "accessory" ? &MODES[2] : nullptr;
    if (!m) return "error bad mode\n";
    setMode(*m);
    return "ok\n";
  }
  if (verb == "reply") {
    if (!parseNumber(a, 255, x) || !parseNumber(b, 0xFFFF, y) || (!c.empty() && !parseNumber(c, 0xFFFF, z)))
      return "error bad reply\n";
    setReply(static_cast<uint8_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z));
    return "ok\n";
  }
  if (verb == "fault") {
    // Starts from the defaults, so a new fault replaces the one before it and "none" clears them
    // all.
    PhoneFaults f;
    if (a == "silent") f.silent = true;
    else if (a == "badcrc") f.badCrc = true;
    else if (a == "short") f.shortReply = true;
    else if (a == "unplug" && parseNumber(b, 1000000, x) && x > 0) f.unplugAfter = static_cast<int>(x);
    else if (a == "slow" && parseNumber(b, 10000, x)) f.controlDelayUs = static_cast<uint32_t>(x * 1000);
    else if (a != "none") return "error bad fault\n";
    setFaults(f);
    return "ok\n";
  }
  std::string out;
  if (verb == "packets") {
    for (const std::vector<uint8_t>& p : packets()) out += hexOf(p) + "\n";
  } else if (verb == "bad") {
    out = std::to_string(badPackets()) + "\n";
  } else if (verb == "strings") {
    // c_str() ends the line at the first NUL, which keeps a terminator sent by the robot out of
    // the answer.
    for (int i = 0; i < 6; i++) out += identification(i).c_str() + std::string("\n");
  } else if (verb == "clear") {
    clearCaptures();
  } else {
    return "error unknown phone command\n";
  }
  return out + "ok\n";
}

// The caller must hold lock_, which is not recursive. The generation rises even when the mode
// stays the same, so "mode accessory" given twice still kills the handles opened in between.
void SimPhone::replug(PhoneMode m) {
  mode_ = m;
  generation_++;
}

void SimPhone::setMode(PhoneMode m) {
  std::lock_guard<std::mutex> g(lock_);
  replug(m);
}

PhoneMode SimPhone::mode() const {
  std::lock_guard<std::mutex> g(lock_);
  return mode_;
}

void SimPhone::setReply(uint8_t flags, uint16_t buttons, uint16_t id) {
  std::lock_guard<std::mutex> g(lock_);
  flags_ = flags;
  buttons_ = buttons;
  replyId_ = id;
}

void SimPhone::setFaults(const PhoneFaults& f) {
  std::lock_guard<std::mutex> g(lock_);
  faults_ = f;
}

int SimPhone::open(uint16_t vendor, uint16_t product) {
  std::lock_guard<std::mutex> g(lock_);
  bool normal = mode_ == PhoneMode::normal && vendor == 0x19D2 && product == 0x1352;
  bool accessory = mode_ == PhoneMode::accessory && vendor == 0x18D1 && product == 0x2D01;
  if (!normal && !accessory) return 0;
  // Only successful opens are counted. The generation starts at 1, which leaves 0 free to mean
  // that no device was found.
  opens_++;
  return generation_;
}

bool SimPhone::handleAlive(int generation) const {
  std::lock_guard<std::mutex> g(lock_);
  return generation == generation_ && mode_ != PhoneMode::absent;
}

int SimPhone::control(int generation, const PhoneControl& c, uint8_t* in, uint16_t length) {
  // The delay is copied under the lock but slept without it, so other threads can still use the
  // phone meanwhile. The generation is checked after the sleep, so an unplug during the delay is
  // noticed.
  uint32_t delay;
  {
    std::lock_guard<std::mutex> g(lock_);
    delay = faults_.controlDelayUs;
  }
  if (delay) platform_sleep_us(delay);
  std::lock_guard<std::mutex> g(lock_);
  if (generation != generation_ || mode_ != PhoneMode::normal) return USB_ERROR_NO_DEVICE;
  // Recorded before it is judged, so requests answered with an error below show up in controls()
  // too.
  controls_.push_back(c);
  if (c.requestType == 0xC0 && c.request == 51) {
    if (!in || length < 2) return USB_ERROR_OVERFLOW;
    // The protocol version goes out low byte first: 2, 0 reads as version 2.
    in[0] = 2;
    in[1] = 0;
    return 2;
  }
  if (c.requestType == 0x40 && c.request == 52) {
    if (c.index > 5) return USB_ERROR_PIPE;
    strings_[c.index].assign(c.data.begin(), c.data.end());
    return static_cast<int>(c.data.size());
  }
  if (c.requestType == 0x40 && c.request == 53) {
    // The switch raises the generation, so the handle that carried this request gets no-device on
    // its next transfer.
    replug(PhoneMode::accessory);
    return 0;
  }
  return USB_ERROR_PIPE;
}

int SimPhone::bulkOut(int generation, const uint8_t* data, int length, int* transferred) {
  std::lock_guard<std::mutex> g(lock_);
  if (transferred) *transferred = 0;
  if (generation != generation_ || mode_ != PhoneMode::accessory) return USB_ERROR_NO_DEVICE;
  if (!data || length < 0) return USB_ERROR_INVALID;
  if (goodPacket(data, length))
    packets_.emplace_back(data, data + length);
  else
    badPackets_++;
  // A bad packet still counts as fully transferred: the bus delivered it, and only badPackets_
  // shows the difference.
  if (transferred) *transferred = length;
  // Bad packets count down as well. With unplugAfter = 1 this packet is kept and reported as sent,
  // then the phone goes absent and the next transfer fails. Setting -1 keeps the fault from firing
  // again after a replug.
  if (faults_.unplugAfter > 0 && --faults_.unplugAfter == 0) {
    faults_.unplugAfter = -1;
    replug(PhoneMode::absent);
  }
  return 0;
}

int SimPhone::bulkIn(int generation, uint8_t* data, int length, int* transferred) {
  std::lock_guard<std::mutex> g(lock_);
  if (transferred) *transferred = 0;
  if (generation != generation_ || mode_ != PhoneMode::accessory) return USB_ERROR_NO_DEVICE;
  // Reads that end in a timeout are counted too.
  reads_++;
  if (faults_.silent) return USB_ERROR_TIMEOUT;
  // Id and buttons go low byte first, so id 65 is sent as 0x41, 0x00. The bytes not listed are
  // zero.
  uint8_t reply[REPLY_SIZE] = {0xFF, 0x47, static_cast<uint8_t>(replyId_ & 0xFF), static_cast<uint8_t>(replyId_ >> 8),
                               32, flags_, static_cast<uint8_t>(buttons_ & 0xFF), static_cast<uint8_t>(buttons_ >> 8)};
  set_crc16(reply, REPLY_SIZE - 2);
  // Must follow set_crc16, which would otherwise repair the damage.
  if (faults_.badCrc) reply[REPLY_SIZE - 1] ^= 0xFF;
  // A short reply is the first 20 bytes of the full one: its length byte still says 32 and its CRC
  // is cut off. A caller's buffer below 39 bytes also shortens the reply.
  int n = std::min(faults_.shortReply ? 20 : REPLY_SIZE, length);
  if (!data || n < 0) return USB_ERROR_INVALID;
  std::copy(reply, reply + n, data);
  if (transferred) *transferred = n;
  return 0;
}

void SimPhone::reset(int generation) {
  std::lock_guard<std::mutex> g(lock_);
  if (generation == generation_) resets_++;
}

std::vector<std::vector<uint8_t>> SimPhone::packets() const {
  std::lock_guard<std::mutex> g(lock_);
  return packets_;
}

int SimPhone::badPackets() const {
  std::lock_guard<std::mutex> g(lock_);
  return badPackets_;
}

std::vector<PhoneControl> SimPhone::controls() const {
  std::lock_guard<std::mutex> g(lock_);
  return controls_;
}

std::string SimPhone::identification(int index) const {
  std::lock_guard<std::mutex> g(lock_);
  return index >= 0 && index < 6 ? strings_[index] : std::string();
}

int SimPhone::opens() const {
  std::lock_guard<std::mutex> g(lock_);
  return opens_;
}

int SimPhone::resets() const {
  std::lock_guard<std::mutex> g(lock_);
  return resets_;
}

int SimPhone::reads() const {
  std::lock_guard<std::mutex> g(lock_);
  return reads_;
}

// Leaves mode, reply, faults and the identification strings as they are.
void SimPhone::clearCaptures() {
  std::lock_guard<std::mutex> g(lock_);
  packets_.clear();
  badPackets_ = 0;
  controls_.clear();
  opens_ = resets_ = reads_ = 0;
}

// ---- the seam backend ----------------------------------------------------------------

SimPhoneUsb::~SimPhoneUsb() {
  // Frees the handles the robot never closed.
  for (int* h : handles_) delete h;
}

int SimPhoneUsb::openHandles() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(handles_.size());
}

// Searches for the pointer before reading through it, so a handle already closed gives -1 instead
// of a read of freed memory.
int SimPhoneUsb::generation(PlatformUsbHandle* h) const {
  std::lock_guard<std::mutex> g(lock_);
  int* p = reinterpret_cast<int*>(h);
  return std::find(handles_.begin(), handles_.end(), p) == handles_.end() ? -1 : *p;
}

int SimPhoneUsb::init() {
  std::lock_guard<std::mutex> g(lock_);
  // Failed inits are counted as well.
  inits_++;
  return failInit_ ? USB_ERROR_IO : 0;
}

void SimPhoneUsb::exit() {
  std::lock_guard<std::mutex> g(lock_);
  exits_++;
}

PlatformUsbHandle* SimPhoneUsb::openDevice(uint16_t vendor, uint16_t product) {
  int gen = phone_.open(vendor, product);
  if (!gen) return nullptr;
  std::lock_guard<std::mutex> g(lock_);
  handles_.push_back(new int(gen));
  return reinterpret_cast<PlatformUsbHandle*>(handles_.back());
}

int SimPhoneUsb::claimInterface(PlatformUsbHandle* h, int iface) {
  int gen = generation(h);
  if (gen < 0 || iface != 0) return USB_ERROR_INVALID;
  return phone_.handleAlive(gen) ? 0 : USB_ERROR_NO_DEVICE;
}

// Makes the same checks as a claim; no claim state is kept, so releasing without claiming
// succeeds.
int SimPhoneUsb::releaseInterface(PlatformUsbHandle* h, int iface) { return claimInterface(h, iface); }

int SimPhoneUsb::resetDevice(PlatformUsbHandle* h) {
  int gen = generation(h);
  if (gen < 0) return USB_ERROR_INVALID;
  phone_.reset(gen);
  // A stale handle that is still open also gets 0, but the phone does not count that reset.
  return 0;
}

void SimPhoneUsb::close(PlatformUsbHandle* h) {
  std::lock_guard<std::mutex> g(lock_);
  int* p = reinterpret_cast<int*>(h);
  auto it = std::find(handles_.begin(), handles_.end(), p);
  if (it == handles_.end()) return;
  delete *it;
  handles_.erase(it);
}

int SimPhoneUsb::controlTransfer(PlatformUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value,
                                 uint16_t index, uint8_t* data, uint16_t length, unsigned timeoutMs) {
  int gen = generation(h);
  if (gen < 0) return USB_ERROR_INVALID;
  PhoneControl c{requestType, request, value, index, {}, timeoutMs};
  // Bit 0x80 marks a transfer towards the host, whose buffer holds nothing from the robot yet, so
  // only outgoing data is captured.
  if (!(requestType & 0x80) && data) c.data.assign(data, data + length);
  return phone_.control(gen, c, data, length);
}

// The timeout is not waited for: a silent phone reports it at once.
int SimPhoneUsb::bulkTransfer(PlatformUsbHandle* h, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                              unsigned) {
  int gen = generation(h);
  if (gen < 0) return USB_ERROR_INVALID;
  if (endpoint == 0x01) return phone_.bulkOut(gen, data, length, transferred);
  if (endpoint == 0x81) return phone_.bulkIn(gen, data, length, transferred);
  return USB_ERROR_PIPE;
}

}  // namespace qxsim
