/*
 * Plays the motors board: receive() cuts the incoming bytes into request frames, handle() captures
 * each one and applies its faults, and dispatch() changes the board's state and fills the answer.
 * The functions numbered on the wire and named in text commands come from one macro list. A single
 * mutex guards the state; handle(), refused(), dispatch(), robotCommand() and telemetryPage() run
 * with it held, while the public setters and getters take it themselves. execute() is the text
 * control side and works through those public methods, so it takes no lock of its own.
 */
#include "sim/robot/sim_motors_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/seams/qx_platform.h"
#include "robot/main/quovapi.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/robot/motors_wire.h"

namespace qxsim {

namespace {

// This table and the enum below expand the same list, so a function's wire number is its position
// there. Reordering the list changes both together, and with them the wire numbers.
const char* const NAMES[] = {
#define QX_NAME(name, kind) #name,
    QUOVAPI_FUNCTIONS(QX_NAME)
#undef QX_NAME
};
constexpr int NAMES_NUM = static_cast<int>(sizeof NAMES / sizeof NAMES[0]);

enum Function : uint8_t {
#define QX_INDEX(name, kind) fn_##name,
  QUOVAPI_FUNCTIONS(QX_INDEX)
#undef QX_INDEX
};

// Settings requests for pages other than these are refused.
constexpr uint8_t STORED_PAGES[] = {0, 50, 51, 99};
constexpr uint8_t CMD_RUN = 9, CMD_STOP = 0, CMD_STOP_PATH = 4;

std::string ok() { return "ok\n"; }
std::string error(const std::string& why) { return "error " + why + "\n"; }

// Monotonic time: capture times can be compared with each other but are not the time of day.
double nowSec() {
  timespec ts{};
  platform_clock_monotonic(&ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Captures and pages as one run of digits, as the control line's "received" gives them.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s = toHex(bytes);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" gives 8.
// Values too large for strtoll are clamped by it and then fail the narrower ranges used here. v is
// written even when the result is false.
bool parseNumber(const std::string& text, long long lo, long long hi, long long& v) {
  char* end = nullptr;
  v = std::strtoll(text.c_str(), &end, 0);
  return !text.empty() && *end == '\0' && v >= lo && v <= hi;
}

// Low byte first: 0x1234 is stored as 34 12. The vector must already be large enough, as nothing
// is checked or grown.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, because shifting it as an int could run
  // into the sign bit.
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool keptPage(uint8_t page) {
  for (uint8_t p : STORED_PAGES)
    if (p == page) return true;
  return false;
}

}  // namespace

int SimMotorsBoard::functionIndex(const std::string& name) {
  for (int i = 0; i < NAMES_NUM; i++)
    if (name == NAMES[i]) return i;
  return -1;
}

const char* SimMotorsBoard::functionName(uint8_t index) { return index < NAMES_NUM ? NAMES[index] : "unknown"; }

std::vector<uint8_t> SimMotorsBoard::receive(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  std::vector<Answer> answers;
  std::vector<uint8_t> functions;
  CallHook hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Bytes are added to what earlier calls left over, so a request split over several writes is
    // answered once its last part arrives.
    stream_.insert(stream_.end(), data, data + size);
    MotorsWireFrame request;
    while (motorsWireTake(stream_, MOTORS_WIRE_REQUEST, request)) {
      answers.push_back(handle(request.function, request.payload));
      functions.push_back(request.function);
    }
    // The hook is copied here and run after the lock is released, so it may call the board's
    // public methods without deadlock. It runs after the requests have taken effect but before
    // their answers are returned.
    hook = hook_;
  }
  if (hook)
    for (uint8_t f : functions) hook(f);
  for (const Answer& a : answers) {
    if (!a.send) continue;
    // The sleep is outside the lock, so other threads can use the board meanwhile. Delays add up:
    // two requests in one write with 50 ms each hold back the joint result for 100 ms.
    if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
    out.insert(out.end(), a.bytes.begin(), a.bytes.end());
  }
  return out;
}

// Each request is counted, with or without a fault set. failTimes refuses the next calls until it
// reaches 0; failCall refuses one call by its number, counted from 1 since the last setFault().
// With failCall 3, calls 1 and 2 pass, the third is refused and the fourth passes.
bool SimMotorsBoard::refused(uint8_t function) {
  int call = ++calls_[function];
  auto it = faults_.find(function);
  if (it == faults_.end()) return false;
  MotorsFault& f = it->second;
  if (f.failTimes > 0) {
    f.failTimes--;
    return true;
  }
  return f.failCall > 0 && call == f.failCall;
}

SimMotorsBoard::Answer SimMotorsBoard::handle(uint8_t function, const std::vector<uint8_t>& payload) {
  // Captured before any fault is applied, so refused and unanswered requests show up as well.
  captures_.push_back({nowSec(), function, payload});
  Answer a;
  auto it = faults_.find(function);
  if (it != faults_.end()) {
    // noAnswer only drops the reply: the request is still dispatched and changes the board's
    // state.
    a.send = !it->second.noAnswer;
    a.delayMs = it->second.delayMs;
  }
  std::vector<uint8_t> out;
  // The order matters: refused() must run first to count the call, and a refused request must not
  // reach dispatch(), which would change state. Numbers beyond the list fail too.
  bool done = !refused(function) && function < NAMES_NUM && dispatch(function, payload, out);
  // A failed call is answered with status 0 and an empty payload.
  a.bytes = motorsWireEncode({MOTORS_WIRE_ANSWER, function, static_cast<uint8_t>(done ? 1 : 0), done ? out : std::vector<uint8_t>{}});
  return a;
}

// in: the request payload (address first where the call has one); out: the answer.
bool SimMotorsBoard::dispatch(uint8_t function, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  switch (function) {
    case fn_qx_get_device_version_and_id:
      // Nine bytes: the version in 0 to 2, zeros in 3 and 4, the CPU id in 5 to 8, low byte first.
      out.assign(9, 0);
      std::memcpy(out.data(), version_, 3);
      put32(out, 5, cpuId_);
      return true;
    case fn_qx_set_robot_settings:
      // Byte 1 is the page, byte 2 the length, which must be 32, and the data fill bytes 3 to 34;
      // hence the minimum of 35.
      if (in.size() < 35 || !keptPage(in[1]) || in[2] != 32) return false;
      pages_[in[1]].assign(in.begin() + 3, in.begin() + 35);
      return true;
    case fn_qx_get_robot_settings: {
      if (in.size() < 2 || !keptPage(in[1])) return false;
      std::vector<uint8_t>& stored = pages_[in[1]];
      // A page never written is created here as 32 zeros, so reading it succeeds.
      stored.resize(32);
      // The board's own page head (page, 1, 0x31) before the stored data bytes 0 to 28.
      out = {in[1], 32, in[1], 1, 0x31};
      out.insert(out.end(), stored.begin(), stored.begin() + 29);
      return true;
    }
    case fn_qx_set_robot_program_item2:
      if (in.size() < 16) return false;
      // An item numbered 0 starts a new program. Later items are appended in the order they
      // arrive, whatever their number, so a repeated one is stored twice.
      if (in[1] == 0) items_.clear();
      items_.emplace_back(in.begin() + 1, in.end());
      totalItems_ = in[2];
      return true;
    case fn_qx_set_robot_command:
      if (in.size() < 8) return false;
      robotCommand(in[1]);
      return true;
    case fn_qx_set_robot_position:
      if (in.size() < 33) return false;
      if (in[17] == 1) {  // an ultrasound position becomes the board's own position
        // The value is read as signed before dividing, so negative coordinates survive: -1230
        // becomes -123. The division drops the remainder, so 1239 gives 123.
        posX_cm_ = static_cast<int16_t>(static_cast<int32_t>(get32(in, 1)) / 10);
        posY_cm_ = static_cast<int16_t>(static_cast<int32_t>(get32(in, 5)) / 10);
      }
      return true;
    case fn_qx_get_robot_telemetry:
      out = telemetryPage();
      return true;
    case fn_qx_robotq7_get_lidars:
      out.assign(PAGE, 0);
      for (int i = 0; i < LIDARS; i++) put16(out, static_cast<size_t>(2 * i), lidars_[i]);
      // Milliseconds wrap at 32 bits, as a board's counter does (taken through 64 bits:
      // a long uptime does not fit 32).
      put32(out, 28, static_cast<uint32_t>(static_cast<uint64_t>(nowSec() * 1000.0)));
      return true;
    case fn_qx_write_fw_address:
      if (in.size() < 4) return false;
      // This payload has no leading address byte; the value starts at byte 0. A new address also
      // discards the image collected so far and the started mark.
      fwAddress_ = get32(in, 0);
      fwImage_.clear();
      fwStarted_ = false;
      return true;
    case fn_qx_write_fw_buffer: {
      if (in.size() < 36) return false;
      uint32_t offset = get32(in, 32);
      // The limit bounds the memory one request can claim and keeps offset + 32 from wrapping
      // around.
      if (offset > (1u << 20)) return false;
      // The image grows as needed and gaps read as 0xFF. A first block at offset 64 makes the
      // image 96 bytes long, with bytes 0 to 63 set to 0xFF. Blocks may come in any order, and a
      // repeated one overwrites the earlier data.
      if (fwImage_.size() < offset + 32) fwImage_.resize(offset + 32, 0xFF);
      std::memcpy(fwImage_.data() + offset, in.data(), 32);
      return true;
    }
    case fn_qx_write_fw_start_update:
      fwStarted_ = true;
      return true;
    default:
      return true;  // greeting and calls this board keeps nothing of
  }
}

void SimMotorsBoard::robotCommand(uint8_t id) {
  // Run with no stored items is ignored. Otherwise it restarts from the first item, even in the
  // middle of a program.
  if (id == CMD_RUN && !items_.empty()) {
    curMovement_ = 0;
    readsOnItem_ = 0;
  }
  // 255 stands for no movement; telemetryPage() does not advance while it is set.
  if (id == CMD_STOP || id == CMD_STOP_PATH) curMovement_ = 255;
}

std::vector<uint8_t> SimMotorsBoard::telemetryPage() {
  // Scripted pages go out first, in the order queued. They replace the built page completely and
  // do not advance the program.
  if (!scripted_.empty()) {
    std::vector<uint8_t> page = scripted_.front();
    scripted_.pop_front();
    return page;
  }
  std::vector<uint8_t> page(PAGE, 0);
  page[0] = 1;
  page[3] = battery_;
  put16(page, 16, static_cast<uint16_t>(posX_cm_));
  put16(page, 18, static_cast<uint16_t>(posY_cm_));
  page[21] = static_cast<uint8_t>(curMovement_);
  page[22] = static_cast<uint8_t>(items_.size());
  page[24] = alarmDir_;
  // The page is filled before the step, so a read reports the item as it was. With 3 items and
  // stepReads_ 2, successive reads give 0, 0, 1, 1, 2, 2 and then 255.
  if (curMovement_ != 255 && ++readsOnItem_ >= stepReads_) {
    readsOnItem_ = 0;
    curMovement_ = curMovement_ + 1 < static_cast<int>(items_.size()) ? curMovement_ + 1 : 255;
  }
  return page;
}

void SimMotorsBoard::setVersion(uint8_t major, uint8_t minor, uint8_t minor2) {
  std::lock_guard<std::mutex> guard(lock_);
  version_[0] = major;
  version_[1] = minor;
  version_[2] = minor2;
}

void SimMotorsBoard::setCpuId(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  cpuId_ = id;
}

void SimMotorsBoard::setBattery(uint8_t x100mv) {
  std::lock_guard<std::mutex> guard(lock_);
  battery_ = x100mv;
}

void SimMotorsBoard::setLidarAlarm(uint8_t dir) {
  std::lock_guard<std::mutex> guard(lock_);
  alarmDir_ = dir;
}

void SimMotorsBoard::setLidarWord(int i, uint16_t word) {
  std::lock_guard<std::mutex> guard(lock_);
  if (i >= 0 && i < LIDARS) lidars_[i] = word;
}

// Replaces the program with count blank items of 15 bytes, the least a programmed item has, and
// starts it as a run command would. robotCommand() relies on the lock taken here.
void SimMotorsBoard::runItems(int count) {
  std::lock_guard<std::mutex> guard(lock_);
  items_.assign(static_cast<size_t>(count), std::vector<uint8_t>(15, 0));
  robotCommand(CMD_RUN);
}

void SimMotorsBoard::setStepReads(int reads) {
  std::lock_guard<std::mutex> guard(lock_);
  // At least one read per item, so 0 behaves like 1.
  stepReads_ = reads > 0 ? reads : 1;
}

void SimMotorsBoard::scriptPage(const std::vector<uint8_t>& page) {
  std::lock_guard<std::mutex> guard(lock_);
  // Longer pages are cut and shorter ones padded with zeros, so telemetry answers keep the length
  // PAGE.
  std::vector<uint8_t> p(page.begin(), page.begin() + static_cast<long>(std::min(page.size(), PAGE)));
  p.resize(PAGE, 0);
  scripted_.push_back(p);
}

void SimMotorsBoard::setFault(int function, const MotorsFault& fault) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_[function] = fault;
  // The count restarts with the fault, so failCall is relative to this moment and not to the
  // board's first request.
  calls_[function] = 0;
}

void SimMotorsBoard::setCallHook(CallHook hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

// A negative function selects all captures. The result is a copy, so it stays valid after
// clearCaptures().
std::vector<MotorsCapture> SimMotorsBoard::captures(int function) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<MotorsCapture> out;
  for (const MotorsCapture& c : captures_)
    if (function < 0 || c.function == function) out.push_back(c);
  return out;
}

void SimMotorsBoard::clearCaptures() {
  std::lock_guard<std::mutex> guard(lock_);
  captures_.clear();
}

// A page neither written nor read yet gives an empty result, not zeros.
std::vector<uint8_t> SimMotorsBoard::storedPage(uint8_t page) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = pages_.find(page);
  return it == pages_.end() ? std::vector<uint8_t>{} : it->second;
}

uint32_t SimMotorsBoard::firmwareAddress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fwAddress_;
}

std::vector<uint8_t> SimMotorsBoard::firmwareImage() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fwImage_;
}

bool SimMotorsBoard::firmwareStarted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fwStarted_;
}

std::string SimMotorsBoard::capturesText(const std::string& name) const {
  int function = -1;
  // An empty name keeps -1, which captures() takes as all functions.
  if (!name.empty() && (function = functionIndex(name)) < 0) return error("unknown function");
  std::ostringstream out;
  char t[32];
  for (const MotorsCapture& c : captures(function)) {
    std::snprintf(t, sizeof t, "%.3f", c.time);
    out << t << " " << functionName(c.function) << " " << hex(c.payload) << "\n";
  }
  return out.str() + ok();
}

std::string SimMotorsBoard::faultCommand(const std::string& args) {
  std::istringstream in(args);
  std::string name, kind, value;
  in >> name >> kind >> value;
  int function = functionIndex(name);
  if (function < 0) return error("unknown function");
  // Starts from an empty fault, so a command replaces the earlier fault instead of adding to it,
  // and "none" clears it. Either way setFault() restarts the call count.
  MotorsFault f;
  long long v = 0;
  bool needsValue = kind == "fail" || kind == "call" || kind == "delay";
  if (needsValue && !parseNumber(value, 0, 100000, v)) return error("bad fault value");
  if (kind == "fail") f.failTimes = static_cast<int>(v);
  else if (kind == "call") f.failCall = static_cast<int>(v);
  else if (kind == "delay") f.delayMs = static_cast<int>(v);
  else if (kind == "noanswer") f.noAnswer = true;
  else if (kind != "none") return error("unknown fault");
  setFault(function, f);
  return ok();
}

std::string SimMotorsBoard::execute(const std::string& args) {
  std::istringstream in(args);
  std::string verb, a, b;
  in >> verb;
  std::string rest;
  // The rest of the line is kept whole for commands that parse it themselves, such as page and
  // fault; a and b are just its first two words.
  std::getline(in, rest);
  std::istringstream r(rest);
  r >> a >> b;
  long long v = 0, w = 0;
  if (verb == "version") {
    unsigned x = 0, y = 0, z = 0;
    if (std::sscanf(a.c_str(), "%u.%u.%u", &x, &y, &z) != 3 || x > 255 || y > 255 || z > 255)
      return error("bad version");
    setVersion(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z));
    return ok();
  }
  if (verb == "cpuid") {
    // The id is hexadecimal with or without the prefix: "10" and "0x10" both mean 16.
    if (!parseNumber(a.rfind("0x", 0) == 0 ? a : "0x" + a, 0, 0xFFFFFFFFLL, v)) return error("bad cpu id");
    setCpuId(static_cast<uint32_t>(v));
    return ok();
  }
  if (verb == "run") {
    if (!parseNumber(a, 1, 255, v)) return error("bad item count");
    runItems(static_cast<int>(v));
    return ok();
  }
  if (verb == "battery" || verb == "alarm" || verb == "step") {
    if (!parseNumber(a, 0, 255, v)) return error("bad value");
    if (verb == "battery") setBattery(static_cast<uint8_t>(v));
    if (verb == "alarm") setLidarAlarm(static_cast<uint8_t>(v));
    if (verb == "step") setStepReads(static_cast<int>(v));
    return ok();
  }
  if (verb == "lidar") {
    if (!parseNumber(a, 0, LIDARS - 1, v) || !parseNumber(b, 0, 0xFFFF, w)) return error("bad lidar");
    setLidarWord(static_cast<int>(v), static_cast<uint16_t>(w));
    return ok();
  }
  if (verb == "page") {
    std::vector<uint8_t> page;
    if (!parseHex(rest, &page) || page.empty() || page.size() > PAGE) return error("bad page");
    scriptPage(page);
    return ok();
  }
  if (verb == "fault") return faultCommand(rest);
  if (verb == "captures") return capturesText(a);
  if (verb == "settings") {
    if (!parseNumber(a, 0, 255, v)) return error("bad page");
    // The page is printed as one run of hex digits; one with nothing stored gives an empty line
    // before the ok.
    return hex(storedPage(static_cast<uint8_t>(v))) + "\n" + ok();
  }
  if (verb == "firmware") {
    char line[96];
    std::snprintf(line, sizeof line, "address %08x size %zu started %d\n", firmwareAddress(), firmwareImage().size(),
                  firmwareStarted() ? 1 : 0);
    return line + ok();
  }
  if (verb == "clear") {
    clearCaptures();
    return ok();
  }
  return error("unknown motors command");
}

}  // namespace qxsim
