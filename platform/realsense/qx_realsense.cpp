/*
 * Forwards calls on devices, sensors and frame queues to whichever camera backend is current. A
 * backend set with setBackend wins over the sandbox camera. Sensors and devices hold only indexes,
 * so each call looks the backend up again, and a change takes effect at the next call.
 */
#include "platform/realsense/qx_realsense.h"

#include <atomic>

#include "platform/realsense/qx_realsense_wire.h"
#include "platform/seams/qx_line_client.h"
#include "platform/seams/qx_platform.h"

namespace qxrs {

namespace {

// Not owned: whoever sets a backend must keep it alive while it is in use.
std::atomic<CameraBackend*> backend{nullptr};

// In the sandbox: the simulated camera when "<root>/camera.sock" is there.
CameraBackend* sandboxCamera() {
  const std::string& root = platform_root();
  if (root.empty()) return nullptr;
  static SandboxPeer<CameraBackend> camera("camera.sock", cameraWireClient);
  return camera.get(root);
}

// May give null, which devices() reports as an empty list, while camera() throws.
CameraBackend* current() {
  CameraBackend* b = backend.load();
  return b ? b : sandboxCamera();
}

CameraBackend& camera() {
  CameraBackend* b = current();
  if (!b) throw Error("no camera");
  return *b;
}

}  // namespace

void setBackend(CameraBackend* b) { backend.store(b); }

std::string Sensor::name() const { return camera().sensorName(device_, sensor_); }

std::vector<StreamProfile> Sensor::profiles() const {
  std::vector<StreamProfile> out;
  std::vector<Format> formats = camera().profileFormats(device_, sensor_);
  // The position in the backend's list becomes the profile index that open() later sends back.
  for (size_t i = 0; i < formats.size(); i++) out.push_back({static_cast<int>(i), formats[i]});
  return out;
}

void Sensor::open(const StreamProfile& p) { camera().open(device_, sensor_, p.index); }

void Sensor::start(FrameQueue& queue) {
  camera().start(device_, sensor_);
  // Runs only after a successful start, so a throw leaves the queue's earlier source in place. The
  // queue keeps its own copy of the sensor.
  queue.source_.reset(new Sensor(*this));
}

void Sensor::stop() { camera().stop(device_, sensor_); }
void Sensor::close() { camera().close(device_, sensor_); }

std::vector<Sensor> Device::sensors() const {
  std::vector<Sensor> out;
  int n = camera().sensorCount(index_);
  for (int i = 0; i < n; i++) out.emplace_back(index_, i);
  return out;
}

std::vector<Device> Context::devices() const {
  std::vector<Device> out;
  CameraBackend* b = current();
  int n = b ? b->deviceCount() : 0;
  for (int i = 0; i < n; i++) out.emplace_back(i);
  return out;
}

bool FrameQueue::poll_for_frame(Frame* frame) {
  // On a false return the caller's frame stays as it was.
  if (!source_ || !frame || capacity_ == 0) return false;
  Pose p;
  if (!camera().poll(source_->device_, source_->sensor_, p)) return false;
  frame->isPose = true;
  frame->pose = p;
  return true;
}

}  // namespace qxrs
