// Simulated firmware of the inverse system, the map a mobile beacon holds: the owl
// positions and its own position (function 95), the submap settings (96) and the zones
// (97) the modem uploads, each mobile apart. A mobile starts as provisioned (it holds
// the owl positions the scenario gives, as kept from an earlier upload) or blank (it
// holds only what it receives). It confirms an addressed frame as any addressed request
// and a broadcast at the end of the broadcast on air + rank x short reply time (both
// from its schedule, 10-us units): the slots are counted from the end of the broadcast.
// A blank mobile reports the map checksum of its schedule once it holds, received since
// a schedule of another checksum, the position of every scheduled owl and at least one
// submap's settings; before that it reports the checksum XOR 1, so the modem sees the
// mismatch. Every read checks the length first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/radio/sim_measure.h"
#include "sim/radio/sim_radio_frame.h"

namespace qxsim {

constexpr uint8_t kSimOwlPositionFunction = 95, kSimSubmapSettingsFunction = 96, kSimZonesFunction = 97;
bool simIsMapUpload(uint8_t function);

// Function 95 (owl position, or a mobile's own position), the fields after the function
// code: [flags][address][x][y][z][4 ultrasound][4 x (submap id, flags)].
struct SimOwlPosition {
  bool mobile = false;  // flag 0x40: a mobile beacon's own position
  uint8_t address = 0;
  SimPosition p;  // mm
  uint8_t submaps[8] = {};
};
// False (out unchanged) unless the fields hold the whole position with flags 0x81.
bool simDecodeOwlPosition(const Bytes& fields, SimOwlPosition* out);

// Function 96: [id][0][top cm][angle x100][4 quaternion words][n <= 8][n points x, y cm]
// [temperature - 23][helper][max helper deviation cm][bottom cm].
struct SimSubmapSettings {
  uint8_t id = 0;
  int16_t topCm = 0, bottomCm = 0;
  uint16_t angleX100 = 0;
  std::vector<std::pair<int16_t, int16_t>> points;
  uint8_t helper = 0;
};
bool simDecodeSubmapSettings(const Bytes& fields, SimSubmapSettings* out);

// Function 97, one zone packet: [zone index][points][first point] (with the first point
// 0: [type][block size][block]) [n][n points x, y cm].
struct SimZonePacket {
  uint8_t zone = 0, count = 0, first = 0;
  bool typed = false;
  uint8_t type = 0;
  std::vector<std::pair<int16_t, int16_t>> points;
};
bool simDecodeZonePacket(const Bytes& fields, SimZonePacket* out);

// What a mobile holds of a zone: its type and the points received by their index.
struct SimHeldZone {
  uint8_t type = 0;
  bool typed = false;
  std::vector<bool> held;
  std::vector<std::pair<int16_t, int16_t>> points;
};

// One mobile beacon's map and its upload faults.
struct SimMobileMap {
  bool blank = false;
  std::map<uint8_t, SimPosition> owls;
  bool ownKnown = false;
  SimPosition own;
  std::map<uint8_t, SimSubmapSettings> submaps;
  std::map<uint8_t, SimHeldZone> zones;
  // Received since the last schedule of another checksum: a repeat of the schedule (the
  // modem sends it again when the cycle's timing changes) keeps what came since.
  bool scheduled = false;
  uint32_t scheduledFor = 0;
  std::set<uint8_t> owlsSinceSchedule;
  size_t submapsSinceSchedule = 0;
  bool complete = false;       // holds the map of completeFor
  uint32_t completeFor = 0;
  int missBroadcasts = 0;      // map broadcasts it does not hear
  int loseConfirmations = 0;   // confirmations that never reach the modem
};

enum class SimUploadTake { Confirm, Refused, Lost };

class SimMobileMaps {
 public:
  // The owl positions every provisioned mobile holds (and those added later).
  void provisionOwl(uint8_t owl, const SimPosition& p);
  // The mobile forgets its map and from now on holds only what it receives.
  void makeBlank(uint8_t mobile);
  SimMobileMap& of(uint8_t mobile);
  const SimMobileMap* find(uint8_t mobile) const;
  void clear();

  // A schedule with this map checksum reached the mobile.
  void noteSchedule(uint8_t mobile, uint32_t checksum);
  // True (and one broadcast less to miss) when the mobile misses this map broadcast.
  bool missesBroadcast(uint8_t mobile, uint8_t function);
  // A map upload frame the mobile heard, with the status its confirmation carries (0
  // accepted: only then is it stored).
  SimUploadTake take(uint8_t mobile, const SimRadioRequest& rq, uint8_t status);
  // The checksum the mobile reports for its schedule's, given the owls scheduled.
  uint32_t reportedChecksum(uint8_t mobile, uint32_t scheduleChecksum, const std::set<uint8_t>& scheduledOwls);

 private:
  bool store(SimMobileMap& m, uint8_t mobile, const SimRadioRequest& rq);
  std::map<uint8_t, SimPosition> provisioned_;
  std::map<uint8_t, SimMobileMap> mobiles_;
};

// The confirmation [mobile][function][status][CRC] of a broadcast heard at heardAt, due
// in the mobile's slot.
SimPlannedAnswer simBroadcastConfirmation(uint8_t mobile, uint8_t function, uint8_t status, double heardAt,
                                          uint8_t rank, uint16_t shortReplyX10us,
                                          const std::function<double(size_t)>& answerAirSec);

// Control-line output of what a mobile holds, one line each:
//   owl <addr> <x> <y> <z> | own <x> <y> <z> | submap <id> points <n> top <cm> bottom <cm>
//   | zone <index> type <t> points <held>/<count>
std::string simMobileMapLines(const SimMobileMap& m);

}  // namespace qxsim
