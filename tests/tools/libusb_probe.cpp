// Prints "shim" when the libusb the robot's backend binds to is the preloaded shim, else
// "system", for the end-to-end check of how the robot picks its USB backend.
#include <cstdio>

#include "platform/usb/qx_libusb.h"

int main() {
  std::puts(qx_libusb_is_shim() ? "shim" : "system");
  return 0;
}
