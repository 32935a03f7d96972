// A simulated mobile beacon on the robot's USB serial line: it streams positions (codes
// 1, 17 or 129) and the fused IMU (code 5) built by the modem's stream-frame codec,
// answers the robot's radio-chip (0x0102, 53 bytes) and control (0x1201, 13 bytes)
// register reads in one write with the host protocol's answer codec, its stream paused
// meanwhile, passes on write ('J') and read ('I') requests to the robot, relays stream
// frames captured elsewhere (an orbinode's UART) and captures every frame the robot
// sends. Driven from one thread (the simulator's serving loop).
//
// Control verbs (after "beacon <i> " on the robot boards' control line):
//   radio <address> cc1200|cc1101 <band> <raw channel>
//   position <x> <y> <z> [code 1|17|129] [flags]     millimetres
//   walk <x> <y> <z> <ms>                            moves there in a straight line, at an even pace
//   quaternion <qw> <qx> <qy> <qz> | quaternion off  (x 10000; a code-5 frame follows each position)
//   stream <period ms>                               0 stops
//   send J|I <code> <hex payload>                    a request to the robot
//   fault none|badcrc <n>|silence|answersize|answercrc|address0
//   burst <n>   truncated   garbage <n>              bytes at once, as a faulty line gives them
//   frames [clear]                                   "<seconds> <hex>" per captured robot frame
//   stats                                            positions, answers, relayed frames
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

using BeaconBytes = std::vector<uint8_t>;

struct BeaconRadio {
  uint8_t address = 12;
  bool cc1200 = true;
  uint8_t band = 4;
  uint8_t rawChannel = 36;
};

struct BeaconPose {
  int32_t x = 0, y = 0, z = 0;  // mm
  uint16_t code = 17;
  uint8_t flags = 0x02;  // ready, as the modem streams a good position
};

struct BeaconCapture {
  double time = 0;
  BeaconBytes bytes;
};

enum class BeaconFault { none, badCrc, silence, answerSize, answerCrc, address0 };

class SimBeacon {
 public:
  // Answers are sent in one write; the stream waits this long after one.
  static constexpr double ANSWER_QUIET_S = 0.03;

  // Bytes the robot wrote at `now` (seconds): captured frame by frame; the register
  // reads among them answered. Returns what goes back to the robot.
  BeaconBytes receive(const uint8_t* data, size_t n, double now);
  // The stream frames due at `now`; empty when none.
  BeaconBytes due(double now);
  // Seconds from now to the next stream frame; negative while not streaming.
  double untilDue(double now) const;
  // A stream frame relayed as it came (its CRC is not checked here, the robot does).
  BeaconBytes relay(const BeaconBytes& frame);
  // One control command; *out gets the bytes it sends at once.
  std::string execute(const std::string& args, double now, BeaconBytes* out);

  void setRadio(const BeaconRadio& r) { radio_ = r; }
  void setPose(const BeaconPose& p) {
    pose_ = p;
    walkEnd_ = -1;
  }
  // From where it is at `now`, to (x, y, z) mm over `seconds`.
  void walkTo(int32_t x, int32_t y, int32_t z, double seconds, double now);
  // The position it streams at `now` (the code and flags as set).
  BeaconPose poseAt(double now) const;
  void setQuaternion(int16_t qw, int16_t qx, int16_t qy, int16_t qz);
  void setPeriod(double seconds, double now);
  void setFault(BeaconFault f, int count = 0);

  BeaconBytes positionFrame(double now);
  BeaconBytes imuFrame(double now);
  // A request to the robot: FF type code size payload CRC (payload at most 248 bytes).
  static BeaconBytes request(uint8_t type, uint16_t code, const BeaconBytes& payload);
  // The register read's answer, faults applied; empty for an unknown code or silence.
  BeaconBytes answer(uint16_t code);

  const std::vector<BeaconCapture>& captures() const { return captures_; }
  int positionsSent() const { return positions_; }
  int answersSent() const { return answers_; }
  int relayed() const { return relayed_; }

 private:
  using Words = std::vector<std::string>;
  BeaconBytes streamFrame(uint16_t code, const uint8_t* payload, uint8_t size);
  BeaconBytes serveRequest(const BeaconBytes& frame, double now);
  std::string radioVerb(const Words& a, double now, BeaconBytes* out);
  std::string positionVerb(const Words& a, double now, BeaconBytes* out);
  std::string walkVerb(const Words& a, double now, BeaconBytes* out);
  std::string quaternionVerb(const Words& a, double now, BeaconBytes* out);
  std::string streamVerb(const Words& a, double now, BeaconBytes* out);
  std::string sendVerb(const Words& a, double now, BeaconBytes* out);
  std::string faultVerb(const Words& a, double now, BeaconBytes* out);
  std::string burstVerb(const Words& a, double now, BeaconBytes* out);
  std::string truncatedVerb(const Words& a, double now, BeaconBytes* out);
  std::string garbageVerb(const Words& a, double now, BeaconBytes* out);
  std::string framesVerb(const Words& a, double now, BeaconBytes* out);
  std::string statsVerb(const Words& a, double now, BeaconBytes* out);

  BeaconRadio radio_;
  BeaconPose pose_;  // where a walk starts
  BeaconPose walkTarget_;
  double walkStart_ = 0;
  double walkEnd_ = -1;  // negative: standing still
  bool imu_ = false;
  int16_t quat_[4] = {10000, 0, 0, 0};
  double period_ = 0;
  double next_ = -1;
  double quietUntil_ = 0;
  double start_ = -1;
  BeaconFault fault_ = BeaconFault::none;
  int badCrcLeft_ = 0;
  BeaconBytes pending_;
  std::vector<BeaconCapture> captures_;
  int positions_ = 0;
  int answers_ = 0;
  int relayed_ = 0;
};

// Length of the robot frame that starts at data: 00 4A code CRC (8 bytes for code 516),
// 00 49 code n data CRC, FF 03 code 00 00 CRC. 1 for a byte that starts none; 0 while
// too few bytes have come to tell.
size_t robotFrameLength(const uint8_t* data, size_t n);

// Lower-case hex without separators, as the robot lines' captures are printed.
std::string lineHex(const BeaconBytes& bytes);

}  // namespace qxsim
