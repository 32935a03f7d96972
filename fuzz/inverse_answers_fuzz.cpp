// The answers of an inverse cycle (functions 113, 114 and 102): beacons 1-3 in submap 0,
// mobile beacon 4 and beacon 5 in no submap. The input is [options][frame as received,
// CRC included], the frame copied to a buffer of exactly its size. Options bit 0
// freezes the map, bit 1 makes beacon 1 listen for a temperature measurement, bit 2
// plans a time reset first.
// Checked: the result is one of the codes; the request fits its buffer; a refused frame
// leaves the sender's waiting mark and position as they were; a mobile's processed
// answer holds what its flags announce; the mobile keeps ranges only to listed devices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "soft_functions/cflash.h"
#include "tests/support/router_reset.h"

namespace {

constexpr uint8_t kMobile = 4, kListed = 5;

void require(bool ok) {
  if (!ok) std::abort();
}

void buildSite(bool frozen) {
  qxtest::deleteDevicesButModem(router);
  Map* map = router.getMap();
  map->deleteAllSubmaps();
  map->addSubmap(0);
  Submap* sm = map->findSubmapByID(0);
  const Vector3int at[] = {{0, 0, 0}, {8000, 0, 0}, {0, 8000, 0}};
  const uint16_t freq[] = {31000, 35000, 39000};
  for (uint8_t a = 1; a <= kListed; ++a) {
    Device* dev = router.addDevice(a, amActiveVisible, nullptr);
    dev->version.device_type = a == kMobile ? 23 : 22;
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    if (a <= 3) {
      dev->ultrasoundTxFreq = freq[a - 1];
      if (sm->addDevice(a, true)) sm->findSubmapDevice(a)->posMm = at[a - 1];
    }
  }
  mobileDeviceReplace(router.findDevice(kMobile));
  sm->setFrozen(frozen);
  router.setControlWord(frozen ? RCW_MAP_FROZEN : 0);
}

struct Snapshot {
  bool waiting;
  Vector3int pos;
  MapPosState state;
  explicit Snapshot(const Device* d)
      : waiting(d->waitingTRAnswer()), pos(d->map_data.posGlobal.posMm), state(d->map_data.posGlobal.mapPosState) {}
  bool same(const Device* d) const {
    return waiting == d->waitingTRAnswer() && pos == d->map_data.posGlobal.posMm &&
           state == d->map_data.posGlobal.mapPosState;
  }
};

bool knownResult(uint8_t r) { return r <= 3 || r == 10 || r == 12; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  saveable_data_cflash.mode_saveable.protocol_flags = 1;  // IMU records go to no port
  if (size < 2 || size > 300) return 0;
  systemOptions = 1;
  buildSite(data[0] & 1);
  router_ia_init();
  setTemperatureMeasureDevice((data[0] & 2) ? router.findDevice(1) : nullptr, 0);
  if (data[0] & 4) {
    std::vector<uint8_t> request(TIME_RESET_IA_BUF, 0xEE);
    const uint8_t len = time_reset_prepare_request_ia(router.getDevice(0), request.data());
    require(len > 12 && len < TIME_RESET_IA_BUF && request[len] == 0);
  }

  std::vector<uint8_t> frame(data + 1, data + size);
  const uint8_t sender = frame[0];
  const Device* dev = router.findDevice(sender);
  const Snapshot before = dev ? Snapshot(dev) : Snapshot(router.findDevice(kMobile));
  const uint8_t r = mb_master_process_frame(frame.data(), static_cast<uint16_t>(frame.size()));
  require(knownResult(r));
  if (dev && router.findDevice(sender) == dev && r == MBA_REFUSED) require(before.same(dev));
  const bool mobileAnswer = sender == kMobile && frame.size() > 2 && frame[1] == 0x71 && !(data[0] & 2);
  if (r == MBA_PROCESSED && mobileAnswer) require(frame.size() >= ((frame[2] & 0x04) ? 57u : 48u));
  const Device* mobile = router.findDevice(kMobile);
  for (uint16_t a = 0; a < 256; ++a)
    if (mobile->rangesContainer.find(static_cast<uint8_t>(a))) require(a != 0 && router.findDevice(static_cast<uint8_t>(a)));
  return 0;
}
