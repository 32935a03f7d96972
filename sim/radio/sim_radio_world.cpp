#include "sim/radio/sim_radio_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Device/device_kinds.h"
#include "sim/radio/sim_trace.h"
#include "sim/radio/sim_user_payload.h"
#include "sim/radio/sim_telemetry.h"

namespace qxsim {
namespace {

constexpr uint8_t kCmdTransmit = 11, kCmdAnybodyHome = 12, kCmdWakingTransmit = 16;
constexpr uint8_t kRangeReadFunction = 83;
constexpr uint8_t kScheduleFunction = 115;
constexpr uint8_t kReadFunction = 3;
constexpr uint16_t kRadioRegisters = 0x0102;
constexpr size_t kRadioRegistersAnswer = 53;
constexpr size_t kRadioFraming = 5;   // the board counts five framing bytes on air
constexpr size_t kChannelByte = 3;    // of the board's radio settings
constexpr size_t kMaskSize = 32;
constexpr size_t kPageMax = 240;      // a read answer's count byte must hold it
constexpr long kFwImageLineMax = 1024;  // image bytes one "fw image" line gives
constexpr uint16_t kUltrasoundSettings = 0x0301;

// The frequency the first two bytes of a device's ultrasound settings page give (0: none).
uint16_t pageFrequencyHz(const SimRadioDevice& d) {
  Bytes page;
  if (!d.readPage(kUltrasoundSettings, 0, &page) || page.size() < 2) return 0;
  return static_cast<uint16_t>(page[0] | page[1] << 8);
}

// A mobile beacon emits on the frequency of its ultrasound settings page; others on none.
uint16_t mobileFrequencyHz(const SimRadioDevice& d) {
  return deviceIsNimbet(d.id.hardwareType) ? pageFrequencyHz(d) : 0;
}

}  // namespace

// ---- devices ----------------------------------------------------------------------------

SimRadioDevice& SimRadioWorld::addDevice(const SimDeviceIdentity& id) {
  devices_.push_back(std::make_unique<SimRadioDevice>(id));
  return *devices_.back();
}

SimRadioDevice* SimRadioWorld::find(uint8_t address, size_t nth) {
  for (auto& d : devices_)
    if (d->id.address == address && nth-- == 0) return d.get();
  return nullptr;
}

void SimRadioWorld::clear() {
  events_.clear();
  devices_.clear();
  inverse_.clear();
}

bool SimRadioWorld::onAir(const SimRadioDevice& d, const SimMotherboard& mb) const {
  const Bytes& radio = mb.radioSettings();
  const int modemChannel = radio.size() > kChannelByte ? radio[kChannelByte] : 0;
  return d.channel < 0 || d.channel == modemChannel;
}

void SimRadioWorld::schedule(Event e) {
  auto at = std::upper_bound(events_.begin(), events_.end(), e.at,
                             [](double t, const Event& x) { return t < x.at; });
  events_.insert(at, std::move(e));
}

// ---- what the modem sends -------------------------------------------------------------------

void SimRadioWorld::onRequest(SimMotherboard& mb, const SimRequest& rq) {
  const double now = SimMotherboard::now();
  if (rq.cmd == kCmdTransmit || rq.cmd == kCmdWakingTransmit) transmission(mb, rq, now);
  if (rq.cmd == kCmdAnybodyHome) anybodyHome(mb, rq, now);
}

// Payload [address][size][data][txmode][addressing][flags]...: the same length rule the
// board applies, so a transmission it refused as too short never reaches a device.
void SimRadioWorld::transmission(SimMotherboard& mb, const SimRequest& rq, double now) {
  const Bytes& p = rq.payload;
  const size_t tail = rq.cmd == kCmdTransmit ? 6 : 3;
  if (p.size() < 2 || p.size() != 2 + p[1] + tail || p[1] == 0) return;
  const uint8_t destination = p[0];
  Bytes frame(p.begin() + 2, p.begin() + 2 + p[1]);
  const double heardAt = now + mb.radioAirTimeUs(frame.size() + kRadioFraming) / 1e6;
  for (auto& d : devices_) {
    if (!onAir(*d, mb) || (destination != 0 && d->id.address != destination)) continue;
    if (d->asleep && rq.cmd != kCmdWakingTransmit) continue;
    schedule({heardAt, EventKind::Hear, d.get(), frame, destination, rq.cmd == kCmdWakingTransmit, {}});
  }
  if (rq.cmd == kCmdTransmit && destination == 0) {
    measure_.notePublished(frame.data(), frame.size(), heardAt);
    measureCycle(mb, frame, heardAt);
    inverseCycle(mb, frame, heardAt);
  }
}

// An inverse time reset on air at tTR: the answers of the scheduled devices that are on
// air and awake.
void SimRadioWorld::inverseCycle(SimMotherboard& mb, const Bytes& frame, double tTR) {
  SimInverseTimeReset q;
  if (!simDecodeInverseTimeReset(frame.data(), frame.size(), &q, nullptr)) return;
  noteAsleep(mb);
  // An owl emits on the frequency of its page, the one the modem reads from it; the
  // mobiles of the inverse system only listen.
  for (auto& d : devices_)
    if (!deviceIsNimbet(d->id.hardwareType)) inverse_.setOwlFrequency(d->id.address, pageFrequencyHz(*d));
  scheduleAnswers(mb, inverse_.answersToTimeReset(q, tTR, answerAir(mb)));
}

void SimRadioWorld::noteAsleep(const SimMotherboard& mb) {
  for (auto& d : devices_) measure_.setAsleep(d->id.address, d->asleep || !onAir(*d, mb));
}

std::function<double(size_t)> SimRadioWorld::answerAir(const SimMotherboard& mb) const {
  return [&mb](size_t bytes) { return mb.radioAirTimeUs(bytes + kRadioFraming) / 1e6; };
}

// Each planned answer from the device of its sender address that is on air, awake and
// not made silent: a silent device answers the cycle no more than it answers requests.
void SimRadioWorld::scheduleAnswers(const SimMotherboard& mb, std::vector<SimPlannedAnswer> answers) {
  for (SimPlannedAnswer& a : answers) {
    SimRadioDevice* d = find(a.frame[0]);
    if (d && !d->asleep && d->fault != SimAnswerFault::Silent && onAir(*d, mb))
      schedule({a.due, EventKind::Answer, d, std::move(a.frame), 0, false, {}});
  }
}

// A time reset on air at tTR: the answers its transmitter and receivers measure, each
// from the device of its address that is on air and awake.
void SimRadioWorld::measureCycle(SimMotherboard& mb, const Bytes& frame, double tTR) {
  SimTimeReset q;
  if (!simDecodeTimeReset(frame.data(), frame.size(), &q, nullptr)) return;
  noteAsleep(mb);
  for (auto& d : devices_) measure_.setMobileFrequency(d->id.address, mobileFrequencyHz(*d));
  scheduleAnswers(mb, measure_.answersToTimeReset(q, tTR, answerAir(mb)));
}

// A range read addressed to the device: its result of the last time reset.
bool SimRadioWorld::measureRangeRead(const Event& e, const SimRadioRequest& rq) {
  SimRangeRead s;
  if (rq.function != kRangeReadFunction || e.destination != e.device->id.address ||
      !simDecodeRangeRead(e.bytes.data(), e.bytes.size(), &s, nullptr))
    return false;
  SimPlannedAnswer a = measure_.answerToRangeRead(e.device->id.address, s, e.at);
  schedule({a.due, EventKind::Answer, e.device, std::move(a.frame), 0, false, {}});
  return true;
}

// A map upload frame a mobile beacon heard: it stores it (sim_inverse_upload.h) and
// confirms a broadcast in its slot; an addressed one it confirms as any request, unless
// the confirmation is lost or the frame refused. True when nothing more is to be done.
bool SimRadioWorld::mapUpload(SimMotherboard& mb, const Event& e, const SimRadioRequest& rq) {
  SimRadioDevice& d = *e.device;
  if (!deviceIsNimbet(d.id.hardwareType) || !simIsMapUpload(rq.function)) return false;
  SimPlannedAnswer confirmation;
  const SimUploadTake t = inverse_.takeUpload(d.id.address, rq, d.confirmStatus, e.at, answerAir(mb), &confirmation);
  if (t == SimUploadTake::Confirm && e.destination != 0) return false;
  if (!confirmation.frame.empty()) scheduleAnswers(mb, {std::move(confirmation)});
  return true;
}

// A 'Z' request addressed to the device: its trace of the named transmitter's sound, the
// frames one after another, each after the air time of the one before.
bool SimRadioWorld::traceRequest(SimMotherboard& mb, const Event& e, const SimRadioRequest& rq) {
  SimTraceRequest q;
  SimRadioDevice& d = *e.device;
  if (e.destination != d.id.address || !simDecodeTraceRequest(rq, &q)) return false;
  const double distance = measure_.trueDistanceMm(d.id.address, q.transmitter, e.at);
  const double air = mb.radioAirTimeUs(kTraceFrameSize + kRadioFraming) / 1e6;
  double at = e.at + d.answerDelaySec;
  for (Bytes& f : simTraceFrames(d.id.address, q, distance, d.traceStage++, d.traceLostPart)) {
    if (d.fault == SimAnswerFault::WrongSender) f = simAnswerFrame(d.fakeSender, f[1], Bytes(f.begin() + 2, f.end() - 2));
    schedule({at, EventKind::Answer, &d, std::move(f), 0, false, {}});
    at += air;
  }
  return true;
}

// Payload [32-byte disabled mask][mode]: every awake device on the channel whose
// address the mask does not disable and that is not in the modem's devices list
// announces itself after its delay.
void SimRadioWorld::anybodyHome(SimMotherboard& mb, const SimRequest& rq, double now) {
  const Bytes& p = rq.payload;
  if (p.size() != kMaskSize + 1) return;
  const double heardAt = now + mb.radioAirTimeUs(kRadioFraming) / 1e6;
  for (auto& d : devices_) {
    const uint8_t a = d->id.address;
    if (d->asleep || d->listed || !onAir(*d, mb) || (p[a / 8] & (1u << (a % 8)))) continue;
    schedule({heardAt + d->answerDelaySec, EventKind::AnybodyHome, d.get(), {}, 0, false, {}});
  }
}

// ---- time ---------------------------------------------------------------------------------------

void SimRadioWorld::onTick(SimMotherboard& mb, double now) {
  while (!events_.empty() && events_.front().at <= now) {
    Event e = std::move(events_.front());
    events_.erase(events_.begin());
    if (e.kind == EventKind::Hear) hear(mb, e);
    else deliver(mb, e);
  }
}

void SimRadioWorld::hear(SimMotherboard& mb, const Event& e) {
  SimRadioDevice& d = *e.device;
  SimRadioRequest rq;
  std::string why;
  if (!simDecodeRequest(e.destination, e.bytes.data(), e.bytes.size(), &rq, &why)) return;
  if (e.destination == 0 && deviceIsNimbet(d.id.hardwareType) && !d.asleep &&
      inverse_.mobiles().missesBroadcast(d.id.address, rq.function))
    return;
  d.heard.push_back({e.at, rq, e.waking});
  if (d.wakes(rq)) {
    if (d.asleep) d.wokenSinceAnnounce = true;
    d.asleep = false;
    return;
  }
  if (d.asleep) return;  // a sleeping device listens for its wake only
  if (measureRangeRead(e, rq)) return;
  if (traceRequest(mb, e, rq)) return;
  if (mapUpload(mb, e, rq)) return;
  if (rq.function == kScheduleFunction && e.destination == d.id.address)
    inverse_.takeSchedule(d.id.address, e.bytes.data(), e.bytes.size());
  SimDeviceChange change;
  Bytes answer = d.respond(rq, &change);
  if (answer.empty() || e.destination == 0) {
    d.apply(change);
    return;
  }
  // Once the modem has the device's radio registers it takes the 70 mm off its ranges,
  // so from then on the device's ranges carry them.
  if (rq.function == kReadFunction && rq.code == kRadioRegisters && answer.size() == kRadioRegistersAnswer &&
      answer[0] == d.id.address && answer[1] == kReadFunction)
    measure_.setChipOffset(d.id.address, true);
  const double delay = d.answerDelaySec + (d.fault == SimAnswerFault::Late ? d.lateSec : 0);
  schedule({e.at + delay, EventKind::Answer, &d, std::move(answer), 0, false, change});
}

void SimRadioWorld::deliver(SimMotherboard& mb, const Event& e) {
  SimRadioDevice& d = *e.device;
  if (e.kind == EventKind::AnybodyHome) {
    mb.injectAnybodyHome(d.anybodyHomeAnswer());
    d.wokenSinceAnnounce = false;
    return;
  }
  mb.injectDeviceAnswer(e.bytes[0], d.rssi, e.bytes);
  d.apply(e.change);
  if (d.announces && (e.change.reset || e.change.newAddress >= 0)) scheduleAnnouncement(d, e.at);
}

void SimRadioWorld::startAnnouncing(SimRadioDevice& d, double now) {
  d.announces = true;
  scheduleAnnouncement(d, now);
}

void SimRadioWorld::scheduleAnnouncement(SimRadioDevice& d, double after) {
  schedule({after + d.answerDelaySec, EventKind::Answer, &d, simAnnouncement(d.id.address), 0, false, {}});
}

// ---- control lines ----------------------------------------------------------------------------------

namespace {

struct Words {
  std::vector<std::string> w;
  const std::string& operator[](size_t i) const {
    static const std::string none;
    return i < w.size() ? w[i] : none;
  }
};

bool number(const std::string& s, long lo, long hi, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return *end == 0 && *v >= lo && *v <= hi;
}

bool byteWord(const std::string& s, uint8_t* v) {
  long n;
  if (!number(s, 0, 255, &n)) return false;
  *v = static_cast<uint8_t>(n);
  return true;
}

bool version(const std::string& s, SimDeviceIdentity* id) {
  unsigned a, b, c;
  char extra;
  if (std::sscanf(s.c_str(), "%u.%u.%u%c", &a, &b, &c, &extra) != 3 || a > 255 || b > 255 || c > 255) return false;
  id->major = static_cast<uint8_t>(a);
  id->minor = static_cast<uint8_t>(b);
  id->minor2 = static_cast<uint8_t>(c);
  return true;
}

// "dev add" options from word 3 on; false on a bad one.
bool identityOptions(const Words& a, SimDeviceIdentity* id, long* channel, bool* shared, bool* announce) {
  for (size_t i = 3; i < a.w.size(); i++) {
    const std::string& k = a[i];
    Bytes cpu;
    if (k == "shared") {
      *shared = true;
    } else if (k == "announce") {
      *announce = true;
    } else if (i + 1 >= a.w.size()) {
      return false;
    } else if (k == "type" ? byteWord(a[i + 1], &id->hardwareType)
               : k == "options" ? byteWord(a[i + 1], &id->options)
               : k == "usecase" ? byteWord(a[i + 1], &id->usecase)
               : k == "version" ? version(a[i + 1], id)
               : k == "channel" ? number(a[i + 1], 0, 255, channel)
               : k == "cpu" && parseHex(a[i + 1], &cpu) && cpu.size() == 12) {
      if (k == "cpu") std::copy(cpu.begin(), cpu.end(), id->cpuId);
      i++;
    } else {
      return false;
    }
  }
  return true;
}

bool selector(const std::string& s, uint8_t* address, size_t* nth) {
  const size_t hash = s.find('#');
  long n = 0;
  if (hash != std::string::npos && !number(s.substr(hash + 1), 0, 255, &n)) return false;
  *nth = static_cast<size_t>(n);
  return byteWord(s.substr(0, hash), address);
}

const char* verbFault(SimRadioDevice& d, const Words& a, std::string*) {
  const std::string& k = a[3];
  long v = 0;
  if (k == "none" || k == "silent" || k == "error") {
    d.fault = k == "none" ? SimAnswerFault::None : k == "silent" ? SimAnswerFault::Silent : SimAnswerFault::ErrorBit;
  } else if (k == "late" && number(a[4], 0, 600000, &v)) {
    d.fault = SimAnswerFault::Late;
    d.lateSec = static_cast<double>(v) / 1000.0;
  } else if (k == "size" && number(a[4], -64, 64, &v) && v != 0) {
    d.fault = SimAnswerFault::WrongSize;
    d.sizeDelta = static_cast<int>(v);
  } else if (k == "sender" && byteWord(a[4], &d.fakeSender)) {
    d.fault = SimAnswerFault::WrongSender;
  } else {
    return "bad fault";
  }
  return nullptr;
}

std::string heardLines(const SimRadioDevice& d) {
  std::string out;
  char head[64];
  for (const SimHeardFrame& h : d.heard) {
    std::snprintf(head, sizeof head, "%.6f %d 0x%04x ", h.time, h.rq.function, h.rq.code);
    out += head + toHex(h.rq.fields) + "\n";
  }
  return out;
}

std::string listLine(const SimRadioDevice& d) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d type %d %s channel %d resets %d heard %zu%s\n", d.id.address, d.id.hardwareType,
                d.asleep ? "asleep" : "awake", d.channel, d.resets, d.heard.size(), d.listed ? " listed" : "");
  return buf;
}

const char* verbDelay(SimRadioDevice& d, const Words& a, std::string*) {
  long ms;
  if (!number(a[3], 0, 600000, &ms)) return "bad delay";
  d.answerDelaySec = static_cast<double>(ms) / 1000.0;
  return nullptr;
}

const char* verbSleep(SimRadioDevice& d, const Words&, std::string*) {
  d.asleep = true;
  return nullptr;
}

const char* verbWake(SimRadioDevice& d, const Words&, std::string*) {
  d.asleep = false;
  return nullptr;
}

const char* verbRssi(SimRadioDevice& d, const Words& a, std::string*) {
  return byteWord(a[3], &d.rssi) ? nullptr : "bad rssi";
}

const char* verbConfirm(SimRadioDevice& d, const Words& a, std::string*) {
  return byteWord(a[3], &d.confirmStatus) ? nullptr : "bad status";
}

const char* verbPage(SimRadioDevice& d, const Words& a, std::string*) {
  long code;
  Bytes b;
  if (!number(a[3], 0, 0xFFFF, &code) || !(a[4] == "-" || parseHex(a[4], &b)) || b.size() > kPageMax)
    return "bad page";
  d.setPage(static_cast<uint16_t>(code), b);
  return nullptr;
}

const char* verbTrace(SimRadioDevice& d, const Words& a, std::string*) {
  long part = -1;
  if (a[3] != "lose" || !(a[4] == "none" || number(a[4], 0, 8, &part))) return "bad trace";
  d.traceLostPart = static_cast<int>(part);
  return nullptr;
}

const char* verbHeard(SimRadioDevice& d, const Words&, std::string* out) {
  *out = heardLines(d);
  return nullptr;
}

// "fw": what the device holds of the update; "fw loss <percent>": the share of packets
// it misses; "fw image <from> <count>": count bytes of its image from offset from, hex.
const char* verbFw(SimRadioDevice& d, const Words& a, std::string* out) {
  long v = 0, n = 0;
  if (a[3].empty()) {
    *out = d.fw.summary();
  } else if (a[3] == "loss" && number(a[4], 0, 100, &v)) {
    d.fw.setLoss(static_cast<double>(v) / 100.0, 0x9E3779B9u ^ d.id.address);
  } else if (a[3] == "image" && number(a[4], 0, 0x7FFFFFFF, &v) && number(a[5], 0, kFwImageLineMax, &n)) {
    const Bytes image = d.fw.image();
    const size_t from = std::min(image.size(), static_cast<size_t>(v));
    const size_t to = std::min(image.size(), from + static_cast<size_t>(n));
    *out = toHex(Bytes(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to))) + "\n";
  } else {
    return "bad fw";
  }
  return nullptr;
}

const char* verbUltoMap(SimRadioDevice& d, const Words& a, std::string* out) {
  const char* why = nullptr;
  simUltoMapControl(d.ultoMap, std::vector<std::string>(a.w.begin() + 3, a.w.end()), out, &why);
  return why;
}

const char* verbPayloads(SimRadioDevice& d, const Words&, std::string* out) {
  *out = simUserPayloadLines(d);
  return nullptr;
}

// What "dev <sel> <verb> ..." does to the selected device.
struct DeviceVerb {
  const char* verb;
  const char* (*run)(SimRadioDevice& d, const Words& a, std::string* out);
};
constexpr DeviceVerb kDeviceVerbs[] = {
    {"delay", verbDelay}, {"fault", verbFault}, {"sleep", verbSleep}, {"wake", verbWake},
    {"rssi", verbRssi},   {"page", verbPage},   {"heard", verbHeard}, {"trace", verbTrace},
    {"confirm", verbConfirm}, {"fw", verbFw},
    {"payloads", verbPayloads}, {"ultomap", verbUltoMap},
};

// "dev add <addr> [options]".
const char* addFromWords(SimRadioWorld& world, const Words& a) {
  SimDeviceIdentity id;
  long channel = -1;
  bool shared = false, announce = false;
  if (!byteWord(a[2], &id.address) || id.address == 0 || id.address == 255 ||
      !identityOptions(a, &id, &channel, &shared, &announce))
    return "bad device";
  if (world.find(id.address) && !shared) return "address in use (add shared)";
  SimRadioDevice& d = world.addDevice(id);
  d.channel = static_cast<int>(channel);
  if (announce) world.startAnnouncing(d, SimMotherboard::now());
  return nullptr;
}

const char* runDeviceVerb(SimRadioDevice& d, const Words& a, std::string* out) {
  for (const DeviceVerb& v : kDeviceVerbs)
    if (a[2] == v.verb) return v.run(d, a, out);
  return "bad dev command";
}

}  // namespace

void SimRadioWorld::remove(SimRadioDevice* d) {
  events_.erase(std::remove_if(events_.begin(), events_.end(), [d](const Event& e) { return e.device == d; }),
                events_.end());
  devices_.erase(std::find_if(devices_.begin(), devices_.end(), [d](const auto& p) { return p.get() == d; }));
}

// "dev send <sel> <hex>": the hex (function code and payload) goes out at once as a
// frame of that device, its CRC added.
const char* SimRadioWorld::sendFromWords(SimMotherboard& mb, const std::vector<std::string>& w) {
  Words a{w};
  uint8_t address;
  size_t nth;
  SimRadioDevice* d = selector(a[2], &address, &nth) ? find(address, nth) : nullptr;
  Bytes b;
  if (!d) return "no such device";
  if (!parseHex(a[3], &b) || b.empty() || b.size() > kPageMax) return "bad frame";
  mb.injectDeviceAnswer(address, d->rssi, simAnswerFrame(address, b[0], Bytes(b.begin() + 1, b.end())));
  return nullptr;
}

std::string SimRadioWorld::control(SimMotherboard& mb, const std::string& text) {
  Words a;
  std::istringstream in(text);
  for (std::string w; in >> w;) a.w.push_back(w);
  const char* err = nullptr;
  std::string out;
  if (a[0] == "measure") return simMeasureControl(measure_, a.w, SimMotherboard::now());
  if (a[0] == "inverse") return simInverseControl(inverse_, a.w);
  if (a[0] != "dev") {
    err = "not a dev line";
  } else if (a[1] == "add") {
    err = addFromWords(*this, a);
  } else if (a[1] == "list") {
    for (auto& d : devices_) out += listLine(*d);
  } else if (a[1] == "clear") {
    clear();
  } else if (a[1] == "send") {
    err = sendFromWords(mb, a.w);
  } else if (a[1] == "payload") {
    err = payloadFromWords(mb, a.w);
  } else {
    uint8_t address;
    size_t nth;
    SimRadioDevice* d = selector(a[1], &address, &nth) ? find(address, nth) : nullptr;
    if (!d) err = "no such device";
    else if (a[2] == "remove") remove(d);
    else if (a[2] == "type") err = byteWord(a[3], &d->id.hardwareType) ? (startAnnouncing(*d, SimMotherboard::now()), nullptr) : "bad type";
    else err = runDeviceVerb(*d, a, &out);
  }
  return err ? std::string("error ") + err + "\n" : out + "ok\n";
}

bool SimRadioWorld::loadFile(SimMotherboard& mb, const std::string& path, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    n++;
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string answer = control(mb, line.substr(start));
    if (answer.compare(0, 5, "error") == 0) {
      *why = path + ":" + std::to_string(n) + ": " + line + ": " + answer;
      return false;
    }
  }
  return true;
}

}  // namespace qxsim
