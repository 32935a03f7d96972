// What a simulated mobile beacon keeps of the ulto map the modem uploads to it chunk by
// chunk (function 117, sub-code 6): each chunk is written at its offset, the chunk
// flagged last ends the map there, and every chunk is confirmed with
// [addr][117][7][bytes taken][status][CRC]. Faults: the next N confirmations are lost
// (the chunk is still kept, as when only the answer is lost on air), and a non-zero
// status (the device's confirmation status) refuses the chunk without keeping it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

class SimUltoMapStore {
 public:
  // No map held past this size: an offset beyond it is refused, never allocated.
  static constexpr uint32_t kMaxBytes = 1u << 20;
  static constexpr uint8_t kRefusedStatus = 1;  // the device's status for a chunk beyond it

  // The payload of the confirmation of a chunk heard (from sub-code 7 on; empty when the
  // confirmation is lost). A refusing status keeps nothing.
  Bytes take(const SimUltomapChunk& c, uint8_t status);
  void loseConfirmations(int n) { lose_ = n < 0 ? 0 : n; }
  void clear() { *this = SimUltoMapStore(); }

  const Bytes& bytes() const { return held_; }
  bool complete() const { return last_; }
  int chunks() const { return chunks_; }
  int confirmationsLost() const { return lost_; }
  // "size <n> last <0|1> chunks <k> lost <l>": bytes held, the end seen, chunks kept,
  // confirmations lost.
  std::string summary() const;

 private:
  Bytes held_;
  bool last_ = false;
  int chunks_ = 0;  // chunks kept
  int lose_ = 0;    // confirmations still to lose
  int lost_ = 0;
};

// One "dev <sel> ultomap ..." line from word 3 on; answers the text before "ok\n", or
// sets *why and returns false:
//   ultomap                       the summary of what the device holds
//   ultomap lose <n>              the next n confirmations are lost
//   ultomap dump <from> <count>   count bytes held from offset from, hex
//   ultomap clear                 forgets what it holds
bool simUltoMapControl(SimUltoMapStore& s, const std::vector<std::string>& words, std::string* out, const char** why);

}  // namespace qxsim
