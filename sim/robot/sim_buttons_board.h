// The simulated buttons board: the frames it sends for a mask of pushed buttons, with
// the faults a real board or line can show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

enum class ButtonsFault {
  none,
  differ,   // the two state copies differ (CRC still good)
  badcrc,   // CRC broken
  second,   // wrong second byte (0x38)
  silence,  // nothing is sent
};

// Parses "none", "differ", "badcrc", "second", "silence"; false for anything else.
bool buttonsFaultFromName(const std::string& name, ButtonsFault& fault);

class SimButtonsBoard {
 public:
  void setFault(ButtonsFault f) { fault_ = f; }
  ButtonsFault fault() const { return fault_; }
  // The bytes the board sends for mask under the current fault (empty for silence).
  std::vector<uint8_t> frame(uint32_t mask) const;
  uint32_t framesSent() const { return sent_; }
  void noteSent() { sent_++; }

 private:
  ButtonsFault fault_ = ButtonsFault::none;
  uint32_t sent_ = 0;
};

}  // namespace qxsim
