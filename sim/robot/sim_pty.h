// One raw pseudo-terminal standing in for a serial line of the robot. Both ends stay
// open for the simulator's life, so the robot can close and reopen its end (as it does
// with a silent port) without the line hanging up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

class SimPty {
 public:
  SimPty() = default;
  ~SimPty();
  SimPty(const SimPty&) = delete;
  SimPty& operator=(const SimPty&) = delete;

  // Opens the pair and links linkPath to the terminal's device (replacing a link).
  bool open(const std::string& linkPath);
  void close();

  // Writes bytes to the robot's side; false when they could not all be written.
  bool write(const std::vector<uint8_t>& bytes);
  // Collects what the robot wrote since the last call into received().
  void drain();
  // Reads what the robot wrote since the last read, without keeping it.
  std::vector<uint8_t> readNew();
  const std::vector<uint8_t>& received() const { return received_; }
  int masterFd() const { return master_; }
  const std::string& device() const { return device_; }
  const std::string& link() const { return link_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::string link_;
  std::vector<uint8_t> received_;
};

}  // namespace qxsim
