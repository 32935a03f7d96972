/*
 * Wakes sleeping devices in timed sending periods and repeats the wake for those that have not
 * answered. The wake functions mark addresses in wake_mask and open a period, during which
 * sleep_net_wakeup_if_needed sends the device list. When sleep_net_service sees the period over,
 * it moves the addresses to wake_mask_saved and starts a 5 s wait. After the wait,
 * wake_repeat_needed drops the devices that answered and opens a short period for the rest, until
 * the repeats run out. The main loop has to keep calling the service, since it drives all the
 * timing.
 */
#include "sleep/sleep_net.h"

#include <cstdio>

#include "Device/device.h"
#include "main/localtime.h"
#include "protocols/mb_master.h"
#include "router/address_mask.h"
#include "router/router.h"

namespace {

constexpr double kWakeTimeUnitSec = 1.25;
constexpr uint8_t kRepeatWaitSec = 5;
constexpr double kTickSec = 1.0;

struct SleepNetState {
  // Addresses of the current sending period; wakeup_delay_sec moves them to the saved mask.
  uint32_t wake_mask[ADDRESS_MASK_WORDS] = {};
  uint32_t wake_mask_saved[ADDRESS_MASK_WORDS] = {};
  // Collects addresses marked for waking and is not cleared when they answer or are forgotten;
  // was_waking_address reads it.
  uint32_t wake_mask_anytime[ADDRESS_MASK_WORDS] = {};
  double send_wakeup_end_time = 0.0;  // 0: no sending period
  uint8_t wake_repeats_remained = 0;
  uint8_t wake_repeat_time_sec_remained = 0;
  double sleep_net_1sec_time = 0.0;
};

SleepNetState st;

bool anyBit(const uint32_t* mask) {
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w)
    if (mask[w]) return true;
  return false;
}

// Devices of the list from index 1 on (the modem itself is index 0).
template <typename F>
void forEachListedDevice(F f) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i)
    if (Device* dev = router.getDevice(i)) f(dev);
}

// Marks the device to be woken by the coming periods and makes it active.
void prepareWake(Device* dev, uint8_t repeats) {
  dev->wakesRepeat = repeats;
  router_set_dev_active(dev);
}

// Identified and quiet on its own repeats: it answered and needs no more waking.
bool answeredWake(const Device* dev) {
  return !dev->devIdZero() && dev->wakesRepeat == 0 && dev->activity_mode == amActiveVisible &&
         dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ);
}

// One address of the saved mask in the repeat walk; true when it stays to be woken.
bool stillToWake(uint8_t address) {
  Device* dev = router.findDevice(address);
  // An address not in the device list cannot be seen to answer, so it stays in the mask while
  // repeats last.
  if (!dev) return true;
  if (answeredWake(dev)) {
    addressMaskSet(st.wake_mask_saved, address, false);
    return false;
  }
  if (dev->devIdZero()) std::printf(" REPEAT WAKE  %d\r\n", address);
  if (dev->wakesRepeat > 0) dev->wakesRepeat--;
  return true;
}

// Counts the wait down and tries a repeat when it reaches 0. At 0 the countdown is idle, and the
// early return also keeps the unsigned counter from wrapping.
void oneSecondTick() {
  if (st.wake_repeat_time_sec_remained == 0) return;
  if (--st.wake_repeat_time_sec_remained == 0 && wake_repeat_needed())
    st.wake_repeat_time_sec_remained = kRepeatWaitSec;
}

}  // namespace

void sleep_net_init() { st = SleepNetState(); }

// ---- wake operations -----------------------------------------------------------------

void wakeup_needed_mask_set(uint8_t address, bool wake) {
  // Clearing an address also takes it out of the saved mask, otherwise the next repeat would copy
  // it back.
  addressMaskSet(st.wake_mask, address, wake);
  if (wake)
    addressMaskSet(st.wake_mask_anytime, address, true);
  else
    addressMaskSet(st.wake_mask_saved, address, false);
  set_device_enabled_flag(address);
}

void wakeup_forget_address(uint8_t address) {
  addressMaskSet(st.wake_mask, address, false);
  addressMaskSet(st.wake_mask_saved, address, false);
}

// Extends the sending period but never shortens it. A wakeTime of 4 asks for 5 s from now; if 8 s
// are still left, they stay.
void wakeup_time_setup(uint8_t wakeTime) {
  const double end = getCurrentTimeSec() + kWakeTimeUnitSec * wakeTime;
  if (end > st.send_wakeup_end_time) st.send_wakeup_end_time = end;
}

// Ends the sending period at once and leaves its addresses to the repeat logic. With 0 seconds the
// countdown stays idle and no repeat follows.
void wakeup_delay_sec(uint8_t seconds) {
  st.send_wakeup_end_time = 0.0;
  st.wake_repeat_time_sec_remained = seconds;
  // Addresses of an earlier wake still being repeated stay in the saved mask.
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) {
    st.wake_mask_saved[w] |= st.wake_mask[w];
    st.wake_mask[w] = 0;
  }
}

void wakeup_single_device(uint8_t address, uint8_t wakeTime, uint8_t repeats) {
  wakeup_needed_mask_set(address, true);
  st.wake_repeats_remained = repeats;
  wakeup_time_setup(wakeTime);
  if (Device* dev = router.findDevice(address)) {
    dev->wakesRepeat = repeats;
    dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP | DEV_FLAG_SETTINGS_UNCONFIRMED, false);
  }
}

void wakeup_group_devices(uint8_t wakeTime, uint8_t repeats) {
  st.wake_repeats_remained = repeats;
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) {
    // The mask is the inverse of the disabled mask, so it also covers enabled addresses missing
    // from the device list. It must be filled before the device loop, which tests it.
    st.wake_mask[w] = ~router.devDisabledMask[w];
    st.wake_mask_anytime[w] |= st.wake_mask[w];
  }
  forEachListedDevice([repeats](Device* dev) {
    dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, false);
    if (dev->activity_mode != amActiveVisible && addressMaskGet(st.wake_mask, dev->address))
      prepareWake(dev, repeats);
  });
  wakeup_time_setup(wakeTime);
}

void wakeup_group_devices_existing(uint8_t wakeTime, uint8_t repeats, bool activeOnly) {
  st.wake_repeats_remained = repeats;
  // The mask starts empty and gains just the listed devices that pass the filter, unlike the group
  // wake above.
  addressMaskFill(st.wake_mask, false);
  forEachListedDevice([repeats, activeOnly](Device* dev) {
    dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, false);
    if (activeOnly && (dev->activity_mode != amActiveVisible || dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ))) return;
    prepareWake(dev, repeats);
    wakeup_needed_mask_set(dev->address, true);
    std::printf("WAKE DEVICE: %d\r\n", dev->address);
  });
  wakeup_time_setup(wakeTime);
}

// ---- queries -----------------------------------------------------------------------------

bool wakeup_sending_period() { return getCurrentTimeSec() < st.send_wakeup_end_time; }

// Turns false once the last repeat has been started, even while its period is still sending;
// isWakeupInProgress covers that time and the waits.
bool waking_in_progress() {
  return st.wake_repeats_remained > 0 && (anyBit(st.wake_mask_saved) || anyBit(st.wake_mask));
}

bool isWakeupInProgress() { return st.wake_repeat_time_sec_remained > 0 || wakeup_sending_period(); }

bool was_waking_address(uint8_t address) { return addressMaskGet(st.wake_mask_anytime, address); }

uint32_t waking_mask_word(uint8_t index) { return index < ADDRESS_MASK_WORDS ? st.wake_mask[index] : 0; }

// ---- main loop -------------------------------------------------------------------------------

bool wake_repeat_needed() {
  if (st.wake_repeats_remained == 0) return false;
  // A repeat is spent even if the walk finds nobody left to wake. With 2 repeats, the first period
  // is followed by at most two more.
  st.wake_repeats_remained--;
  bool needed = false;
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) {
    if (!st.wake_mask_saved[w]) continue;
    for (uint8_t b = 0; b < 32; ++b) {
      const unsigned a = w * 32u + b;
      // Word 1, bit 2 is address 34. Addresses 0 and 255 are passed over.
      if (a < 1 || a > 254 || !addressMaskGet(st.wake_mask_saved, static_cast<uint8_t>(a))) continue;
      // The walk goes on after the first hit, because stillToWake also clears answered addresses
      // and counts down the devices' own repeats.
      if (stillToWake(static_cast<uint8_t>(a))) needed = true;
    }
  }
  if (!needed) return false;
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) st.wake_mask[w] = st.wake_mask_saved[w];
  // One unit, so a repeat period lasts at least 1.25 s.
  wakeup_time_setup(1);
  return true;
}

void sleep_net_service() {
  const double now = getCurrentTimeSec();
  if (now > st.sleep_net_1sec_time) {
    // Counted from now, so a late call gives a single tick and missed seconds are not made up.
    st.sleep_net_1sec_time = now + kTickSec;
    oneSecondTick();
  }
  // A nonzero end time that has passed marks a period that has just ended. wakeup_delay_sec sets
  // it back to 0, so this branch runs once per period.
  if (st.send_wakeup_end_time != 0.0 && !wakeup_sending_period()) {
    wakeup_delay_sec(kRepeatWaitSec);
    router.afterWakeupCycle();
  }
}

// Returns true when the list was sent, which tells the caller that the wake-up used this turn.
bool sleep_net_wakeup_if_needed() {
  if (!wakeup_sending_period()) return false;
  mb_master_send_write_sleeping_devices_list();
  return true;
}
