// Control of our GPIO stand-in (not part of the board's library). A peer that lives in
// the same process (a simulated motherboard in a unit test) attaches its pin bank and
// its transfer handler; without one, wiringPiSetup connects to the simulator socket
// named by QX_MBSIM_SOCKET, and with neither, inputs read at their pull level and SPI
// transfers clock in nothing, as with no peer wired up.
#pragma once

#include <cstdint>
#include <functional>

#include "qx_wpi_pins.h"

namespace qxwpi {

class Peer {
 public:
  virtual ~Peer() = default;
  // The program changed a pin's mode, pull or output level (already in the bank).
  virtual void pinChanged(int pin) = 0;
  // One full-duplex transfer in place; returns len or -1.
  virtual int spiTransfer(int channel, uint8_t* data, int len) = 0;
};

// Attaches an in-process peer (nullptr detaches and drops any socket connection).
void attachPeer(PinBank* bank, Peer* peer);
// Makes the next wiringPiSetup calls fail (as with no GPIO access), or not.
void setSetupFails(bool fails);
// Replaces the sleep of delay() (tests move a fake clock instead); empty restores it.
void setDelayHook(std::function<void(unsigned int ms)> hook);
// True while a simulator process is connected.
bool socketConnected();

}  // namespace qxwpi
