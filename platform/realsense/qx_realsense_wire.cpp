/*
 * Carries camera calls as text lines, with both ends in one place. On the serving side
 * cameraWireExecute checks a request, runs it on a backend and words the answer. On the client
 * side WireCamera words the request, sends it through LineClient and turns the answer back into
 * values or an Error. Both sides use the same number parser, so a change to the line format must
 * be made on both.
 */
#include "platform/realsense/qx_realsense_wire.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/seams/qx_line_client.h"

namespace qxrs {

namespace {

constexpr size_t MAX_LINE = 1024;

// Takes the next word as a number from 0 to 9999. The limit of four characters keeps the value
// well inside int, and a word such as 12x fails because the parse stops before its end.
bool index(std::istringstream& in, int& v) {
  std::string t;
  if (!(in >> t) || t.empty() || t.size() > 4) return false;
  char* end = nullptr;
  long n = std::strtol(t.c_str(), &end, 10);
  if (!end || *end != '\0' || n < 0) return false;
  v = static_cast<int>(n);
  return true;
}

bool noMore(std::istringstream& in) {
  std::string rest;
  return !(in >> rest);
}

std::string poseLine(const Pose& p) {
  std::ostringstream out;
  // Nine significant digits are enough for a float to come back unchanged from its text.
  out.precision(9);
  out << "ok pose " << p.tx << ' ' << p.ty << ' ' << p.tz << ' ' << p.qx << ' ' << p.qy << ' ' << p.qz << ' ' << p.qw
      << ' ' << int(p.tracker_confidence) << ' ' << int(p.mapper_confidence);
  return out.str();
}

bool parseFloat(std::istringstream& in, float& v) {
  std::string t;
  if (!(in >> t) || t.size() > 32) return false;
  char* end = nullptr;
  v = std::strtof(t.c_str(), &end);
  // Rejects trailing characters as well as nan, inf and values too large for a float, which strtof
  // turns into infinity.
  return end && *end == '\0' && std::isfinite(v);
}

// The order of the fields must match poseLine. On failure p may be partly filled, so the caller
// passes a scratch pose.
bool parsePose(std::istringstream& in, Pose& p) {
  float* f[] = {&p.tx, &p.ty, &p.tz, &p.qx, &p.qy, &p.qz, &p.qw};
  for (float* v : f)
    if (!parseFloat(in, *v)) return false;
  int tc = 0, mc = 0;
  // The confidences are checked against 255 before they are narrowed to a byte.
  if (!index(in, tc) || !index(in, mc) || tc > 255 || mc > 255 || !noMore(in)) return false;
  p.tracker_confidence = static_cast<uint8_t>(tc);
  p.mapper_confidence = static_cast<uint8_t>(mc);
  return true;
}

// Expects an operation already checked by cameraWireExecute; the four operations without a result
// fall through to the plain ok at the end.
std::string run(CameraBackend& camera, const std::string& op, int d, int s, int profile) {
  if (op == "sensors") return std::to_string(camera.sensorCount(d));
  if (op == "name") return "ok " + camera.sensorName(d, s);
  if (op == "profiles") {
    std::string out = "ok";
    for (Format f : camera.profileFormats(d, s)) out += " " + std::to_string(static_cast<int>(f));
    return out;
  }
  if (op == "open") camera.open(d, s, profile);
  if (op == "start") camera.start(d, s);
  if (op == "stop") camera.stop(d, s);
  if (op == "close") camera.close(d, s);
  if (op == "poll") {
    Pose p;
    return camera.poll(d, s, p) ? poseLine(p) : "ok none";
  }
  return "ok";
}

}  // namespace

bool cameraWireParsePoll(const std::string& line, bool& have, Pose& pose) {
  std::istringstream in(line);
  std::string ok, kind;
  in >> ok >> kind;
  if (ok != "ok") return false;
  have = kind == "pose";
  if (kind == "none") return noMore(in);
  // Parsed into a local first, so a malformed line leaves the caller's pose untouched.
  Pose p;
  if (!have || !parsePose(in, p)) return false;
  pose = p;
  return true;
}

std::string cameraWireExecute(CameraBackend& camera, const std::string& line) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  if (op == "devices") return noMore(in) ? std::to_string(camera.deviceCount()) : "error bad request";
  static const char* const ops[] = {"sensors", "name", "profiles", "open", "start", "stop", "close", "poll"};
  bool known = false;
  for (const char* o : ops) known = known || op == o;
  int d = 0, s = 0, profile = 0;
  // The words are read in order, and how many are needed depends on the operation: sensors takes a
  // device, open takes device, sensor and profile, the rest device and sensor. So "open 0 1 2"
  // gives d 0, s 1, profile 2, while "poll 0" is a bad request.
  if (!known || !index(in, d) || (op != "sensors" && !index(in, s)) || (op == "open" && !index(in, profile)) ||
      !noMore(in))
    return "error bad request";
  try {
    return run(camera, op, d, s, profile);
  } catch (const Error& e) {
    std::string why = e.what();
    // A line break inside the text would end the answer early and leave the rest to be read as the
    // next answer.
    for (char& c : why)
      if (c == '\n' || c == '\r') c = ' ';
    return "error " + why;
  }
}

namespace {

class WireCamera : public CameraBackend {
 public:
  explicit WireCamera(const std::string& path) : bus_(path, MAX_LINE) {}

  int deviceCount() override {
    std::string a;
    // Unlike the other calls, a failed exchange here is no error, so a program without a camera
    // just sees no devices.
    if (!bus_.ask("devices", a)) return 0;  // no bus: no camera
    return count(a);
  }
  int sensorCount(int d) override { return count(ask("sensors " + std::to_string(d))); }
  std::string sensorName(int d, int s) override { return okText(ask(call("name", d, s))); }
  std::vector<Format> profileFormats(int d, int s) override {
    std::istringstream in(okText(ask(call("profiles", d, s))));
    std::vector<Format> out;
    int f = 0;
    while (index(in, f) && out.size() < 64) out.push_back(static_cast<Format>(f));
    return out;
  }
  // okText is called for its check alone: it throws unless the answer is an ok.
  void open(int d, int s, int profile) override { okText(ask(call("open", d, s) + " " + std::to_string(profile))); }
  void start(int d, int s) override { okText(ask(call("start", d, s))); }
  void stop(int d, int s) override { okText(ask(call("stop", d, s))); }
  void close(int d, int s) override { okText(ask(call("close", d, s))); }
  bool poll(int d, int s, Pose& pose) override {
    std::string a = ask(call("poll", d, s));
    bool have = false;
    if (cameraWireParsePoll(a, have, pose)) return have;
    okText(a);  // an error answer throws its own text
    // Reached when the line starts as an ok answer but its pose does not parse.
    throw Error("garbled camera answer");
  }

 private:
  LineClient bus_;

  static std::string call(const char* op, int d, int s) {
    return std::string(op) + " " + std::to_string(d) + " " + std::to_string(s);
  }
  static int count(const std::string& a) {
    std::istringstream in(a);
    int n = 0;
    // More than 16 is taken as garbage, which also bounds the loops that run over the count.
    if (!index(in, n) || !noMore(in) || n > 16) throw Error("garbled camera answer");
    return n;
  }
  // The text after "ok"; an "error" answer throws its text.
  static std::string okText(const std::string& a) {
    if (a == "ok") return "";
    // The space is part of the match, so "ok abc" gives "abc" while "okay" counts as garbled.
    if (a.rfind("ok ", 0) == 0) return a.substr(3);
    if (a.rfind("error ", 0) == 0) throw Error(a.substr(6));
    throw Error("garbled camera answer");
  }
  std::string ask(const std::string& line) {
    std::string answer;
    if (!bus_.ask(line, answer)) throw Error("camera not answering");
    return answer;
  }
};

}  // namespace

// The caller owns the returned client.
CameraBackend* cameraWireClient(const std::string& socketPath) { return new WireCamera(socketPath); }

}  // namespace qxrs
