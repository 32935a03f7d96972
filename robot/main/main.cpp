// Entry of the robot program.
#include "main/robot_main.h"
#include "platform/usb/qx_libusb.h"

int main() {
  platform_set_usb_system(&qx_libusb_backend(), qx_libusb_is_shim());
  return qxrobot::robot_main();
}
