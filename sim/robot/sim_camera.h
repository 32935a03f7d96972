// A simulated tracking camera behind the camera layer: devices with named sensors and
// their stream profile formats, poses handed out one by one, errors on a chosen call,
// unplug. Every open, start, stop, close and poll is captured. Thread-safe.
//
// Control verbs (after "camera " on the robot boards' control line):
//   add t265|d435   (a device with "Stereo Module" [and "Tracking Module": y8, 6-DoF pose])
//   pose <tx> <ty> <tz> <qx> <qy> <qz> <qw> [<tracker> <mapper>]   hold on|off
//   (hold: every poll gets the last pose again, so poses come at the poll rate)
//   fail <call> <n>   unplug   calls (one a line)   polls   clear
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/realsense/qx_realsense.h"

namespace qxsim {

struct SimCameraSensor {
  std::string name;
  std::vector<qxrs::Format> formats;
};

class SimCamera : public qxrs::CameraBackend {
 public:
  // A device with these sensors; returns its index.
  int addDevice(const std::vector<SimCameraSensor>& sensors);
  // The next poll of a started sensor gets this pose (the newest one wins: capacity 1).
  void pushPose(const qxrs::Pose& pose);
  // The next n calls of the name ("open", "start", "stop", "close", "poll") throw.
  void failNext(const std::string& call, int n = 1);
  void unplug();
  void hold(bool on);
  std::string execute(const std::string& args);

  // Captures: "open <dev> <sensor> <profile>", "start <dev> <sensor>", ..., polls counted.
  std::vector<std::string> calls() const;
  int polls() const;
  bool running(int device, int sensor) const;
  void clearCaptures();

  int deviceCount() override;
  int sensorCount(int device) override;
  std::string sensorName(int device, int sensor) override;
  std::vector<qxrs::Format> profileFormats(int device, int sensor) override;
  void open(int device, int sensor, int profile) override;
  void start(int device, int sensor) override;
  void stop(int device, int sensor) override;
  void close(int device, int sensor) override;
  bool poll(int device, int sensor, qxrs::Pose& pose) override;

 private:
  struct SensorState {
    SimCameraSensor kind;
    bool opened = false, started = false;
  };
  mutable std::mutex lock_;
  std::vector<std::vector<SensorState>> devices_;
  bool unplugged_ = false;
  bool havePose_ = false;
  bool hold_ = false;
  qxrs::Pose pose_;
  std::map<std::string, int> failures_;
  std::vector<std::string> calls_;
  int polls_ = 0;

  // Held: lock_. The sensor, after the fault and unplug checks of a call.
  SensorState& enter(const char* call, int device, int sensor);
};

}  // namespace qxsim
