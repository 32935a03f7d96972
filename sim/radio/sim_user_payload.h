// User payload between the modem and a simulated device (function 116), in both
// directions: the data of a block the modem sent, read from the frame the device heard
// ([0x80][n][n data bytes], zero-filled to the frame's fixed size), and the frame a
// device sends with its own block ([sender][116][0][n][data][CRC]). Written from the
// frame layouts, apart from the modem's own code.
#pragma once

#include <cstddef>
#include <string>

#include "sim/radio/sim_radio_device.h"

namespace qxsim {

constexpr uint8_t kUserPayloadFunction = 116;
constexpr uint8_t kUserPayloadToDeviceFlag = 0x80;
// The most a device sends in one block (what the modem keeps of one).
constexpr size_t kUserPayloadDeviceMax = 58;

// The data of a user payload the modem sent; false (data untouched) for another
// function, a frame without its two header bytes, another flag byte or a size byte that
// reaches beyond the frame.
bool simDecodeUserPayload(const SimRadioRequest& rq, Bytes* data);
// The frame of a device's own block; false when the data is empty or longer than
// kUserPayloadDeviceMax.
bool simUserPayloadFrame(uint8_t sender, const Bytes& data, Bytes* frame);
// "<time> <data hex>" for each user payload the device heard, oldest first.
std::string simUserPayloadLines(const SimRadioDevice& d);

}  // namespace qxsim
