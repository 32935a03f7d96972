// What the router core asks of the device request layer (request FIFO and monitor).
// The request layer replaces these bodies when it lands.
#pragma once

#include <cstdint>

// The request monitor's per-pass service (the 3 s time-out of a monitored request).
void router_dev_com_monitor_service();
// The request FIFO holds no entry.
bool router_dev_com_fifo_empty();
// Request id of the exchange being sent.
uint8_t router_dev_com_current_request_id();
// Misc command buffered for the device being addressed.
uint8_t router_dev_com_buffered_misc_cmd();
