// The misc commands that touch the map, the devices and the settings' default blocks.
// Each command first checks that the data carry all of its parameters: bytes left over
// from an earlier request must never choose which devices go or where the map moves.
#include <cstdint>

#include "Device/device.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/mb_slave_writes_misc.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "soft_functions/map_file.h"
#include "utils/le_bytes.h"

#include <wiringPi.h>

namespace {

constexpr uint8_t ERASE_KEEP_LIST = 1;
constexpr uint8_t ERASE_KEEP_PARAMS = 33;  // p0 and the 256-bit mask
constexpr uint8_t ZERO_PARAMS = 13;        // option and x, y, z
constexpr uint8_t ZERO_AXIS_X = 1;
constexpr uint8_t ZERO_AXIS_Y = 2;
constexpr uint32_t ZERO_SAVE_DELAY_MS = 2000;
constexpr uint8_t MANUAL_PARAMS = 6;  // mode, address, maximum distance
constexpr uint8_t DEFAULTS_PROFILE_PARAMS = 2;
constexpr uint8_t DEFAULTS_RESTART = 0;
constexpr uint8_t DEFAULTS_NOTHING = 11;
constexpr uint8_t DEFAULTS_HARD = 34;
constexpr uint8_t DEFAULTS_NO_PROFILE = 37;
constexpr uint8_t DEFAULTS_AND_MAP = 41;
constexpr uint8_t DEFAULTS_WAKE = 49;
constexpr uint8_t DEFAULTS_WAKE_TIME = 3;
constexpr uint8_t DEFAULTS_WAKE_REPEATS = 1;
constexpr unsigned DEFAULTS_RESTART_PAUSE_MS = 50;

void refuse() { mb_write_answer_modem(MBE_REFUSED); }
void ack() { mb_write_answer_modem(0); }

// One bit per address, lowest bit first: address 10 is bit 2 of byte 1. The 32 bytes cover every
// 8-bit address.
bool keptByMask(const uint8_t* mask, uint8_t address) { return (mask[address / 8] >> (address & 7)) & 1; }

// Devices whose bit is clear leave the net; a sleeper is marked enabled, any other
// disabled, so the list the devices hear next says what became of them.
void removeUnkept(const uint8_t* mask) {
  // Runs from the last device down, so a removal cannot shift one that is still to be visited.
  // With four devices it visits 3, 2 and 1; the record at index 0 is never removed.
  for (uint8_t i = router.getDevicesCount(); i > 1; --i) {
    Device* dev = router.getDevice(static_cast<uint8_t>(i - 1));
    const uint8_t address = dev->address;
    if (keptByMask(mask, address)) continue;
    if (dev->activity_mode == amSleeping)
      set_device_enabled_flag(address);
    else
      set_device_disabled_flag(address);
    router.removeDevice(address, removeFromNet);
  }
}

Vector3int zeroPoint(const uint8_t* p) {
  Vector3int v(le_get32s(p + 1), le_get32s(p + 5), le_get32s(p + 9));
  // The option names the axis along which nothing moves. With option 1 the point (100, 200, 300)
  // becomes (0, 200, 300); any option other than 1 and 2 clears z.
  if (p[0] == ZERO_AXIS_X)
    v.x = 0;
  else if (p[0] == ZERO_AXIS_Y)
    v.y = 0;
  else
    v.z = 0;
  return v;
}

// In 64 bits: a host point far out must not wrap a position.
int32_t shifted(int32_t value, int32_t by) {
  // Results out of range are held at the limit: 2000000000 shifted by -500000000 would be
  // 2500000000 and becomes 2147483647.
  const int64_t v = static_cast<int64_t>(value) - by;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Whole centimetres, truncated toward zero, held within the outline's range.
int16_t shiftedCm(int16_t cm, int32_t byMm) {
  // A shift of -1234 mm counts as -123 cm, so 500 becomes 623. After the division the shift is at
  // most 214748364 either way, so the subtraction cannot overflow.
  const int32_t v = cm - byMm / 10;
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

void shiftSubmaps(const Vector3int& d) {
  for (uint8_t i = 0; i < router.map.getSubmapCount(); ++i) {
    Submap* sm = router.map.getSubmap(i);
    if (!sm) continue;
    Vector3int* base = sm->getBasePoint();
    // All three arguments are worked out before the call, so they read the old base point even
    // though base points into the submap.
    sm->basePoint_write(shifted(base->x, d.x), shifted(base->y, d.y), shifted(base->z, d.z));
    Polygon& area = sm->serviceAreaPolygon;
    for (uint8_t k = 0; k < area.getNumPoints(); ++k) {
      const PolygonPoint pt = area.getPoints()[k];
      // The outline is flat, so the z part of the shift moves only the base point.
      area.setPoint(k, shiftedCm(pt.xCm, d.x), shiftedCm(pt.yCm, d.y));
    }
    sm->setUpdatedFlag();
  }
}

void shiftDevices(const Vector3int& d) {
  // Starts at 1: the record at index 0 keeps its position, just as removeUnkept leaves it in
  // place.
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* dev = router.getDevice(i);
    PointInt& pos = dev->map_data.posGlobal.posMm;
    pos = PointInt(shifted(pos.x, d.x), shifted(pos.y, d.y), shifted(pos.z, d.z));
    dev->map_data.usb_transmit_needed = true;
  }
}

// Commands 34 and 41 act on any data id, the others only on 0 and 11. Command 36 with the id of a
// settings block is therefore acknowledged and changes nothing.
bool actsOnDefaults(uint8_t command, uint8_t dataId) {
  return command == DEFAULTS_HARD || command == DEFAULTS_AND_MAP || dataId == DEFAULTS_RESTART ||
         dataId == DEFAULTS_NOTHING;
}

void applyDefaultsPart(uint8_t dataId, bool hard) {
  if (dataId == CFLASH_DEFAULTS_MODES) return cflash_set_default_modes(hard);
  if (dataId == CFLASH_DEFAULTS_FLOORS) return cflash_set_default_floors();
  // Any id that is neither modes nor floors ends here and resets both router records. The caller
  // must therefore have ruled out ids that have no block.
  cflash_set_default_router(hard);
  cflash_set_default_router2(hard);
}

void defaultsBlock(uint8_t command, const uint8_t* p, uint8_t size) {
  const uint8_t dataId = p[0];
  // The data id takes one byte ahead of the block, so a block of 40 bytes needs a size of at least
  // 41.
  if (size < 1 + cflash_defaults_part_size(dataId)) return refuse();
  // The host's block is handed over before the defaults are applied, so that the applied values
  // are the new ones.
  updateDefaultsPart(dataId, p + 1);
  applyDefaultsPart(dataId, command == DEFAULTS_HARD);
  if (command == DEFAULTS_AND_MAP) cflash_save_map();
  ack();
}

void defaultsAndRestart(uint8_t command, const uint8_t* p, uint8_t size) {
  // Command 37 keeps the stored profile, so it alone may come without the profile byte.
  if (command != DEFAULTS_NO_PROFILE && size < DEFAULTS_PROFILE_PARAMS) return refuse();
  // Answered before the saves, so a 0 says the request was accepted, not that the settings are
  // stored.
  ack();
  setReadCc1101SettingsNeeded();
  // Set before the save below, so the stored settings already carry the new profile when the
  // program state starts again.
  if (command != DEFAULTS_NO_PROFILE) saveable_data_cflash.systemProfile = p[1];
  cflash_save_saveable();
  if (command == DEFAULTS_AND_MAP) cflash_save_map();
  delay(DEFAULTS_RESTART_PAUSE_MS);
  mb_slave_soft_exit_after_answer(MISC_RESTART_CODE);
}

}  // namespace

void misc_erase_map(const uint8_t* p, uint8_t size) {
  const bool keepList = p[0] == ERASE_KEEP_LIST;
  if (keepList && size < ERASE_KEEP_PARAMS) return refuse();
  // The frozen bit is cleared in the running control word and in the stored one, ahead of the
  // save, so the map does not come back as frozen.
  router.setControlWord(router.getControlWord() & ~RCW_MAP_FROZEN);
  saveable_data_cflash.router_saveable.controlWord = router.getControlWord();
  // The result is kept for the answer; the steps in between run whether or not the erase worked.
  const bool erased = cflash_save_saveable_erase_map(keepList);
  cflash_set_default_floors();
  // A map save still waiting would write the map in memory back after the erase.
  router.mapSaveDelayStop();
  // A frozen-ranges save still due would write "distances.bin" again after the erase
  // (the restart keeps the router's timers), so the file would no longer be empty.
  router.rangesSaveDelayStop();
  // With a keep list there is no restart, so the submaps and the unlisted devices must be taken
  // out of memory here.
  if (keepList) {
    router.map.deleteAllSubmapsExcept0();
    removeUnkept(p + 1);
  }
  ultoMapSync();
  mb_write_answer_modem(erased ? 0 : MBE_REFUSED);
  if (!keepList) mb_slave_soft_exit_after_answer(MISC_RESTART_CODE);
}

void misc_set_to_zero(const uint8_t* p, uint8_t size) {
  if (size < ZERO_PARAMS) return refuse();
  const Vector3int d = zeroPoint(p);
  // Submaps and devices get the same shift, so their places relative to each other hold.
  shiftSubmaps(d);
  shiftDevices(d);
  // Taken after both moves, so that the checksum matches the new positions.
  router.recalcMapChecksum();
  router.mapSaveDelayMs(ZERO_SAVE_DELAY_MS);
  ultoMapSync();
  ack();
}

void misc_select_beacon(const uint8_t* p) {
  const uint8_t address = p[0];
  if (router.isMapFrozenState()) return;
  for (uint8_t i = 0; i < router.map.getSubmapCount(); ++i) {
    Submap* sm = router.map.getSubmap(i);
    // A submap that already starts from this beacon is skipped, so repeating the command does not
    // mark it as updated again.
    if (!sm || !sm->findSubmapDevice(address) || sm->trilaterationStartAdr == address) continue;
    sm->trilaterationStartAdr = address;
    sm->setUpdatedFlag();
    sm->updateStartAddr(true);
  }
}

void misc_manual_distances(const uint8_t* p, uint8_t size) {
  if (size < MANUAL_PARAMS) return refuse();
  const uint8_t mode = p[0];
  const uint8_t address = p[1];
  // Manual mode needs a device that is known; going back to normal works with any address.
  if (mode != mdmNormal && !router.findDevice(address)) return refuse();
  MeasurementDistancesContext& ctx = router.measurementDistancesContext;
  // Any mode value other than mdmNormal is stored as mdmManual.
  ctx.mode = mode == mdmNormal ? mdmNormal : mdmManual;
  ctx.manual_address = address;
  ctx.manual_maxDistance_mm = le_get32(p + 2);
  ctx.manual_isExecuted = false;
  if (mode != mdmNormal) set_router_delay_between_time_reset_us(0);
  ack();
}

void misc_defaults_part(uint8_t command, const uint8_t* p, uint8_t size) {
  const uint8_t dataId = p[0];
  if (!actsOnDefaults(command, dataId) || dataId == DEFAULTS_NOTHING) return ack();
  // An id with a settings block is handled without a restart. Past this point only id 0 still
  // acts, and other ids without a block are acknowledged.
  if (cflash_defaults_part_size(dataId) != 0) return defaultsBlock(command, p, size);
  if (dataId != DEFAULTS_RESTART) return ack();
  // For command 49, id 0 wakes the device at p1 and touches neither the settings nor the running
  // program.
  if (command == DEFAULTS_WAKE) {
    if (size < DEFAULTS_PROFILE_PARAMS) return refuse();
    wakeup_single_device(p[1], DEFAULTS_WAKE_TIME, DEFAULTS_WAKE_REPEATS);
    return ack();
  }
  defaultsAndRestart(command, p, size);
}
