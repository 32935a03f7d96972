#include "router/router_dev_com.h"

#include "Device/device.h"
#include "Device/device_requests.h"

// Placeholder until the request layer (queue, busy and sleep checks, request monitor)
// is built: the request is only recorded in the device.
RemoteAccessStatus router_dev_com_set_access_needed(Device* dev, uint8_t requestId, uint8_t mode,
                                                    DevRequestSrc /*src*/, uint8_t /*options*/) {
  if (!dev) return racDisabled;
  if (mode == 4) mode = 0;  // monitored requests are stored with mode 0
  return setDeviceRequestFlag(dev, requestId, mode) ? racEnabled : racDisabled;
}

// Placeholder until the request layer is built: clears the device's flag only.
void router_dev_com_clear_access_needed(Device* dev, uint8_t requestId) { clearDeviceRequestFlag(dev, requestId); }
