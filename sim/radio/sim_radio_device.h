// One simulated device of the radio network (stationary beacon, mobile beacon, robot,
// another modem): its identity, its register pages, its sleep, channel and address, the
// faults its answers carry, and what it heard. It decides its answer to a request and
// the change that follows the answer; the world (sim_radio_world.h) times both.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/radio/sim_fw_store.h"
#include "sim/radio/sim_inverse_ultomap.h"
#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

struct SimDeviceIdentity {
  uint8_t address = 0;
  uint8_t hardwareType = 0;
  uint8_t major = 0, minor = 0, minor2 = 0;
  uint8_t options = 0;
  uint8_t usecase = 0;
  uint8_t cpuId[12] = {};
};

enum class SimAnswerFault {
  None,
  Silent,       // hears, records, never answers
  Late,         // answers after the extra delay
  WrongSize,    // the answer grows or shrinks by sizeDelta bytes (CRC over what is sent)
  WrongSender,  // the answer names another sender
  ErrorBit,     // answers [sender][function | 0x80][3]
};

struct SimHeardFrame {
  double time = 0;
  SimRadioRequest rq;
  bool waking = false;  // came as a waking packet
};

// What a device does after it answered (or, for a broadcast, after it heard).
struct SimDeviceChange {
  bool sleep = false;
  bool reset = false;
  int newAddress = -1;
  int channel = -1;
};

class SimRadioDevice {
 public:
  explicit SimRadioDevice(const SimDeviceIdentity& id);

  SimDeviceIdentity id;
  bool asleep = false;
  bool wokenSinceAnnounce = false;
  int channel = -1;  // -1: whatever channel the modem uses
  double answerDelaySec = 0.002;
  SimAnswerFault fault = SimAnswerFault::None;
  double lateSec = 0;
  int sizeDelta = 1;
  uint8_t fakeSender = 0;
  uint8_t rssi = 0x40;
  int resets = 0;
  uint8_t traceStage = 0;   // stage byte of the next 'Z' trace; counts the traces
  int traceLostPart = -1;   // a trace part this device never sends (-1: none)
  bool announces = false;  // announces itself when added, after a reset and an address change
  // Its address was set in the last devices list the modem broadcast: the modem has taken
  // it in, so it stops answering anybody-home until a list leaves it out, a reset, a
  // sleep or an address change.
  bool listed = false;
  uint8_t confirmStatus = 0;  // of its upload confirmations; 0 accepted
  std::vector<SimHeardFrame> heard;
  SimFwStore fw;  // what it holds of a multi-device update
  SimUltoMapStore ultoMap;  // what it holds of an ulto-map upload

  // The data a register read answers (sized by the read sizes the modem checks), or
  // false for a register this device does not have.
  bool readPage(uint16_t code, uint8_t p2, Bytes* data) const;
  void setPage(uint16_t code, const Bytes& data) { pages_[code] = data; }

  // The answer to a request heard (empty: no answer) and the change that follows.
  Bytes respond(const SimRadioRequest& rq, SimDeviceChange* change);
  // Waking packets: the sleeping-devices list and the tiny wake.
  bool wakes(const SimRadioRequest& rq) const;
  void apply(const SimDeviceChange& c);
  // The 22-byte anybody-home answer the motherboard delivers.
  Bytes anybodyHomeAnswer() const;

 private:
  Bytes versions(bool withCpuId) const;
  void hearDevicesList(const SimRadioRequest& rq);
  Bytes applyWrite(const SimRadioRequest& rq, SimDeviceChange* change);
  // The confirmation of an upload step addressed to it, or nothing for other requests.
  Bytes confirmation(const SimRadioRequest& rq);
  Bytes withFault(Bytes answer, uint8_t function) const;
  // Function 118 broadcasts are kept; 119 addressed to it is answered with its mask.
  Bytes firmware(const SimRadioRequest& rq, bool single);

  std::map<uint16_t, Bytes> pages_;
};

}  // namespace qxsim
