// The cycle requests of the device radio protocol: the 'V' ultrasonic channels broadcast
// and the 'S' range read, built by the cycle helpers and handed to the radio.
#pragma once

#include <cstdint>

class Device;

// Broadcasts the channels request naming the device. False for a null device or one
// not in the device list, and when the radio refused it.
bool mb_master_send_force_us_chans(Device* device);
// Asks the device for its range result of the transmitter it saved. False for an
// address not in the device list, and when the radio refused it.
bool mb_master_send_read_us_range_result(uint8_t address);

// Broadcasts the time reset for the cycle's transmitter, built by the cycle of the
// inverse or non-inverse system, as the start of a new measurement cycle. False for a
// null or unlisted device, when the cycle built nothing, or when the radio refused it.
bool mb_master_send_time_reset(Device* device);
// Asks the oscilloscope's receiver for the trace it heard ('Z'). False for an address
// not in the device list or when the radio refused it.
bool mb_master_send_read_ultrasound_rcv_data(uint8_t address);

// Where the frames go: the device radio protocol's request path unless a test puts a
// recorder in its place (null restores it).
using MbMasterCycleSender = bool (*)(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs);
void mb_master_cycle_set_sender(MbMasterCycleSender sender);
