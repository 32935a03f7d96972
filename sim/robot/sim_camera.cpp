/*
 * Keeps simulated devices, the open and started state of their sensors and one pending pose behind
 * a single mutex, and serves them through the camera backend calls. Calls that need a sensor go
 * through enter(), which applies unplug, planned failures and index checks before the sensor is
 * touched. A sensor must be opened before it is started and stopped before it is closed. execute()
 * turns text commands into calls of the public methods; these lock the mutex themselves, so it
 * must not hold it.
 */
#include "sim/robot/sim_camera.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qxsim {

namespace {

// The whole text has to be a finite number: "1.5x", "nan" and "inf" are refused. v may be
// overwritten even when the result is false.
bool parseFloat(const std::string& t, float& v) {
  if (t.empty() || t.size() > 32) return false;
  char* end = nullptr;
  v = std::strtof(t.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

// At most 6 characters are accepted, so strtol cannot overflow. v is written only on success.
bool parseCount(const std::string& t, int max, int& v) {
  if (t.empty() || t.size() > 6) return false;
  char* end = nullptr;
  long n = std::strtol(t.c_str(), &end, 10);
  if (!end || *end != '\0' || n < 0 || n > max) return false;
  v = static_cast<int>(n);
  return true;
}

}  // namespace

void SimCamera::hold(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  hold_ = on;
}

std::string SimCamera::execute(const std::string& args) {
  std::istringstream in(args);
  std::vector<std::string> w;
  // Reading stops at 12 words, two more than the longest command, so surplus words still fail the
  // exact size checks below.
  for (std::string t; in >> t && w.size() < 12;) w.push_back(t);
  if (w.empty()) return "error no camera command\n";
  const std::string& verb = w[0];
  if (verb == "add" && w.size() == 2 && (w[1] == "t265" || w[1] == "d435")) {
    std::vector<SimCameraSensor> sensors = {{"Stereo Module", {qxrs::Format::y8}}};
    if (w[1] == "t265") sensors.push_back({"Tracking Module", {qxrs::Format::y8, qxrs::Format::pose6dof}});
    addDevice(sensors);
    return "ok\n";
  }
  if (verb == "pose" && (w.size() == 8 || w.size() == 10)) {
    qxrs::Pose p;
    // The pointers follow the word order of the command, so word i + 1 goes to field i. The pose
    // is pushed only after all words have parsed, so a bad command leaves the pending pose alone.
    float* f[] = {&p.tx, &p.ty, &p.tz, &p.qx, &p.qy, &p.qz, &p.qw};
    for (size_t i = 0; i < 7; i++)
      if (!parseFloat(w[i + 1], *f[i])) return "error bad pose\n";
    int tc = 0, mc = 0;
    // Without the two optional words both confidences stay 0.
    if (w.size() == 10 && (!parseCount(w[8], 255, tc) || !parseCount(w[9], 255, mc))) return "error bad pose\n";
    p.tracker_confidence = static_cast<uint8_t>(tc);
    p.mapper_confidence = static_cast<uint8_t>(mc);
    pushPose(p);
    return "ok\n";
  }
  if (verb == "hold" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    hold(w[1] == "on");
    return "ok\n";
  }
  int n = 0;
  // A count of 0 cancels the failures still pending for that call. The name is not checked here;
  // enter() looks it up by its own call texts, which also include "name" and "profiles".
  if (verb == "fail" && w.size() == 3 && parseCount(w[2], 100000, n)) {
    failNext(w[1], n);
    return "ok\n";
  }
  if (verb == "unplug" && w.size() == 1) {
    unplug();
    return "ok\n";
  }
  std::string out;
  if (verb == "calls") {
    for (const std::string& c : calls()) out += c + "\n";
  } else if (verb == "polls") {
    out = std::to_string(polls()) + "\n";
  } else if (verb == "clear") {
    clearCaptures();
  } else {
    return "error unknown camera command\n";
  }
  return out + "ok\n";
}

int SimCamera::addDevice(const std::vector<SimCameraSensor>& sensors) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<SensorState> d;
  for (const SimCameraSensor& s : sensors) d.push_back({s, false, false});
  devices_.push_back(d);
  return static_cast<int>(devices_.size()) - 1;
}

// There is one pose slot for the whole camera, not one per sensor, so the first started sensor to
// poll takes it.
void SimCamera::pushPose(const qxrs::Pose& pose) {
  std::lock_guard<std::mutex> g(lock_);
  pose_ = pose;
  havePose_ = true;
}

void SimCamera::failNext(const std::string& call, int n) {
  std::lock_guard<std::mutex> g(lock_);
  failures_[call] = n;
}

void SimCamera::unplug() {
  std::lock_guard<std::mutex> g(lock_);
  unplugged_ = true;
}

std::vector<std::string> SimCamera::calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

int SimCamera::polls() const {
  std::lock_guard<std::mutex> g(lock_);
  return polls_;
}

// Bad indexes give false here instead of an error, and neither unplug nor planned failures affect
// the result.
bool SimCamera::running(int device, int sensor) const {
  std::lock_guard<std::mutex> g(lock_);
  if (device < 0 || device >= static_cast<int>(devices_.size())) return false;
  const std::vector<SensorState>& d = devices_[static_cast<size_t>(device)];
  return sensor >= 0 && sensor < static_cast<int>(d.size()) && d[static_cast<size_t>(sensor)].started;
}

// Devices, the pending pose and planned failures are kept.
void SimCamera::clearCaptures() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
  polls_ = 0;
}

// The caller must hold lock_ for as long as it uses the returned reference. A planned failure is
// used up before the indexes are checked, so a call with a bad index can consume one. With a count
// of 2, two calls throw and the third goes through.
SimCamera::SensorState& SimCamera::enter(const char* call, int device, int sensor) {
  if (unplugged_) throw qxrs::Error("No device connected");
  int& fail = failures_[call];
  if (fail > 0) {
    fail--;
    throw qxrs::Error(std::string(call) + " refused by the camera");
  }
  if (device < 0 || device >= static_cast<int>(devices_.size())) throw qxrs::Error("no such device");
  std::vector<SensorState>& d = devices_[static_cast<size_t>(device)];
  if (sensor < 0 || sensor >= static_cast<int>(d.size())) throw qxrs::Error("no such sensor");
  return d[static_cast<size_t>(sensor)];
}

// An unplugged camera reports 0 devices here, whereas sensorCount() throws.
int SimCamera::deviceCount() {
  std::lock_guard<std::mutex> g(lock_);
  return unplugged_ ? 0 : static_cast<int>(devices_.size());
}

int SimCamera::sensorCount(int device) {
  std::lock_guard<std::mutex> g(lock_);
  if (unplugged_ || device < 0 || device >= static_cast<int>(devices_.size())) throw qxrs::Error("no such device");
  return static_cast<int>(devices_[static_cast<size_t>(device)].size());
}

std::string SimCamera::sensorName(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  return enter("name", device, sensor).kind.name;
}

std::vector<qxrs::Format> SimCamera::profileFormats(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  return enter("profiles", device, sensor).kind.formats;
}

void SimCamera::open(int device, int sensor, int profile) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("open", device, sensor);
  if (profile < 0 || profile >= static_cast<int>(s.kind.formats.size())) throw qxrs::Error("no such profile");
  if (s.opened) throw qxrs::Error("sensor already opened");
  s.opened = true;
  // Recorded only after all checks, so the captured list holds successful opens; the other sensor
  // calls do the same.
  calls_.push_back("open " + std::to_string(device) + " " + std::to_string(sensor) + " " + std::to_string(profile));
}

void SimCamera::start(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("start", device, sensor);
  if (!s.opened || s.started) throw qxrs::Error("start without open");
  s.started = true;
  calls_.push_back("start " + std::to_string(device) + " " + std::to_string(sensor));
}

// Stopping a sensor that is not started is accepted and captured too. It stays open, so it can be
// started again without another open().
void SimCamera::stop(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("stop", device, sensor);
  s.started = false;
  calls_.push_back("stop " + std::to_string(device) + " " + std::to_string(sensor));
}

void SimCamera::close(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("close", device, sensor);
  if (s.started) throw qxrs::Error("close while streaming");
  s.opened = false;
  calls_.push_back("close " + std::to_string(device) + " " + std::to_string(sensor));
}

bool SimCamera::poll(int device, int sensor, qxrs::Pose& pose) {
  std::lock_guard<std::mutex> g(lock_);
  // Counted before enter(), so polls that throw or find no pose are included.
  polls_++;
  SensorState& s = enter("poll", device, sensor);
  // A poll of a sensor that is not started leaves the pose pending for a later poll.
  if (!s.started || !havePose_) return false;
  pose = pose_;
  // Without hold the pose is used up by this poll. With hold it stays pending; turning hold on
  // later does not bring back a pose already taken.
  havePose_ = hold_;
  return true;
}

}  // namespace qxsim
