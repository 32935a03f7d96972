// Router state and actions the stream output needs and the router does not offer yet.
// Each stands for the router function named in its comment.
#pragma once

#include <cstdint>

// getSystemTimeGlobal: ms since 1970 of a work-time stamp (the stamp itself until the
// host has synchronised the time).
uint64_t router_stream_global_time(uint32_t localStamp_ms);
// Router::setAllDevicesTelemetryNeeded: device flag 0x20 on every device but the modem.
void router_stream_set_all_devices_telemetry_needed();
// fillTimingsIA / fillTimingsNIA: the timing record of the last inverse or non-inverse
// cycle into buf (at least 128 bytes); returns its length, 0 when there is none.
uint8_t fillTimingsIA(uint8_t* buf);
uint8_t fillTimingsNIA(uint8_t* buf);
