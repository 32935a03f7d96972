// The USB calls of the robot's Android link, behind one interface: the program's libusb
// backend on the board, a machine with no USB devices in the sandbox (QX_ROOT), or a
// simulated phone installed by a test. The calls and results follow libusb's (0 or a
// positive count on success, a negative LIBUSB_ERROR code on failure).
#pragma once

#include <cstdint>

struct PlatformUsbHandle;  // one open device; owned by the backend

class PlatformUsb {
 public:
  virtual ~PlatformUsb() = default;
  virtual int init() = 0;
  virtual void exit() = 0;
  // The first device with these ids, opened; null when there is none.
  virtual PlatformUsbHandle* openDevice(uint16_t vendor, uint16_t product) = 0;
  virtual int claimInterface(PlatformUsbHandle* h, int iface) = 0;
  virtual int releaseInterface(PlatformUsbHandle* h, int iface) = 0;
  virtual int resetDevice(PlatformUsbHandle* h) = 0;
  virtual void close(PlatformUsbHandle* h) = 0;
  virtual int controlTransfer(PlatformUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value,
                              uint16_t index, uint8_t* data, uint16_t length, unsigned timeoutMs) = 0;
  virtual int bulkTransfer(PlatformUsbHandle* h, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                           unsigned timeoutMs) = 0;
};

// The backend in use: the test hook, else in the sandbox the program's system backend
// when that serves the sandbox (its libusb is the simulated bus's preloaded shim), else
// the simulated bus of "<root>/usb.sock" (qx_usb_wire.h) or, without it, no devices;
// outside the sandbox the program's system backend, else no devices. So the sandbox never
// reaches the machine's own USB.
PlatformUsb& platform_usb();
void platform_set_usb_hook(PlatformUsb* usb);  // null restores the default
// The program's libusb backend; servesSandbox when its calls reach the simulated bus.
void platform_set_usb_system(PlatformUsb* usb, bool servesSandbox = false);

constexpr int PLATFORM_USB_ERROR_NO_DEVICE = -4;
