// Simulated firmware of the inverse system: the stationary beacons (owls) keep the reply
// schedule the modem sent them (function 115) and answer a time reset (function 113) in
// their beacon slot (function 114) in the cycles of their turn, reporting the schedule's
// owls checksum in telemetry case 6; the mobile beacons keep theirs and report its map
// checksum once they hold the map (sim_inverse_upload.h: the owl positions provisioned
// or uploaded, each mobile its own) and, when the time reset lists them, answer in their
// mobile slot with the position they compute by least squares from the ranges they
// heard of the owls they hold (function 113);
// an owl the time reset makes listen (item 29) answers in its slot with the ranges of
// the owls of the filter ids asked for.
// Every read checks the length first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/radio/sim_inverse_upload.h"
#include "sim/radio/sim_measure.h"
#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

// An inverse time reset (function 113) from the function code on.
struct SimInverseTimeReset {
  uint8_t mode = 0;
  uint8_t rangeM = 0;
  uint16_t nextWake = 0;
  uint8_t index = 0;
  bool namesTransmitter = false;  // bytes 11-12 present
  uint8_t transmitter = 0;
  uint16_t slotX10us = 0;  // mobile slot of item 25 or 26
  Bytes answering;         // slot order: item 25's list, or item 26's mask by ascending address
  uint8_t listener = 0;    // item 29 (0 none)
  uint8_t listenerMask = 0;  // bit per packed filter id of the owls it must hear
  uint16_t listenerStartX10us = 0;
  uint16_t freeSlotStart = 0, freeSlotEnd = 0;  // item 30, 100-us units
};
// False (with the reason, out unchanged) unless the frame holds its fixed bytes and,
// with mode bit 0x08, a walk of known items, the free slot among them, that ends
// exactly at the trailing byte.
bool simDecodeInverseTimeReset(const uint8_t* b, size_t n, SimInverseTimeReset* out, std::string* why);

// A reply schedule (function 115) from the function code on: kind 0 owl (14 bytes),
// kind 1 mobile (17 bytes).
struct SimSchedule {
  uint8_t kind = 0;
  uint16_t startX10us = 0;
  uint16_t slotX10us = 0;  // owl only
  uint8_t cycles = 0, cycle = 0, slot = 0;  // owl only
  uint16_t shortReplyX10us = 0;             // mobile only
  uint8_t rank = 0;                         // mobile only: its place among the mobiles
  uint32_t checksum = 0;  // owls checksum or map checksum
};
bool simDecodeSchedule(const uint8_t* b, size_t n, SimSchedule* out, std::string* why);

class SimInverseFirmware {
 public:
  explicit SimInverseFirmware(SimMeasureWorld& world) : world_(world) {}

  // A schedule addressed to the device (the frame from the function code on); false
  // when it does not decode.
  bool takeSchedule(uint8_t address, const uint8_t* b, size_t n);
  const SimSchedule* schedule(uint8_t address) const;
  // The checksum the device reports in telemetry case 6 now.
  uint32_t telemetryChecksum(uint8_t address);
  // An owl position every mobile not made blank holds.
  void provisionOwl(uint8_t owl, const SimPosition& p) { mobiles_.provisionOwl(owl, p); }
  SimMobileMaps& mobiles() { return mobiles_; }
  // A map upload frame (95, 96, 97) a mobile heard; with `broadcast` its confirmation
  // in its slot goes into *confirmation when it is to be sent (Confirm).
  SimUploadTake takeUpload(uint8_t mobile, const SimRadioRequest& rq, uint8_t status, double heardAt,
                           const std::function<double(size_t)>& answerAirSec, SimPlannedAnswer* confirmation);
  // The ultrasound filter id an owl emits on (as the modem numbers them, 0-8).
  void setFilterId(uint8_t owl, uint8_t filterId) { filterIds_[owl] = filterId; }
  // The filter id of the frequency an owl's settings page gives; 0 Hz (a blank page)
  // keeps the one set before.
  void setOwlFrequency(uint8_t owl, uint16_t hz);
  void seed(uint32_t s) { rng_.seed(s); }
  // Forgets every schedule and owl position.
  void clear() {
    schedules_.clear();
    mobiles_.clear();
    filterIds_.clear();
  }

  // The answers to an inverse time reset on air at tTR.
  std::vector<SimPlannedAnswer> answersToTimeReset(const SimInverseTimeReset& q, double tTR,
                                                  const std::function<double(size_t)>& answerAirSec);

 private:
  SimPlannedAnswer owlAnswer(uint8_t owl, const SimSchedule& s, double tTR, const std::function<double(size_t)>& air);
  SimPlannedAnswer mobileAnswer(uint8_t mobile, double due, const SimInverseTimeReset& q);
  SimPlannedAnswer listenerAnswer(const SimInverseTimeReset& q, double due);
  Bytes telemetryWithChecksum(uint8_t address);
  std::set<uint8_t> scheduledOwls() const;

  SimMeasureWorld& world_;
  std::map<uint8_t, SimSchedule> schedules_;
  SimMobileMaps mobiles_;
  std::map<uint8_t, uint8_t> filterIds_;
  std::mt19937 rng_{7};
};

// One "inverse ..." control line, split into words; answers "ok\n" (after any output)
// or "error <why>\n":
//   inverse owl <addr> <x> <y> <z>   an owl position the mobiles not blank hold, mm
//   inverse blank <addr>             the mobile forgets its map: it holds only what it
//                                    receives from now on
//   inverse miss <addr> <n>          the mobile misses the next n map broadcasts
//   inverse lose <addr> <n>          the next n map confirmations of the mobile are lost
//                                    (it keeps what they confirm)
//   inverse holds <addr>             what the mobile holds (simMobileMapLines), then
//                                    "checksum <reported>" when it has a schedule
//   inverse filter <addr> <id 0-8>   the filter id the owl emits on while its ultrasound
//                                    settings page (0x0301) gives no frequency; a page
//                                    that gives one sets it at every time reset
//   inverse schedule <addr>          "<kind> <start> <slot> <cycles> <cycle> <slot index>
//                                    <checksum>" of the schedule the device keeps
std::string simInverseControl(SimInverseFirmware& f, const std::vector<std::string>& words);

}  // namespace qxsim
