/*
 * Runs the camera on a thread of its own and handles that thread's start and stop. The loop sleeps
 * 50 ms before each pass, and a flag in the shared item ends it. Poses reach the main loop through
 * the same item.
 */
#include "realsense/realsense.h"

#include <cstdio>

#include "platform/seams/qx_platform.h"
#include "realsense/realsense_camera.h"
#include "utils/gen_utils.h"

namespace qxrobot {

std::atomic<bool> realsenseNeeded{true};
std::atomic<double> realsenseLockTimeout{0.0};

int RealsenseItem::getPayloadData(uint8_t* buf) {
  // Held over the three reads, so x, y and z belong to one pose. buf needs room for 12 bytes.
  std::lock_guard<std::mutex> guard(lock_);
  const int32_t values[3] = {positionValue.x, positionValue.y, positionValue.z};
  for (int i = 0; i < 3; i++) {
    uni_8x4_32 v;
    v.vi32 = values[i];
    copy_4bytes_to_ptr(v, buf + 4 * i);
  }
  return 12;
}

namespace {

constexpr uint32_t PASS_SLEEP_US = 50000;

void Realsense_Thread_(RealsenseItem* item) {
  RealsenseCamera camera(*item);
  camera.begin();
  while (!item->terminationRequired.load()) {
    platform_sleep_us(PASS_SLEEP_US);
    camera.pass();
  }
  camera.end();
  std::printf("Close RealSense thread \r");
}

}  // namespace

RealsenseItem* realsense_init() {
  RealsenseItem* item = new RealsenseItem;
  std::printf("   RealSense object ready\r");
  item->thread_ = std::thread(Realsense_Thread_, item);
  return item;
}

void realsense_deinit(RealsenseItem* item) {
  if (!item) return;
  std::printf("Stop Realsense item \r");
  // The flag is looked at between passes, so join() can wait over half a second when pass() is
  // idling.
  item->terminationRequired.store(true);
  if (item->thread_.joinable()) item->thread_.join();
}

}  // namespace qxrobot
