// Raising and clearing device requests. Other modules raise a request for a device
// here; the request layer queues, sends and retries it.
#pragma once

#include <cstdint>

class Device;

enum DevRequestSrc : uint8_t { drsInternal = 0, drsExternal = 1 };
enum RemoteAccessStatus : uint8_t { racEnabled = 0, racDisabled = 1, racBusy = 2 };

// Options: bit 0 internal delayed retry (flag only), bit 1 the host request is a write,
// bit 2 the host does not wait for the device's reply.
RemoteAccessStatus router_dev_com_set_access_needed(Device* dev, uint8_t requestId, uint8_t mode,
                                                    DevRequestSrc src, uint8_t options);
void router_dev_com_clear_access_needed(Device* dev, uint8_t requestId);
