// The robot program's USB backend over libusb-1.0 with its default context.
#pragma once

#include "platform/seams/qx_usb.h"

PlatformUsb& qx_libusb_backend();
