// The camera thread's work: find the tracking sensor, start and stop it as the position
// fusion asks, and turn each pose into the robot's frame in the shared record.
#pragma once

#include <string>

#include "platform/realsense/qx_realsense.h"
#include "realsense/realsense.h"

namespace qxrobot {

// A camera pose in the robot's frame: mm, heading in (0, 360]; ready set.
RsPositionValue realsensePoseToRobot(const qxrs::Pose& pose, uint32_t timestampMs);

class RealsenseCamera {
 public:
  explicit RealsenseCamera(RealsenseItem& item) : item_(item) {}
  // Lists the sensors and starts the tracking one.
  void begin();
  // One pass of the thread after its 50 ms sleep.
  void pass();
  // The thread ends: a running sensor is stopped and closed.
  void end() { stopSensor(); }
  bool started() const { return started_; }
  bool hasTracking() const { return tracking_ != nullptr; }

 private:
  RealsenseItem& item_;
  std::unique_ptr<qxrs::Sensor> tracking_;
  qxrs::FrameQueue queue_{1};
  qxrs::StreamProfile profile_;
  bool haveProfile_ = false;
  bool started_ = false;
  bool errorShown_ = false;

  void startSensor();
  void stopSensor();
  void readPose();
  // A camera-layer failure: one line until a pose arrives again; not started.
  void failed(const char* what, const qxrs::Error& e);
};

}  // namespace qxrobot
