/*
 * Plays a positioning beacon on a serial line: it streams position and IMU frames, answers the
 * robot's register reads and keeps what the robot sends. Incoming bytes enter through receive(),
 * which cuts them into frames, serves the reads and records each frame. Outgoing stream frames
 * come from due(), which the caller polls with the current time and can schedule with untilDue().
 * Both paths share the fault setting and the quiet time that follows an answer. Text commands
 * reach the same state through execute(). Time is passed in as seconds, and no clock is read here.
 */
#include "sim/robot/sim_beacon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "protocols/mb_frame.h"
#include "protocols/stream_imu_record.h"
#include "protocols/stream_payloads.h"
#include "sim/mboard/sim_motherboard.h"
#include "utils/gen_utils.h"

namespace qxsim {

namespace {

constexpr uint16_t REQ_RADIO_CHIP = 0x0102;
constexpr uint16_t REQ_CONTROL = 0x1201;
constexpr uint8_t RADIO_CHIP_DATA = 48;  // a 53-byte answer
constexpr uint8_t CONTROL_DATA = 8;      // a 13-byte answer
constexpr uint8_t ROBOT_REPLY = 0x00;
constexpr uint8_t REGISTER_READ = 0x03;
constexpr uint16_t FILE_LINE_CODE = 516;
constexpr size_t REQUEST_PAYLOAD_MAX = 248;
constexpr int BURST_MAX = 64;
constexpr int GARBAGE_MAX = 4096;
// Global time stamps start here (ms since 1970), so code 129 carries a plausible date.
constexpr uint64_t GLOBAL_EPOCH_MS = 1767225600000ull;

std::string ok() { return "ok\n"; }
std::string error(const std::string& why) { return "error " + why + "\n"; }

// Base 0 lets strtol take decimal, 0x hex and leading-zero octal, so "010" is 8. The whole word
// must be a number within lo..hi; otherwise *v keeps its old value, which callers use for
// defaults.
bool number(const std::string& s, long lo, long hi, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long got = std::strtol(s.c_str(), &end, 0);
  if (*end != '\0' || got < lo || got > hi) return false;
  *v = got;
  return true;
}

// The first three words as millimetres.
bool coordinates(const std::vector<std::string>& a, long* v) {
  // The limits fit in an int32_t, so callers can narrow the results. Words after the third are
  // left for the caller to check.
  for (size_t i = 0; i < 3; i++)
    if (i >= a.size() || !number(a[i], -2000000000L, 2000000000L, &v[i])) return false;
  return true;
}

void putLe(uint8_t* p, uint32_t v, int width) {
  for (int i = 0; i < width; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void spoilCrc(BeaconBytes& frame) {
  // Only the last byte changes, so the frame keeps its length and contents and fails on its
  // checksum alone.
  if (!frame.empty()) frame.back() ^= 0x5A;
}

}  // namespace

// Returns the length of the frame at the front, 0 when more bytes are needed to tell, or 1 for a
// byte that starts no known frame, so that the caller can step over it. The result may exceed n,
// in which case the frame is still incomplete.
size_t robotFrameLength(const uint8_t* data, size_t n) {
  if (n < 2) return 0;
  if (data[0] == 0xFF && data[1] == REGISTER_READ) return 8;
  if (data[0] != ROBOT_REPLY || (data[1] != 0x4A && data[1] != 0x49)) return 1;
  if (data[1] == 0x4A) {
    if (n < 4) return 0;
    return static_cast<uint16_t>(data[2] | (data[3] << 8)) == FILE_LINE_CODE ? 8 : 6;
  }
  if (n < 5) return 0;
  // Five header bytes, the data and two CRC bytes: a size byte of 10 makes 17.
  return static_cast<size_t>(data[4]) + 7;
}

std::string lineHex(const BeaconBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t v : bytes) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

void SimBeacon::setQuaternion(int16_t qw, int16_t qx, int16_t qy, int16_t qz) {
  const int16_t q[4] = {qw, qx, qy, qz};
  std::memcpy(quat_, q, sizeof quat_);
  // Setting a quaternion also switches the IMU frames on; due() then sends one behind each
  // position.
  imu_ = true;
}

void SimBeacon::setPeriod(double seconds, double now) {
  period_ = seconds > 0 ? seconds : 0;
  // The first frame is due at once. The time origin start_ is set only once, so time stamps run on
  // when the stream is stopped and started again.
  next_ = period_ > 0 ? now : -1;
  if (start_ < 0) start_ = now;
}

void SimBeacon::setFault(BeaconFault f, int count) {
  fault_ = f;
  // Choosing another fault drops any bad-CRC count that is left.
  badCrcLeft_ = f == BeaconFault::badCrc ? count : 0;
}

BeaconBytes SimBeacon::streamFrame(uint16_t code, const uint8_t* payload, uint8_t size) {
  BeaconBytes f(static_cast<size_t>(size) + STREAM_FRAME_OVERHEAD);
  f[0] = STREAM_FRAME_START;
  std::memcpy(f.data() + STREAM_HEADER_SIZE, payload, size);
  streamPutHeader(f.data(), STREAM_PACKET_DATA, code, size);
  streamPutCrc(f.data(), size);
  // The count runs per stream frame, not per position: with IMU frames on, a count of 1 spoils the
  // position and leaves the IMU frame behind it intact. When it reaches 0 the fault ends by
  // itself.
  if (fault_ == BeaconFault::badCrc && badCrcLeft_ > 0) {
    spoilCrc(f);
    if (--badCrcLeft_ == 0) fault_ = BeaconFault::none;
  }
  return f;
}

// During a walk pose_ stays at the starting point and the position is interpolated on a straight
// line: from x 0 to 1000 in 2 s, after 0.5 s f is 0.25 and x is 250. Before any walk pose_ holds,
// after its end the target.
BeaconPose SimBeacon::poseAt(double now) const {
  // Catching now >= walkEnd_ here also keeps a walk of zero length from dividing by zero below.
  if (walkEnd_ < 0 || now >= walkEnd_) return walkEnd_ < 0 ? pose_ : walkTarget_;
  const double f = now <= walkStart_ ? 0 : (now - walkStart_) / (walkEnd_ - walkStart_);
  BeaconPose p = pose_;
  // The subtraction is done in double, because two int32_t coordinates can lie further apart than
  // an int32_t holds.
  p.x = static_cast<int32_t>(std::lround(pose_.x + f * (static_cast<double>(walkTarget_.x) - pose_.x)));
  p.y = static_cast<int32_t>(std::lround(pose_.y + f * (static_cast<double>(walkTarget_.y) - pose_.y)));
  p.z = static_cast<int32_t>(std::lround(pose_.z + f * (static_cast<double>(walkTarget_.z) - pose_.z)));
  return p;
}

void SimBeacon::walkTo(int32_t x, int32_t y, int32_t z, double seconds, double now) {
  // Must come before the walk fields change: it fixes the point reached so far, so a new walk
  // started midway goes on from there without a jump. Code and flags carry over to the target.
  pose_ = poseAt(now);
  walkTarget_ = pose_;
  walkTarget_.x = x;
  walkTarget_.y = y;
  walkTarget_.z = z;
  walkStart_ = now;
  walkEnd_ = now + (seconds > 0 ? seconds : 0);
}

BeaconBytes SimBeacon::positionFrame(double now) {
  if (start_ < 0) start_ = now;
  // Milliseconds since start_, so 1.5 s gives 1500; the global stamp adds the same count to its
  // fixed epoch, and the two advance together.
  const uint32_t ms = static_cast<uint32_t>((now - start_) * 1000.0);
  StreamPosition p;
  p.stamp = ms;
  p.globalStamp = GLOBAL_EPOCH_MS + ms;
  const BeaconPose at = poseAt(now);
  p.x = at.x;
  p.y = at.y;
  p.z = at.z;
  p.flags = at.flags;
  p.address = radio_.address;
  uint8_t payload[STREAM_PAYLOAD_MAX];
  const uint8_t size = streamPositionPayload(p, pose_.code, payload);
  // Counts frames built, so those of burst and truncated are in the stats too.
  positions_++;
  return streamFrame(pose_.code, payload, size);
}

BeaconBytes SimBeacon::imuFrame(double now) {
  if (start_ < 0) start_ = now;
  // Zeroed first: only the position (bytes 0-11) and the quaternion (bytes 12-19, w first) are
  // filled in, and the remaining fields stay 0.
  StreamIMUData rec{};
  rec.address = radio_.address;
  rec.isRaw = 0;
  rec.timestamp = static_cast<uint32_t>((now - start_) * 1000.0);
  const BeaconPose at = poseAt(now);
  putLe(rec.data, static_cast<uint32_t>(at.x), 4);
  putLe(rec.data + 4, static_cast<uint32_t>(at.y), 4);
  putLe(rec.data + 8, static_cast<uint32_t>(at.z), 4);
  for (int i = 0; i < 4; i++) putLe(rec.data + 12 + 2 * i, static_cast<uint16_t>(quat_[i]), 2);
  uint8_t payload[STREAM_PAYLOAD_MAX];
  const uint8_t size = streamImuPayload(rec, false, 0, payload);
  return streamFrame(SDC_IMU_FUSED, payload, size);
}

BeaconBytes SimBeacon::request(uint8_t type, uint16_t code, const BeaconBytes& payload) {
  // The cap keeps the size within the single byte the header call takes. These frames do not pass
  // through streamFrame(), so the bad-CRC fault leaves them alone and they use up none of its
  // count.
  const uint8_t size = static_cast<uint8_t>(payload.size() > REQUEST_PAYLOAD_MAX ? REQUEST_PAYLOAD_MAX : payload.size());
  BeaconBytes f(static_cast<size_t>(size) + STREAM_FRAME_OVERHEAD);
  f[0] = STREAM_FRAME_START;
  if (size > 0) std::memcpy(f.data() + STREAM_HEADER_SIZE, payload.data(), size);  // an empty one has no data
  streamPutHeader(f.data(), type, code, size);
  streamPutCrc(f.data(), size);
  return f;
}

// Builds the answer to a register read, or nothing for the silence fault or an unknown code. The
// buffer starts zeroed and only a few fields are set, in places that depend on the radio chip.
// mb_frame_read completes the frame, and the answer faults are applied to the finished bytes.
BeaconBytes SimBeacon::answer(uint16_t code) {
  if (fault_ == BeaconFault::silence) return {};
  uint8_t out[MB_OFS_READ_DATA + RADIO_CHIP_DATA + MB_CRC_SIZE] = {};
  uint8_t* d = out + MB_OFS_READ_DATA;
  uint8_t n = 0;
  const uint8_t address = fault_ == BeaconFault::address0 ? 0 : radio_.address;
  if (code == REQ_RADIO_CHIP) {
    n = RADIO_CHIP_DATA;
    if (radio_.cc1200) {
      d[0] = 0x49;
      d[1] = 0xA6;
      d[2] = address;
      d[47] = radio_.rawChannel;
    } else {
      d[9] = address;
      d[10] = radio_.rawChannel;
    }
  } else if (code == REQ_CONTROL) {
    n = CONTROL_DATA;
    // The band takes the upper five bits, which is why the radio verb limits it to 0-31: band 4
    // gives 0x20.
    d[3] = static_cast<uint8_t>(radio_.band << 3);
  } else {
    return {};
  }
  out[MB_OFS_ADDRESS] = MB_ADDRESS_MODEM;
  const uint8_t size = mb_frame_read(out, n, false);
  BeaconBytes a(out, out + size);
  // Cut after the CRC was added, so the answer arrives one byte short.
  if (fault_ == BeaconFault::answerSize) a.pop_back();
  if (fault_ == BeaconFault::answerCrc) spoilCrc(a);
  return a;
}

BeaconBytes SimBeacon::serveRequest(const BeaconBytes& frame, double now) {
  // Anything but an 8-byte register read with a good CRC gets no answer; receive() still records
  // it.
  if (frame.size() != 8 || frame[0] != 0xFF || frame[1] != REGISTER_READ || !mb_frame_crc_ok(frame.data(), 8))
    return {};
  BeaconBytes a = answer(static_cast<uint16_t>(frame[2] | (frame[3] << 8)));
  if (a.empty()) return a;
  answers_++;
  // Holds due() back for a while, so no stream frame follows right behind the answer. A request
  // left unanswered does not pause the stream.
  quietUntil_ = now + ANSWER_QUIET_S;
  return a;
}

BeaconBytes SimBeacon::receive(const uint8_t* data, size_t n, double now) {
  // Bytes collect in pending_ across calls, so a frame may arrive in pieces and one call may
  // complete several. Their answers are returned joined, in order.
  pending_.insert(pending_.end(), data, data + n);
  BeaconBytes out;
  for (;;) {
    const size_t len = robotFrameLength(pending_.data(), pending_.size());
    // Stops on an undecided or incomplete frame, which also covers an empty buffer. A stray 0x12
    // ahead of a read has length 1, is recorded by itself, and the read is then found.
    if (len == 0 || len > pending_.size()) break;
    BeaconBytes frame(pending_.begin(), pending_.begin() + static_cast<long>(len));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
    BeaconBytes a = serveRequest(frame, now);
    out.insert(out.end(), a.begin(), a.end());
    // Comes last because the move empties the frame that serveRequest needs.
    captures_.push_back({now, std::move(frame)});
  }
  return out;
}

BeaconBytes SimBeacon::due(double now) {
  // Frames held back by the quiet time are not queued; the next call after it sends one current
  // position.
  if (period_ <= 0 || fault_ == BeaconFault::silence || now < quietUntil_ || now < next_) return {};
  BeaconBytes out = positionFrame(now);
  if (imu_) {
    BeaconBytes imu = imuFrame(now);
    out.insert(out.end(), imu.begin(), imu.end());
  }
  // Adding the period to the due time, not to now, keeps a late call from shifting the rhythm:
  // with period 0.1 and due time 1.0, a call at 1.02 leaves 1.1 next. A call at 1.35 has missed
  // several, so they are skipped and the next is at 1.45.
  next_ += period_;
  if (next_ <= now) next_ = now + period_;
  return out;
}

// Seconds until due() has something to send, 0 when it is overdue and -1 when nothing will come.
// Its conditions must stay in step with those of due(), or the caller waits for the wrong moment.
double SimBeacon::untilDue(double now) const {
  if (period_ <= 0 || fault_ == BeaconFault::silence) return -1;
  const double at = next_ > quietUntil_ ? next_ : quietUntil_;
  return at > now ? at - now : 0;
}

BeaconBytes SimBeacon::relay(const BeaconBytes& frame) {
  // A silent beacon swallows the frame and does not count it.
  if (fault_ == BeaconFault::silence) return {};
  relayed_++;
  return frame;
}

// ---- control verbs: each takes the words after its name ----

std::string SimBeacon::radioVerb(const Words& a, double, BeaconBytes*) {
  long address = 0, band = 0, raw = 0;
  if (a.size() != 4 || (a[1] != "cc1200" && a[1] != "cc1101") || !number(a[0], 0, 255, &address) ||
      !number(a[2], 0, 31, &band) || !number(a[3], 0, 255, &raw))
    return error("radio <address> cc1200|cc1101 <band> <raw channel>");
  setRadio({static_cast<uint8_t>(address), a[1] == "cc1200", static_cast<uint8_t>(band), static_cast<uint8_t>(raw)});
  return ok();
}

std::string SimBeacon::positionVerb(const Words& a, double, BeaconBytes*) {
  long v[3] = {};
  // Code and flags left out of the command keep their present values.
  long code = pose_.code, flags = pose_.flags;
  if (a.size() < 3 || a.size() > 5) return error("position <x> <y> <z> [code] [flags]");
  if (!coordinates(a, v)) return error("bad position");
  if (a.size() > 3 && (!number(a[3], 1, 129, &code) || (code != 1 && code != 17 && code != 129)))
    return error("code is 1, 17 or 129");
  if (a.size() > 4 && !number(a[4], 0, 255, &flags)) return error("bad flags");
  setPose({static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
           static_cast<uint16_t>(code), static_cast<uint8_t>(flags)});
  return ok();
}

std::string SimBeacon::walkVerb(const Words& a, double now, BeaconBytes*) {
  // The first three entries take the coordinates, the fourth the duration in ms, at most one hour.
  // A duration of 0 puts the beacon at the target at once.
  long v[4] = {};
  if (a.size() != 4) return error("walk <x> <y> <z> <ms>");
  if (!coordinates(a, v)) return error("bad position");
  if (!number(a[3], 0, 3600000, &v[3])) return error("bad time");
  walkTo(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
         static_cast<double>(v[3]) / 1000.0, now);
  return ok();
}

std::string SimBeacon::quaternionVerb(const Words& a, double, BeaconBytes*) {
  if (a.size() == 1 && a[0] == "off") {
    imu_ = false;
    return ok();
  }
  long q[4] = {};
  if (a.size() != 4) return error("bad quaternion");
  // All four words are checked before anything is stored, so a bad one leaves the old quaternion
  // in force.
  for (size_t i = 0; i < 4; i++)
    if (!number(a[i], -32768, 32767, &q[i])) return error("bad quaternion");
  setQuaternion(static_cast<int16_t>(q[0]), static_cast<int16_t>(q[1]), static_cast<int16_t>(q[2]),
                static_cast<int16_t>(q[3]));
  return ok();
}

std::string SimBeacon::streamVerb(const Words& a, double now, BeaconBytes*) {
  long ms = 0;
  // A period of 0 stops the stream.
  if (a.size() != 1 || !number(a[0], 0, 3600000, &ms)) return error("bad period");
  setPeriod(static_cast<double>(ms) / 1000.0, now);
  return ok();
}

std::string SimBeacon::sendVerb(const Words& a, double, BeaconBytes* out) {
  long code = 0;
  if (a.empty() || (a[0] != "J" && a[0] != "I")) return error("type is J or I");
  if (a.size() < 2 || !number(a[1], 0, 0xFFFF, &code)) return error("bad code");
  std::string hex;
  // The remaining words are joined, so the hex may be written with spaces between bytes.
  for (size_t i = 2; i < a.size(); i++) hex += a[i];
  Bytes payload;
  // Too long a payload is refused here, so the cap in request() never cuts one given by command.
  if (!parseHex(hex, &payload) || payload.size() > REQUEST_PAYLOAD_MAX) return error("bad payload");
  *out = request(a[0] == "J" ? 0x4A : 0x49, static_cast<uint16_t>(code), payload);
  return ok();
}

std::string SimBeacon::faultVerb(const Words& a, double, BeaconBytes*) {
  long n = 1;
  // The count is optional and defaults to 1. A bad count fails this test, finds no match in the
  // table and ends as "unknown fault".
  if (!a.empty() && a[0] == "badcrc" && (a.size() == 1 || (a.size() == 2 && number(a[1], 1, 1000000, &n)))) {
    setFault(BeaconFault::badCrc, static_cast<int>(n));
    return ok();
  }
  static const struct {
    const char* name;
    BeaconFault fault;
  } kFaults[] = {{"none", BeaconFault::none},
                 {"silence", BeaconFault::silence},
                 {"answersize", BeaconFault::answerSize},
                 {"answercrc", BeaconFault::answerCrc},
                 {"address0", BeaconFault::address0}};
  for (const auto& f : kFaults)
    if (a.size() == 1 && a[0] == f.name) {
      setFault(f.fault);
      return ok();
    }
  return error("unknown fault");
}

std::string SimBeacon::burstVerb(const Words& a, double now, BeaconBytes* out) {
  long count = 0;
  if (a.size() != 1 || !number(a[0], 1, BURST_MAX, &count)) return error("bad count");
  // All frames are built for the same now, so they carry equal stamps and positions. They bypass
  // due(): neither silence nor the quiet time holds them back, and the stream's next due time
  // stays as it was.
  for (long i = 0; i < count; i++) {
    const BeaconBytes f = positionFrame(now);
    out->insert(out->end(), f.begin(), f.end());
  }
  return ok();
}

std::string SimBeacon::truncatedVerb(const Words& a, double now, BeaconBytes* out) {
  if (!a.empty()) return error("truncated takes nothing");
  *out = positionFrame(now);
  // The header was written before the cut and still describes the whole frame.
  out->resize(out->size() - 3);
  return ok();
}

std::string SimBeacon::garbageVerb(const Words& a, double, BeaconBytes* out) {
  long count = 0;
  if (a.size() != 1 || !number(a[0], 1, GARBAGE_MAX, &count)) return error("bad count");
  // The fixed seed makes every call give the same bytes, so a run can be repeated. Bits 16-23 are
  // taken because the low bits of such a generator repeat after short cycles.
  uint32_t seed = 12345;
  for (long i = 0; i < count; i++) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t b = static_cast<uint8_t>(seed >> 16);
    out->push_back(b == STREAM_FRAME_START ? 0xFE : b);  // no frame start among them
  }
  return ok();
}

std::string SimBeacon::framesVerb(const Words& a, double, BeaconBytes*) {
  if (a.size() > 1 || (a.size() == 1 && a[0] != "clear")) return error("frames [clear]");
  std::string text;
  char t[32];
  for (const BeaconCapture& c : captures_) {
    std::snprintf(t, sizeof t, "%.6f ", c.time);
    text += t + lineHex(c.bytes) + "\n";
  }
  // Cleared only after the text is built, so "frames clear" still returns what it removes.
  if (!a.empty()) captures_.clear();
  return text + ok();
}

std::string SimBeacon::statsVerb(const Words& a, double, BeaconBytes*) {
  if (!a.empty()) return error("stats takes nothing");
  return "positions " + std::to_string(positions_) + " answers " + std::to_string(answers_) + " relayed " +
         std::to_string(relayed_) + "\n" + ok();
}

// Runs one command line: the first word selects the verb and the rest are its arguments. Bytes to
// transmit go to *out, apart from the text reply; send and truncated replace what it holds, while
// burst and garbage append to it, so the caller should pass it in empty.
std::string SimBeacon::execute(const std::string& args, double now, BeaconBytes* out) {
  using Verb = std::string (SimBeacon::*)(const Words&, double, BeaconBytes*);
  static const struct {
    const char* name;
    Verb run;
  } kVerbs[] = {{"radio", &SimBeacon::radioVerb},         {"position", &SimBeacon::positionVerb},
                {"walk", &SimBeacon::walkVerb},
                {"quaternion", &SimBeacon::quaternionVerb}, {"stream", &SimBeacon::streamVerb},
                {"send", &SimBeacon::sendVerb},           {"fault", &SimBeacon::faultVerb},
                {"burst", &SimBeacon::burstVerb},         {"truncated", &SimBeacon::truncatedVerb},
                {"garbage", &SimBeacon::garbageVerb},     {"frames", &SimBeacon::framesVerb},
                {"stats", &SimBeacon::statsVerb}};
  std::istringstream in(args);
  std::string verb;
  in >> verb;
  Words words;
  for (std::string w; in >> w;) words.push_back(w);
  for (const auto& v : kVerbs)
    if (verb == v.name) return (this->*v.run)(words, now, out);
  return error("unknown beacon command");
}

}  // namespace qxsim
