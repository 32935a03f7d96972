#include "sim/robot/sim_camera.h"

namespace qxsim {

int SimCamera::addDevice(const std::vector<SimCameraSensor>& sensors) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<SensorState> d;
  for (const SimCameraSensor& s : sensors) d.push_back({s, false, false});
  devices_.push_back(d);
  return static_cast<int>(devices_.size()) - 1;
}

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

bool SimCamera::running(int device, int sensor) const {
  std::lock_guard<std::mutex> g(lock_);
  if (device < 0 || device >= static_cast<int>(devices_.size())) return false;
  const std::vector<SensorState>& d = devices_[static_cast<size_t>(device)];
  return sensor >= 0 && sensor < static_cast<int>(d.size()) && d[static_cast<size_t>(sensor)].started;
}

void SimCamera::clearCaptures() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
  polls_ = 0;
}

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
  return enter("name", device, sensor).spec.name;
}

std::vector<qxrs::Format> SimCamera::profileFormats(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  return enter("profiles", device, sensor).spec.formats;
}

void SimCamera::open(int device, int sensor, int profile) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("open", device, sensor);
  if (profile < 0 || profile >= static_cast<int>(s.spec.formats.size())) throw qxrs::Error("no such profile");
  if (s.opened) throw qxrs::Error("sensor already opened");
  s.opened = true;
  calls_.push_back("open " + std::to_string(device) + " " + std::to_string(sensor) + " " + std::to_string(profile));
}

void SimCamera::start(int device, int sensor) {
  std::lock_guard<std::mutex> g(lock_);
  SensorState& s = enter("start", device, sensor);
  if (!s.opened || s.started) throw qxrs::Error("start without open");
  s.started = true;
  calls_.push_back("start " + std::to_string(device) + " " + std::to_string(sensor));
}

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
  polls_++;
  SensorState& s = enter("poll", device, sensor);
  if (!s.started || !havePose_) return false;
  pose = pose_;
  havePose_ = false;
  return true;
}

}  // namespace qxsim
