// The tracking camera as the robot program uses it: a context with its devices, each
// device's sensors (name, stream profiles, open, start into a frame queue, stop, close),
// a frame queue of capacity 1 polled without waiting, and pose frames. Failures of the
// camera throw qxrs::Error. The layer reads a backend: one set by a test, else in the
// sandbox the simulated camera of "<root>/camera.sock" (qx_realsense_wire.h); without
// one there is no device. The board's camera library is not part of this build.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxrs {

enum class Format : int { any = 0, y8 = 9, pose6dof = 31 };

struct Pose {
  float tx = 0, ty = 0, tz = 0;          // metres
  float qx = 0, qy = 0, qz = 0, qw = 1;  // rotation quaternion
  uint8_t tracker_confidence = 0, mapper_confidence = 0;
};

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a camera library provides, by device and sensor index.
class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  virtual int deviceCount() = 0;
  virtual int sensorCount(int device) = 0;
  virtual std::string sensorName(int device, int sensor) = 0;
  virtual std::vector<Format> profileFormats(int device, int sensor) = 0;
  virtual void open(int device, int sensor, int profile) = 0;
  virtual void start(int device, int sensor) = 0;
  virtual void stop(int device, int sensor) = 0;
  virtual void close(int device, int sensor) = 0;
  // The newest pose of a started sensor, without waiting; false when none is new.
  virtual bool poll(int device, int sensor, Pose& pose) = 0;
};

void setBackend(CameraBackend* backend);  // null: no camera

struct StreamProfile {
  int index = 0;
  Format format = Format::any;
};

class FrameQueue;

class Sensor {
 public:
  Sensor(int device, int sensor) : device_(device), sensor_(sensor) {}
  std::string name() const;
  std::vector<StreamProfile> profiles() const;
  void open(const StreamProfile& p);
  void start(FrameQueue& queue);
  void stop();
  void close();

 private:
  friend class FrameQueue;
  int device_, sensor_;
};

class Device {
 public:
  explicit Device(int index) : index_(index) {}
  std::vector<Sensor> sensors() const;

 private:
  int index_;
};

class Context {
 public:
  std::vector<Device> devices() const;
};

struct Frame {
  bool isPose = false;
  Pose pose;
};

// Holds at most one frame and keeps none: a poll takes the newest pose of the sensor
// started into it.
class FrameQueue {
 public:
  explicit FrameQueue(unsigned capacity = 1) : capacity_(capacity) {}
  bool poll_for_frame(Frame* frame);

 private:
  friend class Sensor;
  unsigned capacity_;
  std::unique_ptr<Sensor> source_;
};

}  // namespace qxrs
