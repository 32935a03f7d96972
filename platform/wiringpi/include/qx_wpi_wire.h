// Messages between our GPIO stand-in and a simulator process over a Unix
// SOCK_SEQPACKET socket (one message per packet). On connecting, the simulator sends
// one kHello packet carrying the descriptor of the shared pin bank (SCM_RIGHTS).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxwpi {

enum WireType : uint8_t {
  kHello = 1,     // sim -> program: [type][u32 bank size], descriptor attached
  kPinEvent = 2,  // program -> sim: [type][n][n x (pin, mode, output level)]
  kSpiXfer = 3,   // program -> sim: [type][channel][seq][n][n x (pin, mode, level)][data...];
                  // answer [type][ok][seq][data...]; seq tells a late answer from the awaited one
  kSpiSetup = 4,  // program -> sim: [type][channel][u32 speed]; no answer
};

constexpr int kWireMaxData = 70000;  // largest transfer carried in one packet
constexpr size_t kWireXferHead = 4;   // bytes before the pin events of a transfer
constexpr size_t kWireAnswerHead = 3;  // bytes before the data of a transfer's answer
// A transfer whose answer has not come within this time fails (the link's failed
// transfer), so a stalled simulator never hangs the program.
constexpr int kWireAnswerTimeoutMs = 1000;

// Environment variables read by the stand-in.
constexpr const char* kEnvSocket = "QX_MBSIM_SOCKET";     // simulator socket path
constexpr const char* kEnvSetupFail = "QX_WIRINGPI_FAIL";  // "1": wiringPiSetup fails

}  // namespace qxwpi
