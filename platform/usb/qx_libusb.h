// The robot program's USB backend over libusb-1.0 with its default context.
#pragma once

#include "platform/seams/qx_usb.h"

PlatformUsb& qx_libusb_backend();
// True when the libusb this process calls is the simulated bus's shim, preloaded ahead of
// the system's library (LD_PRELOAD of libqx_usb_shim.so).
bool qx_libusb_is_shim();
