/*
 * Builds one coordinate record per call by stepping through the router's device list with a
 * counter that outlives the call. The device's shown position is copied into a HostCoord, may then
 * be replaced by a buffered handover fix or by an alternative case, depending on the output mode,
 * and is serialised last. Because the counter is shared by all calls, consecutive calls yield
 * consecutive devices, and reading a mobile's position clears its mark for pending output.
 */
#include "map/map_host_coord.h"

#include "Device/mobile_device.h"
#include "Math/math_consts.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "map/submap_positioning.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t kFlagNoPosition = 0x01;
constexpr uint8_t kFlagAlarmOrUseful = 0x04;
constexpr uint8_t kFlagNotTrusted = 0x10;
constexpr uint8_t kFlagRadioFail = 0x20;
constexpr uint8_t kFlagAltCase = 0x40;
constexpr uint16_t kNoPairAngle = 4096;
constexpr uint16_t kHardHandoverBit = 0x8000;

// The readout position lives for the whole process.
uint8_t routedDevicesReadoutCounter = 0;

// The defaults are what goes out when there is no device: address 0, no submap and the no-pair
// angle.
struct HostCoord {
  uint8_t address = 0;
  Vector3int pos;
  uint8_t flags = 0;
  uint8_t submapId = 255;
  MapPosState state = notReady;
  uint8_t trust = 0;
  uint16_t angle = kNoPairAngle;
  uint32_t delayMs = 0;
};

// Low byte first, as in put32.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (uint8_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void writeRecord(uint8_t* buf, const HostCoord& c) {
  buf[0] = c.address;
  put32(buf + 1, static_cast<uint32_t>(c.pos.x));
  put32(buf + 5, static_cast<uint32_t>(c.pos.y));
  put32(buf + 9, static_cast<uint32_t>(c.pos.z));
  buf[13] = c.flags;
  // The low five bits carry the id plus one, so that 0 can mean no submap: 255 becomes 0 and id 4
  // becomes 5, or 0x85 when the state is IMU.
  uint8_t submap = c.submapId >= 128 ? 0 : static_cast<uint8_t>((c.submapId + 1) & 0x1F);
  if (c.state == IMU) submap |= 0x80;
  buf[14] = submap;
  buf[15] = c.trust;
  put16(buf + 16, c.angle);
  put32(buf + 18, c.delayMs);
}

// A fix gathered by the spot filter after a hard handover goes out first, oldest first.
void takeHandoverFix(MobileDevice* m, HostCoord* c) {
  // Positions 0 to 15 are valid and 16 means nothing is left. Starting at 3, the calls send
  // entries 3, 2, 1 and 0, then the position becomes 16.
  if (!m || m->hard_handover_buf_pos > 15) return;
  const NimbetBufferedPosition& e = m->hard_handover_buffer[m->hard_handover_buf_pos];
  c->pos.set(e.x_mm, e.y_mm, e.z_mm);
  c->trust = e.quality;
  c->state = (e.quality & MAP_TRUST_NO_POSITION) ? notReady : ultrasound;
  m->hard_handover_buf_pos = m->hard_handover_buf_pos == 0 ? 16 : static_cast<uint8_t>(m->hard_handover_buf_pos - 1);
}

uint32_t submapCaseDelayMs(uint8_t nNimbets) {
  uint8_t k = nNimbets;
  if (!isInverseSystem()) {
    uint8_t perCycle = saveable_data_cflash.router_saveable.numNimbetsAnswersPerCycle;
    // Keeps the division below from dividing by zero. Five mobiles at two answers per cycle give k
    // = 3, so a router delay of 50000 us makes 300 ms.
    if (perCycle == 0) perCycle = 1;
    k = static_cast<uint8_t>(nNimbets / perCycle + 1);
  }
  return get_router_delay_between_time_reset_us() / 1000u * 2u * k;
}

// Modes 1 and 2 show a mobile's alternatives instead of its position.
void fillAlternativeCase(Device* dev, uint8_t mode, uint8_t ind, uint8_t nNimbets, HostCoord* c) {
  // Cleared first, so a mobile without an alternative shows zeros and not its real position.
  c->pos.set(0, 0, 0);
  c->flags |= kFlagAlarmOrUseful | kFlagAltCase;
  if (mode == 1) {
    if (ind > 4) return;
    // Places 0 and 1 both show case 0; places 2 to 4 show cases 1 to 3.
    const posCase* pc = getSubmapPosCase(ind == 0 ? 0 : static_cast<uint8_t>(ind - 1));
    c->pos.set(mathTruncToInt32(pc->x), mathTruncToInt32(pc->y), mathTruncToInt32(pc->h));
    return;
  }
  const NimbetSubmapCase* sc = router.getMap()->getNimbetSubmapCase(dev->address);
  if (!sc) return;
  if (sc->caseOk) c->pos = sc->pos;
  c->submapId = sc->submapId;
  c->delayMs = submapCaseDelayMs(nNimbets);
}

}  // namespace

void CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(uint8_t* buf, uint8_t ind, uint8_t nNimbets) {
  if (!buf) return;
  const uint8_t count = router.getDevicesCount();
  HostCoord c;
  if (count == 0) {
    c.flags = kFlagNoPosition;
    writeRecord(buf, c);
    return;
  }
  // Runs from 1 to count - 1 and wraps to 1, so index 0 is never read: four devices give 1, 2, 3,
  // 1. The check also brings the counter back after the list has shrunk.
  if (++routedDevicesReadoutCounter >= count) routedDevicesReadoutCounter = 1;
  Device* dev = router.getDevice(routedDevicesReadoutCounter);
  if (!dev) {
    writeRecord(buf, c);
    return;
  }
  const bool nimbet = dev->isNimbet();
  if (nimbet && !dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ)) dev->setNoPosition();
  const uint8_t mode = router.getCoordinatesOutputMode();
  // Leaves buf untouched. A radio failure or another output mode gets a record even without a new
  // position.
  if (nimbet && !dev->map_data.usb_transmit_needed && !dev->getDeviceFlag(DEV_FLAG_RADIO_FAIL) && mode == 0) return;

  dev->map_data.usb_transmit_needed = false;
  const tmap_position show = dev->getDeviceShowPos();
  c.address = dev->address;
  c.pos = show.posMm;
  c.trust = show.trustPercents;
  c.state = show.mapPosState;
  // A stationary beacon without a position is flagged only if one of its submaps is unstable; for
  // a mobile, the missing position alone is enough further down.
  if (c.state == notReady && !router.getMap()->stableSubmapsDevice(dev->address)) c.flags |= kFlagNoPosition;
  MobileDevice* m = dev->isMobile() ? asMobileDevice(dev) : nullptr;
  if (dev->isMobile()) {
    takeHandoverFix(m, &c);
    if (c.state == notReady) c.flags |= kFlagNoPosition;
    if (dev->getDeviceFlag(DEV_FLAG_ZONE_ALARM)) c.flags |= kFlagAlarmOrUseful;
  } else if (router.deviceMobileUseful(dev->address)) {
    // The same bit means a zone alarm on a mobile and usefulness to mobiles on a stationary
    // beacon.
    c.flags |= kFlagAlarmOrUseful;
  }
  if (dev->getDeviceFlag(DEV_FLAG_NOT_TRUSTED)) c.flags |= kFlagNotTrusted;
  if (dev->getDeviceFlag(DEV_FLAG_RADIO_FAIL)) c.flags |= kFlagRadioFail;
  const bool hardHandover = !isInverseSystem() && nimbet && m && m->submapSearchMode == ssmAnywhere;
  if ((mode == 1 || mode == 2) && nimbet) fillAlternativeCase(dev, mode, ind, nNimbets, &c);
  if (const BeaconsCombination* comb = beaconsCombinations.findCombination(dev->address))
    c.angle = comb->getAngleDecidegrees();
  // Must follow the angle assignment, which would wipe the bit.
  if (hardHandover) c.angle |= kHardHandoverBit;
  writeRecord(buf, c);
}
