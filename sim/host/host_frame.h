// Request and answer frames of the host request protocol as a host application builds
// and reads them (written from the frame layout, independent of the modem's code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t HOST_ADDRESS_MODEM = 255;

// The bytes with their CRC-16/MODBUS appended, low byte first.
Bytes hostWithCrc(Bytes frame);
// The CRC computed over the whole frame, its two CRC bytes included, is zero.
bool hostCrcOk(const Bytes& frame);

// [address][3][code, 16 bits][mode][option][CRC].
Bytes hostReadRequest(uint8_t address, uint16_t code, uint8_t mode, uint8_t option = 0);
// [address][function 16 or 17][code][mode][option][n][data][CRC]; false-free: the data
// is cut to 255 - 9 bytes so that the frame's size fits its 8-bit count.
Bytes hostWriteRequest(uint8_t address, uint8_t function, uint16_t code, uint8_t mode, uint8_t option,
                       const Bytes& data);

// One line describing an answer: its kind, address and fields.
std::string hostDescribeAnswer(const Bytes& answer);

}  // namespace qxsim
