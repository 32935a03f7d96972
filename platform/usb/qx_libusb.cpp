#include "platform/usb/qx_libusb.h"

#include <dlfcn.h>
#include <libusb.h>

#include <cstring>

namespace {

libusb_device_handle* dev(PlatformUsbHandle* h) { return reinterpret_cast<libusb_device_handle*>(h); }

class Libusb : public PlatformUsb {
 public:
  int init() override { return libusb_init(nullptr); }
  void exit() override { libusb_exit(nullptr); }
  PlatformUsbHandle* openDevice(uint16_t vendor, uint16_t product) override {
    return reinterpret_cast<PlatformUsbHandle*>(libusb_open_device_with_vid_pid(nullptr, vendor, product));
  }
  int claimInterface(PlatformUsbHandle* h, int iface) override { return libusb_claim_interface(dev(h), iface); }
  int releaseInterface(PlatformUsbHandle* h, int iface) override { return libusb_release_interface(dev(h), iface); }
  int resetDevice(PlatformUsbHandle* h) override { return libusb_reset_device(dev(h)); }
  void close(PlatformUsbHandle* h) override { libusb_close(dev(h)); }
  int controlTransfer(PlatformUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned timeoutMs) override {
    return libusb_control_transfer(dev(h), requestType, request, value, index, data, length, timeoutMs);
  }
  int bulkTransfer(PlatformUsbHandle* h, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeoutMs) override {
    return libusb_bulk_transfer(dev(h), endpoint, data, length, transferred, timeoutMs);
  }
};

}  // namespace

PlatformUsb& qx_libusb_backend() {
  static Libusb usb;
  return usb;
}

bool qx_libusb_is_shim() {
  // The first definition in the lookup order is the one every libusb call of ours binds to.
  void* init = dlsym(RTLD_DEFAULT, "libusb_init");
  Dl_info info{};
  if (!init || !dladdr(init, &info) || !info.dli_fname) return false;
  const char* base = std::strrchr(info.dli_fname, '/');
  return std::strcmp(base ? base + 1 : info.dli_fname, "libqx_usb_shim.so") == 0;
}
