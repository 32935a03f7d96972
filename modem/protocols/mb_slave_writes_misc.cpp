// The host's misc commands (0xB007): guarded by a constant and the complement of the
// command id, forwarded to a device with request 21 or served by the modem itself.
// Outside bytes never reach a command line: the clock goes through GPSsyncTime.
#include "protocols/mb_slave_writes_misc.h"

#include <algorithm>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "main/orbinode_main.h"
#include "protocols/gps_clock.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/pi2mboard.h"
#include "protocols/radio_guards.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "router/time_sync.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t DEV_RQ_MISC = 21;
constexpr uint8_t MISC_OFS_COMMAND = 4;
constexpr uint8_t MISC_OFS_COMPLEMENT = 5;
constexpr uint8_t MISC_OFS_PARAMS = 6;
// Ids below this need no complement byte.
constexpr uint8_t MISC_FIRST_COMPLEMENTED = 5;
constexpr uint8_t MISC_MEASUREMENT_MODE_NO_DELAY = 2;
constexpr uint8_t WIFI_SCANS_ASKED = 10;
constexpr uint8_t MISC_TIME_SYNC_PARAMS = 5;

// The ids as the host sends them in data byte 4. An id that is not listed is acknowledged by
// modemCommand and does nothing.
enum MiscCommand : uint8_t {
  miscFactoryDefaults = 1,
  miscSetClock = 5,
  miscEraseMap = 6,
  miscSystemSwitch = 14,
  miscDistanceMeasurement = 18,
  miscMapUpload = 19,
  miscCancelMapUploads = 20,
  miscNewBeaconsAccess = 21,
  miscTimeSync = 29,
  miscSelectedBeacon = 33,
  miscDefaultsHard = 34,
  miscSetToZero = 35,
  miscDefaultsModesOnly = 36,
  miscDefaultsNoProfile = 37,
  miscManualDistances = 39,
  miscDefaultsAndMap = 41,
  miscUltoMapUpload = 43,
  miscWifiScan = 45,
  miscSilent = 46,
  miscWakeDefaults = 49,
};

bool miscGuardHolds(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_MISC)) return false;
  const uint8_t c = rq.data[MISC_OFS_COMMAND];
  // For id 19 the complement byte must be 236, since 255 - 19 = 236. For id 1 any byte passes, as
  // ids 1 to 4 rest on the guard constant alone.
  return c < MISC_FIRST_COMPLEMENTED || rq.data[MISC_OFS_COMPLEMENT] == static_cast<uint8_t>(255 - c);
}

void ack() { mb_write_answer_modem(0); }

void ackAndRestart() {
  ack();
  mb_slave_soft_exit_after_answer(MISC_RESTART_CODE);
}

void factoryDefaults() {
  // When the defaults cannot be set the host gets a refusal and nothing restarts.
  if (!cflash_set_defaults()) return mb_write_answer_modem(MBE_REFUSED);
  setReadCc1101SettingsNeeded();
  ackAndRestart();
}

void setClock(const uint8_t* p) { mb_write_answer_modem(GPSsyncTime(le_get32(p)) ? 0 : MBE_REFUSED); }

void switchSystem(const uint8_t* p) {
  // Bit 0 picks the system. Only a switch that changed something restarts, so a repeated command
  // is just acknowledged.
  const bool changed = (p[0] & 1) ? setupSystemIA() : setupSystemNIA();
  if (changed) return ackAndRestart();
  ack();
}

void startDistanceMeasurement() {
  router.measurementRequestState = mrqRequestReceived;
  // Other measurement modes keep their delay; the request itself is noted in every mode.
  if (saveable_data_cflash.router_saveable.measurement_mode == MISC_MEASUREMENT_MODE_NO_DELAY)
    set_router_delay_between_time_reset_us(0);
  ack();
}

void startMapUpload(const uint8_t* p, bool ultoMap) {
  const uint8_t address = p[0];
  if (ultoMap) {
    // Address 0 is not looked up here: it and an unknown address are acknowledged without an
    // upload.
    if (Device* dev = address ? router.findDevice(address) : nullptr) dev->startIndividualUploadUltoMapIfNeeded();
    return ack();
  }
  if (address != 0) {
    if (Device* dev = router.findDevice(address)) dev->startIndividualUploadMapIfNeeded();
    // Remembered even when no device has this address.
    router.prevMapUploadAddress = address;
    return ack();
  }
  for (uint8_t i = 0; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    // Address 0 means many devices: nothing is started here, and each active, visible mobile
    // device is only flagged for its upload.
    if (dev->isMobile() && dev->isActiveVisible()) dev->setDeviceFlag(DEV_FLAG_HOST_MAP_UPLOAD, true);
  }
  ack();
}

void timeSync(const uint8_t* p, uint8_t size) {
  if (size < MISC_TIME_SYNC_PARAMS) return mb_write_answer_modem(MBE_REFUSED);
  // Widened to 64 bits before multiplying, because a 32-bit product would wrap once the value
  // passes 4294967. A value of 5000000 with byte 4 at 25 gives 5000000250.
  time_sync_update(static_cast<uint64_t>(le_get32(p)) * 1000u + static_cast<uint64_t>(p[4]) * 10u);
  ack();
}

// Each command answers once, here or in the function it calls, and miscSilent is the one that does
// not. A new case must keep to this, or the host gets no answer or two.
void modemCommand(uint8_t c, const uint8_t* p, uint8_t size) {
  switch (c) {
    case miscFactoryDefaults: return factoryDefaults();
    case miscSetClock: return setClock(p);
    case miscEraseMap: return misc_erase_map(p, size);
    case miscSystemSwitch: return switchSystem(p);
    case miscDistanceMeasurement: return startDistanceMeasurement();
    case miscMapUpload: return startMapUpload(p, false);
    case miscCancelMapUploads: router.cancelMapUpload(); return ack();
    case miscNewBeaconsAccess: mb_slave_set_new_beacons_access(p[0] & 1); return ack();
    case miscTimeSync: return timeSync(p, size);
    // misc_select_beacon sends no answer of its own, so the acknowledgement comes from here, also
    // when a frozen map made it do nothing.
    case miscSelectedBeacon: misc_select_beacon(p); return ack();
    case miscDefaultsHard:
    case miscDefaultsModesOnly:
    case miscDefaultsNoProfile:
    case miscDefaultsAndMap:
    case miscWakeDefaults: return misc_defaults_part(c, p, size);
    case miscSetToZero: return misc_set_to_zero(p, size);
    case miscManualDistances: return misc_manual_distances(p, size);
    case miscUltoMapUpload: return startMapUpload(p, true);
    case miscWifiScan: check_fiwi_nets_n = WIFI_SCANS_ASKED; return ack();
    case miscSilent: return;
    default: return ack();
  }
}

}  // namespace

void mb_write_misc_commands_modem(const MbRequest& rq) {
  if (!miscGuardHolds(rq)) return mb_write_answer_modem(MBE_REFUSED);
  // The size counts only the bytes after offset 6, so a request of 19 bytes passes on 13. The
  // commands compare it with the number of parameters they need.
  modemCommand(rq.data[MISC_OFS_COMMAND], rq.data + MISC_OFS_PARAMS, static_cast<uint8_t>(rq.n - MISC_OFS_PARAMS));
}

void mb_write_misc_commands_device(const MbRequest& rq) {
  if (!miscGuardHolds(rq)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_MISC);
  // When busy, the buffered command is left as it is, and the host learns of it from the mode in
  // the answer.
  if (mode != MB_MODE_BUSY) {
    // Parameters beyond BUF_MISC_DATA are cut off, not refused.
    const uint16_t size = std::min<uint16_t>(rq.n - MISC_OFS_PARAMS, BUF_MISC_DATA);
    buffered_set_misc_cmd(rq.data[MISC_OFS_COMMAND], rq.data + MISC_OFS_PARAMS, size);
  }
  modbus_answer_write(0, mode);
}
