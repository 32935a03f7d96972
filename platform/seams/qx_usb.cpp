#include "platform/seams/qx_usb.h"

#include <atomic>

#include "platform/seams/qx_platform.h"
#include "platform/seams/qx_usb_wire.h"

namespace {

std::atomic<PlatformUsb*> hook{nullptr};
std::atomic<PlatformUsb*> systemUsb{nullptr};
std::atomic<bool> systemServesSandbox{false};

}  // namespace

PlatformUsb& platform_usb() {
  if (PlatformUsb* h = hook.load()) return *h;
  const std::string& root = platform_root();
  PlatformUsb* s = systemUsb.load();
  if (!root.empty()) return s && systemServesSandbox.load() ? *s : usbSandboxBus(root);
  return s ? *s : usbNoDevices();
}

void platform_set_usb_hook(PlatformUsb* usb) { hook.store(usb); }
void platform_set_usb_system(PlatformUsb* usb, bool servesSandbox) {
  systemServesSandbox.store(servesSandbox);
  systemUsb.store(usb);
}
