// The tracking camera's shared record: the camera thread leaves the latest pose here
// under lock_, the main loop takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qxrobot {

struct RsPositionValue {
  uint32_t timestamp = 0;  // ms since program start
  int32_t x = 0, y = 0, z = 0;  // mm, robot frame
  uint8_t tracker_confidence = 0;
  uint8_t mapper_confidence = 0;
  double angle = 0;  // heading in degrees, (0, 360]
  bool highResolution = false;
  bool ready = false;  // a new pose waits; the consumer clears it
};

struct RsDistanceValue {
  uint32_t timestamp = 0;
  uint16_t left_distance_mm = 0;
  uint16_t right_distance_mm = 0;
  bool ready = false;
};

struct RealsenseItem {
  std::mutex lock_;
  std::thread thread_;
  std::atomic<bool> terminationRequired{false};
  RsPositionValue positionValue;
  RsDistanceValue distanceValue;

  // x, y, z of the pose as three little-endian int32; returns 12.
  int getPayloadData(uint8_t* buf);
};

// Read by the camera thread once per pass, written by the main loop.
extern std::atomic<bool> realsenseNeeded;
extern std::atomic<double> realsenseLockTimeout;

// Creates the camera object and starts its thread (which idles without a camera).
RealsenseItem* realsense_init();
// Nothing for a null item; otherwise stops and joins the camera thread.
void realsense_deinit(RealsenseItem* item);

}  // namespace qxrobot
