// The simulated radio world behind the motherboard: the devices of the radio network.
// It sees every radio transmission the modem hands to the board (commands 11 and 16)
// and every anybody-home broadcast (command 12); a device hears a frame once its air
// time has passed, answers after its delay, and its answer is queued on the board as a
// device answer; changes that a write asks for (sleep, reset, address, channel) follow
// the answer. Set up in code, by "dev ..." control lines or by a world file of them.
// Air time is the board's own estimate, the one its radio-busy bit counts: ((bytes + 8)
// x 2 with FEC, + 8) x 8 bits at the bit rate of its radio settings (100 kbit/s when
// none is set); the modem's estimate in soft_functions/cc_radio adds 290 us to it.
// A transmission reaches the devices even when a fault armed on the board refused it.
//
//   dev add <addr> [type <t>] [version <major>.<minor>.<minor2>] [options <o>]
//           [usecase <u>] [cpu <hex 12 bytes>] [channel <c>] [shared] [announce]
//                                   (announce: it announces itself (function 91) when
//                                   added, after a reset and after an address change)
//                                   (an address already in use needs "shared")
//   dev <sel> delay <ms>            answer delay after hearing (default 2 ms)
//   dev <sel> fault none|silent|error | fault late <ms> | fault size <+-n, up to 64>
//   dev <sel> fault sender <addr> | dev <sel> sleep|wake | dev <sel> rssi <byte>
//   dev <sel> page <code> <hex of up to 240 bytes|->
//   dev <sel> heard                 "<time> <function> <code> <fields hex>" per frame
//   dev <sel> type <t>              the device becomes hardware type t and announces
//                                   itself again (and from then on)
//   dev <sel> remove | dev list | dev clear
//   dev send <sel> <hex>            a frame of the device at once: function code and
//                                   payload (up to 240 bytes), its CRC added
// <sel> is an address, or <addr>#<n> for the n-th device (from 0) with that address.
// "measure ..." lines set up the ranges the devices measure (sim_measure.h): a time
// reset broadcast brings the answers of its transmitter and receivers, a range read
// the receiver's result, from the devices of those addresses; a 'Z' request the
// receiver's oscilloscope trace (sim_trace.h), one frame after another.
//   dev <sel> trace lose <part 0-8>|none   a trace part the device never sends
// Multi-device update (sim_fw_store.h): each device keeps the function-118 packets of
// its product and answers function 119 addressed to it with its block mask.
//   dev <sel> fw                    "fw number <n> packets <count> held <h> lost <l>
//                                   mask 0x<mask>"
//   dev <sel> fw loss <percent>     the share of packets it misses (seeded by address)
//   dev <sel> fw image <from> <n>   n bytes (up to 1024) of its image from offset from,
//                                   hex; packets not held read FF
// Ulto-map upload (function 117 sub-code 6, sim_inverse_ultomap.h): each device keeps
// the chunks addressed to it at their offsets and confirms them.
//   dev <sel> ultomap               "size <n> last <0|1> chunks <k> lost <l>"
//   dev <sel> ultomap lose <n>      the next n confirmations are lost (chunks still kept)
//   dev <sel> ultomap dump <from> <n>   n bytes (up to 1024) held from offset from, hex
//   dev <sel> ultomap clear         forgets what it holds
//   dev <sel> confirm <status>      a non-zero status refuses every upload step
// User payload (function 116, sim_user_payload.h):
//   dev payload <addr> <hex>        the device sends a block of 1-58 bytes at once
//   dev <sel> payloads              "<time> <data hex>" per block the modem sent it
// "inverse ..." lines (sim_inverse.h): in the inverse system the devices keep the
// schedules addressed to them and answer inverse time resets in their slots; the mobile
// beacons keep the map uploads (functions 95-97, sim_inverse_upload.h) and confirm them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_inverse.h"
#include "sim/radio/sim_measure.h"
#include "sim/radio/sim_radio_device.h"

namespace qxsim {

class SimRadioWorld : public SimWorld {
 public:
  SimRadioDevice& addDevice(const SimDeviceIdentity& id);
  // The n-th device (from 0) with this address, or nullptr.
  SimRadioDevice* find(uint8_t address, size_t nth = 0);
  size_t deviceCount() const { return devices_.size(); }
  void clear();
  SimMeasureWorld& measure() { return measure_; }
  SimInverseFirmware& inverse() { return inverse_; }

  void onRequest(SimMotherboard& mb, const SimRequest& rq) override;
  void onTick(SimMotherboard& mb, double now) override;
  std::string control(SimMotherboard& mb, const std::string& line) override;
  // From now on the device announces itself: once now, then after every reset and
  // address change.
  void startAnnouncing(SimRadioDevice& d, double now);

  // Runs every line of a world file ("dev ..." lines; blank lines and # comments
  // skipped); false with the failing line and its answer in *why.
  bool loadFile(SimMotherboard& mb, const std::string& path, std::string* why);

 private:
  enum class EventKind { Hear, Answer, AnybodyHome };
  struct Event {
    double at;
    EventKind kind;
    SimRadioDevice* device;
    Bytes bytes;          // the frame heard, or the answer
    uint8_t destination;  // frame heard
    bool waking;
    SimDeviceChange change;  // after an answer
  };

  void transmission(SimMotherboard& mb, const SimRequest& rq, double now);
  void anybodyHome(SimMotherboard& mb, const SimRequest& rq, double now);
  void hear(SimMotherboard& mb, const Event& e);
  void measureCycle(SimMotherboard& mb, const Bytes& frame, double tTR);
  void inverseCycle(SimMotherboard& mb, const Bytes& frame, double tTR);
  void noteAsleep(const SimMotherboard& mb);
  std::function<double(size_t)> answerAir(const SimMotherboard& mb) const;
  void scheduleAnswers(const SimMotherboard& mb, std::vector<SimPlannedAnswer> answers);
  bool measureRangeRead(const Event& e, const SimRadioRequest& rq);
  bool traceRequest(SimMotherboard& mb, const Event& e, const SimRadioRequest& rq);
  bool mapUpload(SimMotherboard& mb, const Event& e, const SimRadioRequest& rq);
  void deliver(SimMotherboard& mb, const Event& e);
  bool onAir(const SimRadioDevice& d, const SimMotherboard& mb) const;
  void schedule(Event e);
  void remove(SimRadioDevice* d);
  void scheduleAnnouncement(SimRadioDevice& d, double after);
  const char* sendFromWords(SimMotherboard& mb, const std::vector<std::string>& w);
  const char* payloadFromWords(SimMotherboard& mb, const std::vector<std::string>& w);

  std::vector<std::unique_ptr<SimRadioDevice>> devices_;
  std::vector<Event> events_;  // kept in time order
  SimMeasureWorld measure_;
  SimInverseFirmware inverse_{measure_};
};

}  // namespace qxsim
