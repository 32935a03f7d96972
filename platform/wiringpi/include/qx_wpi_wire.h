// Messages between our GPIO stand-in and a simulator process over a Unix
// SOCK_SEQPACKET socket (one message per packet). On connecting, the simulator sends
// one kHello packet carrying the descriptor of the shared pin bank (SCM_RIGHTS).
#pragma once

#include <cstdint>

namespace qxwpi {

enum WireType : uint8_t {
  kHello = 1,     // sim -> program: [type][u32 bank size], descriptor attached
  kPinEvent = 2,  // program -> sim: [type][n][n x (pin, mode, output level)]
  kSpiXfer = 3,   // program -> sim: [type][channel][n][n x (pin, mode, level)][data...];
                  // answer [type][ok][data...]
  kSpiSetup = 4,  // program -> sim: [type][channel][u32 speed]; no answer
};

constexpr int kWireMaxData = 70000;  // largest transfer carried in one packet

// Environment variables read by the stand-in.
constexpr const char* kEnvSocket = "QX_MBSIM_SOCKET";     // simulator socket path
constexpr const char* kEnvSetupFail = "QX_WIRINGPI_FAIL";  // "1": wiringPiSetup fails

}  // namespace qxwpi
