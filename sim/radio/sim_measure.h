// Simulated beacons that measure ranges: how a beacon reads the time reset 'Q' and the
// range read 'S', the range it reports for a true distance (its own speed of sound,
// noise, dropouts), and the answers a cycle brings with their due times, counted from
// the moment the time reset went on air (t_TR). Every read checks the length first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/radio/sim_radio_frame.h"
#include "sim/radio/sim_telemetry.h"

namespace qxsim {

// A time reset (function 81) from the function code on.
struct SimTimeReset {
  uint8_t transmitter = 0;
  uint8_t rangeM = 0;  // measuring distance, metres
  bool txMobile = false;
  uint16_t nextWake = 0;
  Bytes receivers;  // slot order: bytes 6-11 (0 = an empty slot), then item 24's list
  uint16_t waitX10us = 0;
  uint16_t slotX10us = 0;
  uint8_t listLen = 0;  // transmitter list length L
  uint8_t mode = 0;
  // A multi-frequency cycle (transmitter 255) names its transmitters in its list: the
  // transmitter slot, the frequency mask (bit per packed filter id), the transmitters by
  // ascending filter id (0: that frequency's mobiles emit only in total emission) and
  // the mask of the mobiles that search for a submap.
  uint16_t txSlotX10us = 0;
  uint8_t freqMask = 0;
  Bytes transmitters;
  uint8_t searchMask = 0;
  bool unfrozen() const { return waitX10us == 0 && slotX10us == 0; }
  bool searchMode() const { return (mode & 0x80) != 0; }
  bool multiFrequency() const { return transmitter == 255; }
  bool totalEmission() const { return (mode & 0x01) != 0; }
};

// The transmitter list of a multi-frequency time reset, L bytes from frame byte 16:
// false (q unchanged) unless the mask has one bit per listed frequency (L - 4).
bool simDecodeMultiFrequencyList(const uint8_t* list, uint8_t L, SimTimeReset* q);

// False (with the reason, out unchanged) unless some transmitter-list length L gives
// a mode byte with its always-set bit and, with items, a walk by id that ends exactly
// at the trailing byte.
bool simDecodeTimeReset(const uint8_t* b, size_t n, SimTimeReset* out, std::string* why);

// A range read (function 83): the transmitter asked about (0: telemetry only).
struct SimRangeRead {
  uint8_t transmitter = 0;
  bool txMobile = false;
};
bool simDecodeRangeRead(const uint8_t* b, size_t n, SimRangeRead* out, std::string* why);

// The raw value a beacon reports for a distance: round((d + 70k - a) x 343 / c / mult),
// c = 331.3 + 0.606 T; 0 for no distance; at most 65535.
uint16_t simRawRange(double distanceMm, double temperatureC, int16_t paramA, uint8_t rangeScaleMult,
                     bool chipOffset);

struct SimPosition {
  double x = 0, y = 0, z = 0;  // mm
};

// A position the modem published by radio: a mobile's coordinates (87 in cm, 94 in mm)
// or a beacon of the beacons pack (95, mm).
struct SimPublished {
  uint8_t address = 0;
  uint8_t function = 0;
  SimPosition position;
  double time = 0;  // when it was on air
};
// False (out unchanged) for other functions, no item (count 0) or an item cut short.
bool simDecodePublished(const uint8_t* b, size_t n, double time, SimPublished* out);

struct SimPlannedAnswer {
  double due = 0;  // seconds of the board's clock
  Bytes frame;     // [sender][function][payload][CRC]
};

class SimMeasureWorld {
 public:
  // What the beacons assume and how the air behaves.
  double temperatureC = 23.0;
  int16_t paramA = 0;         // the modem's distance_param_a
  uint8_t rangeScaleMult = 1;
  double noiseSigmaMm = 0.0;
  bool askBeaconsPack = false;  // the transmitter's answer asks for the beacons pack
  double txAnswerDelaySec = 0.002;
  double rangeReadDelaySec = 0.002;  // within the 10 ms time-out of 'S'
  // The short telemetry block every measuring answer carries. In cases 0 and 1 its
  // word is the device's working time: whole seconds of the board's clock at the answer.
  SimShortTelemetry telemetry;

  void seed(uint32_t s) { rng_.seed(s); }
  void place(uint8_t address, const SimPosition& p) { paths_[address] = {{p}, 0.0}; }
  // A device moving at speedMmS along the points and back to the first, again and again,
  // from the first point at time 0 of the board's clock.
  void setPath(uint8_t address, const std::vector<SimPosition>& points, double speedMmS);
  bool placed(uint8_t address) const { return paths_.count(address) != 0; }
  bool positionAt(uint8_t address, double t, SimPosition* p) const;
  // The transmitters whose ranges carry the 70 mm the modem takes off again.
  void setChipOffset(uint8_t transmitter, bool on);
  void setDropout(uint8_t transmitter, uint8_t receiver, bool on);
  void setAsleep(uint8_t address, bool on);
  // A mobile beacon emitting on its ultrasound frequency (0 Hz: it emits on none).
  void setMobileFrequency(uint8_t address, uint16_t hz);

  // The distance at time t in mm; negative when either is not placed.
  double trueDistanceMm(uint8_t a, uint8_t b, double t = 0.0) const;
  // The range a receiver reports for the transmitter in a cycle of measuring distance
  // rangeM at time t (raw units): 0 beyond it, on a dropout, while either sleeps or is
  // not placed.
  uint16_t measureRaw(uint8_t transmitter, uint8_t receiver, uint8_t rangeM, double t = 0.0);

  // Keeps what a broadcast frame published (any other frame is ignored).
  void notePublished(const uint8_t* b, size_t n, double time);
  const SimPublished* published(uint8_t address) const;

  // The answers to a time reset on air at tTR; answerAirSec(size) gives a frame's air time.
  std::vector<SimPlannedAnswer> answersToTimeReset(const SimTimeReset& q, double tTR,
                                                  const std::function<double(size_t)>& answerAirSec);
  // The answer of a receiver to 'S' heard at heardAt, measured at the last time reset.
  SimPlannedAnswer answerToRangeRead(uint8_t receiver, const SimRangeRead& s, double heardAt);

 private:
  SimPlannedAnswer rangeResult(uint8_t receiver, uint8_t transmitter, uint16_t raw, double due) const;
  SimPlannedAnswer timeResetAnswer(uint8_t transmitter, double due) const;
  // A multi-frequency cycle: each of its mobiles answers in its transmitter slot, each
  // receiver with one item per frequency in use.
  std::vector<SimPlannedAnswer> answersToMultiFrequency(const SimTimeReset& q, double tTR,
                                                       const std::function<double(size_t)>& answerAirSec);
  Bytes telemetryAt(double due) const;

  struct Path {
    std::vector<SimPosition> points;
    double speedMmS;
  };
  std::map<uint8_t, Path> paths_;
  std::map<uint8_t, SimPublished> published_;
  std::set<uint8_t> chipOffset_;
  std::set<std::pair<uint8_t, uint8_t>> dropouts_;
  std::set<uint8_t> asleep_;
  std::map<uint8_t, uint8_t> mobileFreq_;  // address -> packed filter id
  std::mt19937 rng_{1};
  uint8_t lastRangeM_ = 0;
  double lastTimeResetSec_ = 0.0;
};

// One "measure ..." control line, split into words; answers "ok\n" (after any output) or
// "error <why>\n":
//   measure place <addr> <x> <y> <z>      true position in mm
//   measure path <addr> <mm/s> <x> <y> <z> [<x> <y> <z> ...]   a looping path
//   measure where <addr> [<t>]            "<x> <y> <z>" now or at board time t
//   measure truth <a> <b> [<t>]           true distance in mm
//   measure published <addr>              "<t> <function> <x> <y> <z>" the modem sent last
//   measure temperature <degC> | measure noise <sigma mm> <seed>
//   measure dropout <tx> <rx> on|off | measure chip <tx> on|off | measure pack on|off
//   measure offset <mm> | measure scale <mult>   the modem's range offset and scale
//   measure voltage <mV>                  the supply voltage the answers' telemetry carries
std::string simMeasureControl(SimMeasureWorld& w, const std::vector<std::string>& words, double now);

}  // namespace qxsim
