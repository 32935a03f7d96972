// A simulated device firmware's side of the multi-device update: it keeps the 32-byte
// packets of the function-118 broadcasts meant for its product, per update number, and
// answers function 119 with the mask of the blocks of 256 packets it holds whole. A
// loss rate makes it miss packets (all repeats of a packet at once), drawn from its own
// seeded generator so a run is repeatable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

constexpr uint8_t kSimFwPacketFunction = 118;
constexpr uint8_t kSimFwStatusFunction = 119;
constexpr size_t kSimFwPacketFields = 40;
constexpr size_t kSimFwPacketData = 32;
constexpr uint16_t kSimFwPacketsPerBlock = 256;
constexpr uint8_t kSimFwAny = 255;

// The fields of one broadcast, as the device reads them.
struct SimFwPacket {
  uint8_t type = 0;
  uint8_t number = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  uint8_t data[kSimFwPacketData] = {};
  uint8_t usecase = kSimFwAny;
  uint8_t options = kSimFwAny;
};

// False for fields other than exactly 40 bytes or an index outside the count.
bool simDecodeFwPacket(const Bytes& fields, SimFwPacket* out);
// [sender][119][0][0][block mask u32][CRC].
Bytes simFwStatusAnswer(uint8_t sender, uint32_t mask);

class SimFwStore {
 public:
  // Losing this share of packets (0 to 1); the draws start from seed.
  void setLoss(double rate, uint32_t seed);
  // Takes a packet heard by a device of this type, usecase and options; false when it
  // was for another product or was lost.
  bool hear(const SimFwPacket& p, uint8_t type, uint8_t usecase, uint8_t options);
  // The modem asked for the mask: packets heard from now on are drawn afresh.
  void statusAsked() { decidedIndex_ = -1; }
  // Bit b set when every packet of block b arrived (the last block may be partial).
  uint32_t blockMask() const;
  // The image as far as held: missing packets read 0xFF.
  Bytes image() const { return image_; }
  bool started() const { return started_; }
  uint8_t number() const { return number_; }
  uint16_t count() const { return count_; }
  uint16_t held() const { return held_; }
  uint32_t lost() const { return lost_; }
  // "fw number <n> packets <count> held <held> lost <lost> mask 0x<mask>".
  std::string summary() const;

 private:
  bool drawLost(uint16_t index);
  void start(const SimFwPacket& p);

  double lossRate_ = 0.0;
  uint32_t rng_ = 1;
  int decidedIndex_ = -1;  // the packet whose repeats share one draw
  bool decidedLost_ = false;
  bool started_ = false;
  uint8_t number_ = 0;
  uint16_t count_ = 0;
  uint16_t held_ = 0;
  uint32_t lost_ = 0;
  std::vector<bool> have_;
  Bytes image_;
};

}  // namespace qxsim
