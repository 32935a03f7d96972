#include "platform/seams/qx_usb.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/seams/qx_platform.h"
#include "platform/seams/qx_usb_wire.h"

namespace {

// A machine without USB devices: the library starts, nothing is ever found.
class NoUsb : public PlatformUsb {
 public:
  int init() override { return 0; }
  void exit() override {}
  PlatformUsbHandle* openDevice(uint16_t, uint16_t) override { return nullptr; }
  int claimInterface(PlatformUsbHandle*, int) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  int releaseInterface(PlatformUsbHandle*, int) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  int resetDevice(PlatformUsbHandle*) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  void close(PlatformUsbHandle*) override {}
  int controlTransfer(PlatformUsbHandle*, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                      unsigned) override {
    return PLATFORM_USB_ERROR_NO_DEVICE;
  }
  int bulkTransfer(PlatformUsbHandle*, uint8_t, uint8_t*, int, int* transferred, unsigned) override {
    if (transferred) *transferred = 0;
    return PLATFORM_USB_ERROR_NO_DEVICE;
  }
};

NoUsb noUsb;
std::atomic<PlatformUsb*> hook{nullptr};
std::atomic<PlatformUsb*> systemUsb{nullptr};

// In the sandbox: the simulated bus when "<root>/usb.sock" is there, else no devices.
PlatformUsb& sandboxUsb(const std::string& root) {
  static std::mutex lock;
  static std::string busRoot;
  static std::unique_ptr<PlatformUsb> bus;
  std::lock_guard<std::mutex> g(lock);
  if (!bus || busRoot != root) {
    std::string path = root + "/usb.sock";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return noUsb;
    bus.reset(usbWireClient(path));
    busRoot = root;
  }
  return *bus;
}

}  // namespace

PlatformUsb& platform_usb() {
  if (PlatformUsb* h = hook.load()) return *h;
  const std::string& root = platform_root();
  if (!root.empty()) return sandboxUsb(root);
  if (PlatformUsb* s = systemUsb.load()) return *s;
  return noUsb;
}

void platform_set_usb_hook(PlatformUsb* usb) { hook.store(usb); }
void platform_set_usb_system(PlatformUsb* usb) { systemUsb.store(usb); }
