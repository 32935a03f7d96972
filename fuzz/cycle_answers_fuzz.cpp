// The answers of a planned non-inverse cycle: beacons 1-3 in a frozen submap 0 with a
// service area, mobile beacon 4 tracked in it, and device 5 a beacon outside it. The
// input is [options][frame as received, CRC included], the frame copied to a buffer
// of exactly its size. Options bit 0 plans a cycle for the mobile first, bit 1 (with
// bit 0 clear) a build cycle of beacon 1; bit 2 leaves the first-receiver mark set;
// bit 3 switches the multi-frequency cycle on (its range results, functions 83 and 84).
// Checked: the result is one of the codes; the counters stay within the receivers
// planned; a refused frame leaves the sender's waiting mark, time-reset flags and
// position as they were, and only a processed answer tells the oscilloscope that the
// transmitter answered; a position the mobile keeps lies in its submap's service
// area or is the one it had.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "router/router_nia.h"
#include "soft_functions/cflash.h"
#include "tests/support/router_reset.h"

namespace {

constexpr uint8_t kMobile = 4, kListed = 5;

void require(bool ok) {
  if (!ok) std::abort();
}

void buildSite() {
  qxtest::deleteDevicesButModem(router);
  Map* map = router.getMap();
  map->deleteAllSubmaps();
  map->addSubmap(0);
  Submap* sm = map->findSubmapByID(0);
  const Vector3int at[] = {{0, 0, 0}, {8000, 0, 0}, {0, 8000, 0}};
  for (uint8_t a = 1; a <= kListed; ++a) {
    Device* dev = router.addDevice(a, amActiveVisible, nullptr);
    dev->version.device_type = a == kMobile ? 23 : 22;
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    if (a <= 3 && sm->addDevice(a, true)) sm->findSubmapDevice(a)->posMm = at[a - 1];
  }
  MobileDevice* m = mobileDeviceReplace(router.findDevice(kMobile));
  m->currentSubmapId = 0;
  const PolygonPoint area[] = {{0, 0}, {800, 0}, {800, 800}, {0, 800}};
  sm->serviceAreaPolygon.allocatePoints(4, area);
  sm->setFrozen(true);
  router.setControlWord(RCW_MAP_FROZEN);
}

struct Snapshot {
  bool waiting;
  uint8_t flags;
  Vector3int pos;
  MapPosState state;
  explicit Snapshot(const Device* d)
      : waiting(d->waitingTRAnswer()), flags(d->beaconShortTelemetry.timeResetAnswerFlags),
        pos(d->map_data.posGlobal.posMm), state(d->map_data.posGlobal.mapPosState) {}
  bool same(const Device* d) const {
    return waiting == d->waitingTRAnswer() && flags == d->beaconShortTelemetry.timeResetAnswerFlags &&
           pos == d->map_data.posGlobal.posMm && state == d->map_data.posGlobal.mapPosState;
  }
};

bool knownResult(uint8_t r) { return r <= 3 || r == 10 || r == 12; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  saveable_data_cflash.mode_saveable.protocol_flags = 1;  // IMU records go to no port
  if (size < 2 || size > 300) return 0;
  systemOptions = 0;
  buildSite();
  if (data[0] & 8) router.setControlWord(RCW_MAP_FROZEN | RCW_MULTI_FREQUENCY);
  router_nia_init();
  uint8_t request[TIME_RESET_NIA_BUF];
  uint8_t len = 0;
  if (data[0] & 1)
    len = time_reset_prepare_request_nia(router.findDevice(kMobile), request);
  else if (data[0] & 2)
    len = time_reset_prepare_request_nia(router.findDevice(1), request);
  require(len < TIME_RESET_NIA_BUF);
  const uint8_t planned = get_router_num_remained_ranges_to_read_nia();
  require(planned <= NIA_RX_MAX + 1);
  firstRxBeaconReply_nia = (data[0] & 4) != 0;

  std::vector<uint8_t> frame(data + 1, data + size);
  const uint8_t sender = frame[0];
  const Device* dev = router.findDevice(sender);
  const Device* mobile = router.findDevice(kMobile);
  const Snapshot before = dev ? Snapshot(dev) : Snapshot(mobile);
  const Vector3int mobileBefore = mobile->map_data.posGlobal.posMm;

  mb_master_set_oscill_tx_answered(false);
  const uint8_t r = mb_master_process_frame(frame.data(), static_cast<uint16_t>(frame.size()));
  require(knownResult(r));
  require(r == MBA_PROCESSED || !mb_master_oscill_tx_answered());
  require(get_router_num_remained_ranges_to_read_nia() <= planned);
  require(get_router_num_ranges_was_read_nia() <= 1);
  if (dev && router.findDevice(sender) == dev && r == MBA_REFUSED) require(before.same(dev));
  Vector3int now = mobile->map_data.posGlobal.posMm;
  if (!(now == mobileBefore) && mobile->map_data.posGlobal.mapPosState == IMU) {
    Map* map = router.getMap();
    const uint8_t id = 0;
    require(map->isInAnyServiceArea(&now, &id, 1));
  }
  return 0;
}
