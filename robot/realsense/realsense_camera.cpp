/*
 * Drives the tracking sensor from the camera thread: begin() picks the sensor and its stream
 * profile, pass() starts, polls or idles as two shared atomics ask, and end() stops it. A pose
 * taken from the frame queue is turned into robot axes and replaces the last one in the item under
 * the item's lock. Library errors caught here go through failed(), which tries to close the sensor
 * so that a later pass can start it afresh.
 */
#include "realsense/realsense_camera.h"

#include <cmath>
#include <cstdio>

#include "main/localtime.h"
#include "platform/seams/qx_platform.h"

namespace qxrobot {

namespace {

constexpr double DEGREES = 57.29577866666166;
constexpr uint32_t IDLE_US = 500000;
constexpr uint32_t NO_FRAME_US = 50000;

// The cast cuts toward zero: 1.2345 m gives 1234 and -1.2345 m gives -1234.
int32_t toMm(float metres) { return static_cast<int32_t>(static_cast<double>(metres) * 1000.0); }

}  // namespace

RsPositionValue realsensePoseToRobot(const qxrs::Pose& p, uint32_t timestampMs) {
  RsPositionValue v;
  v.timestamp = timestampMs;
  v.x = toMm(-p.tz);
  v.y = toMm(-p.tx);
  v.z = toMm(p.ty);
  v.tracker_confidence = p.tracker_confidence;
  v.mapper_confidence = p.mapper_confidence;
  const double w = p.qw, a = -p.qz, b = p.qx, c = -p.qy;
  // atan2 gives -180 to 180 degrees. Negative values get 360 added, then the angle is mirrored,
  // which reverses the sense of rotation: -90 becomes 270 and then 90, while 90 becomes 270. Zero
  // becomes 360, hence the range (0, 360].
  double h = std::atan2(2.0 * (w * c + a * b), w * w + a * a - b * b - c * c) * DEGREES;
  if (h < 0) h += 360.0;
  h = 360.0 - h;
  if (h < 0) h += 360.0;
  v.angle = h;
  v.ready = true;
  return v;
}

void RealsenseCamera::failed(const char* what, const qxrs::Error& e) {
  // Whatever the sensor was left in, the next start begins from closed.
  if (tracking_) {
    // Two separate tries, so that close() is still attempted when stop() throws.
    try {
      tracking_->stop();
    } catch (const qxrs::Error&) {
    }
    try {
      tracking_->close();
    } catch (const qxrs::Error&) {
    }
  }
  started_ = false;
  if (errorShown_) return;
  errorShown_ = true;
  std::printf("RealSense %s failed: %s \r\n", what, e.what());
}

void RealsenseCamera::begin() {
  {
    std::lock_guard<std::mutex> g(item_.lock_);
    item_.positionValue.ready = false;
  }
  try {
    qxrs::Context ctx;
    for (const qxrs::Device& d : ctx.devices()) {
      for (const qxrs::Sensor& s : d.sensors()) {
        std::string name = s.name();
        std::printf("Sensor info: %s \r\n", name.c_str());
        if (name == "Tracking Module") {
          std::printf("T265 found \r");
          tracking_.reset(new qxrs::Sensor(s));
        } else if (name == "Stereo Module") {
          std::printf("D435 found \r");
        }
      }
    }
    if (!tracking_) return;
    std::vector<qxrs::StreamProfile> profiles = tracking_->profiles();
    for (const qxrs::StreamProfile& p : profiles) {
      std::printf("Stream format: %d \r\n", static_cast<int>(p.format));
      if (p.format == qxrs::Format::pose6dof) profile_ = p;
    }
    // Without any profile there is nothing to open the sensor with.
    haveProfile_ = !profiles.empty();
    // With no pose profile listed the first one is used; readPose() then drops frames that are not
    // poses.
    if (haveProfile_ && profile_.format != qxrs::Format::pose6dof) profile_ = profiles[0];
  } catch (const qxrs::Error& e) {
    failed("listing", e);
    return;
  }
  startSensor();
}

void RealsenseCamera::startSensor() {
  // Called again on each active pass, so a running sensor must fall through here. After a failure
  // started_ is false and the next active pass tries once more.
  if (!tracking_ || !haveProfile_ || started_) return;
  try {
    tracking_->open(profile_);
    tracking_->start(queue_);
    started_ = true;
  } catch (const qxrs::Error& e) {
    failed("start", e);
  }
}

void RealsenseCamera::stopSensor() {
  if (!started_) return;
  started_ = false;
  try {
    tracking_->stop();
    tracking_->close();
  } catch (const qxrs::Error& e) {
    failed("stop", e);
  }
}

void RealsenseCamera::readPose() {
  qxrs::Frame f;
  bool got = false;
  try {
    got = queue_.poll_for_frame(&f) && f.isPose;
  } catch (const qxrs::Error& e) {
    failed("poll", e);
    return;
  }
  if (!got) {
    platform_sleep_us(NO_FRAME_US);
    return;
  }
  errorShown_ = false;  // the camera works again: a new failure gets its line
  // The stamp is the time of reading on the program's clock. Conversion comes before the lock,
  // which then covers just the copy.
  uint32_t stamp = static_cast<uint32_t>(getTimeFromStart() * 1000.0);
  RsPositionValue v = realsensePoseToRobot(f.pose, stamp);
  std::lock_guard<std::mutex> g(item_.lock_);
  item_.positionValue = v;
}

void RealsenseCamera::pass() {
  bool needed = realsenseNeeded.load();
  // A lock timeout still ahead pauses polling but leaves the sensor streaming; a cleared
  // realsenseNeeded also stops it.
  if (getCurrentTimeSec() < realsenseLockTimeout.load() || !needed) {
    if (!needed) stopSensor();
    platform_sleep_us(IDLE_US);
    return;
  }
  if (!tracking_) return;
  startSensor();
  if (started_) readPose();
}

}  // namespace qxrobot
