// The Android link against a simulated phone in-process: the USB seam goes to the phone,
// every pause of the link moves the fake clock, so no test waits for real time.
#pragma once

#include <memory>
#include <string>

#include "main/android_codec.h"
#include "main/android_ctrl.h"
#include "main/robot_utils.h"
#include "platform/seams/qx_usb.h"
#include "robot_fixture.h"
#include "sim/robot/sim_phone.h"

class AndroidLinkTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    qxrobot::androidInit();
    platform_set_usb_hook(&usb);
    platform_set_sleep_hook([this](uint32_t us) { clock.advance(us / 1e6); });
  }
  void TearDown() override {
    qxrobot::androidDisconnect();
    platform_set_usb_hook(nullptr);
    qxrobot::nimbet_1 = qxrobot::nimbet_2 = nullptr;
    RobotTest::TearDown();
  }

  // Connects to the phone in the given mode, console kept out of the test's capture.
  void connectIn(qxsim::PhoneMode mode) {
    phone.setMode(mode);
    ASSERT_TRUE(qxrobot::androidConnectTry());
    phone.clearCaptures();
  }
  void passes(int n) {
    for (int i = 0; i < n; i++) qxrobot::androidLinkPass();
  }
  int packetsOf(uint16_t id) const {
    int n = 0;
    for (const Bytes& p : phone.packets()) n += qxrobot::get_uint16(p.data() + 2) == id;
    return n;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  qxsim::SimPhone phone;
  qxsim::SimPhoneUsb usb{phone};
};
