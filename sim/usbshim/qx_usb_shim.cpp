// libqx_usb_shim.so: preloaded (LD_PRELOAD) into qx_robot under test, it stands in for
// exactly the libusb-1.0 functions the program imports and forwards each call to the
// simulated USB bus of "$QX_ROOT/usb.sock" (qx_robotsim), through the same line client
// as the sandbox's seam. Without QX_ROOT or without the socket there is no device, so a
// robot under test never reaches the machine's own USB. Only these functions are
// exported (usb_shim.map).
#include <libusb.h>

#include <cstdlib>
#include <string>

#include "platform/seams/qx_usb_wire.h"

namespace {

PlatformUsb& bus() {
  const char* root = std::getenv("QX_ROOT");
  if (!root || !*root) return usbNoDevices();
  return usbSandboxBus(root);
}

PlatformUsbHandle* handle(libusb_device_handle* h) { return reinterpret_cast<PlatformUsbHandle*>(h); }

// The one context a caller asking for its own gets; the bus has no contexts.
char context;

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  int rc = bus().init();
  if (ctx) *ctx = rc == 0 ? reinterpret_cast<libusb_context*>(&context) : nullptr;
  return rc;
}

void LIBUSB_CALL libusb_exit(libusb_context*) { bus().exit(); }

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, uint16_t vendor,
                                                                  uint16_t product) {
  return reinterpret_cast<libusb_device_handle*>(bus().openDevice(vendor, product));
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int iface) {
  return bus().claimInterface(handle(h), iface);
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int iface) {
  return bus().releaseInterface(handle(h), iface);
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* h) { return bus().resetDevice(handle(h)); }

void LIBUSB_CALL libusb_close(libusb_device_handle* h) { bus().close(handle(h)); }

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* h, uint8_t requestType, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                        unsigned int timeout) {
  return bus().controlTransfer(handle(h), requestType, request, value, index, data, length, timeout);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout) {
  return bus().bulkTransfer(handle(h), endpoint, data, length, transferred, timeout);
}

}  // extern "C"
