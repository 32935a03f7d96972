// Host writes that reset a device or the modem, or put devices to sleep or wake them.
// Both carry a guard constant in data 0-3, so a stray or corrupted frame cannot act.
#include "Device/device.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/radio_guards.h"
#include "router/devices_buffered_data.h"
#include "router/radio_resiliency.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

constexpr uint8_t DEV_RQ_FORCE_RESET = 13;
constexpr uint32_t RESET_UNFREEZE_MS = 500;
constexpr uint8_t SLEEP_MODE_WAKE = 2;
constexpr double SLEEP_US_HOLD_SEC = 1.0;
constexpr uint8_t WAKE_TIME = 2;
constexpr uint8_t WAKE_REPEATS_ONE = 3;
constexpr uint8_t WAKE_REPEATS_ALL = 8;
constexpr int EXIT_SLEEP_STATUS = 11;

void wake(uint8_t target) {
  radioResiliencyLeaveStateInternal();
  if (target == 0) return wakeup_group_devices(WAKE_TIME, WAKE_REPEATS_ALL);
  Device* dev = router.findDevice(target);
  if (dev && dev->activity_mode == amSleeping) router_set_dev_active(dev);
  wakeup_single_device(target, WAKE_TIME, WAKE_REPEATS_ONE);
  wakeup_time_setup(WAKE_TIME);
}

void sendToSleep(uint8_t target) {
  if (target != 0) {
    wakeup_needed_mask_set(target, false);
    if (Device* dev = router.findDevice(target)) dev->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, true);
    return;
  }
  for (uint8_t i = 0; i < router.getDevicesCount(); ++i)
    router.getDevice(i)->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, true);
}

}  // namespace

void mb_write_force_reset_modem(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_FORCE_RESET)) return mb_write_answer_modem(MBE_REFUSED);
  mb_write_answer_modem(0);
  mb_slave_reboot_after_answer();
}

void mb_write_force_reset_device(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_FORCE_RESET)) return mb_write_answer_modem(MBE_REFUSED);
  router.unfreezeForTimeMs(RESET_UNFREEZE_MS);
  modbus_answer_write(0, mb_write_forward(DEV_RQ_FORCE_RESET));
}

void mb_write_force_sleep_modem(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_FORCE_SLEEP)) return mb_write_answer_modem(MBE_REFUSED);
  mb_write_answer_modem(0);
  // Sleep modes 0 and 1 put the modem itself to rest: the program ends.
  if (rq.data[4] <= 1) mb_slave_exit_after_answer(EXIT_SLEEP_STATUS);
}

void mb_write_force_sleep_device(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_FORCE_SLEEP)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t mode = mb_write_forward_unfrozen(DEV_RQ_FORCED_SLEEP);
  if (mode != MB_MODE_BUSY) {
    // The target is the address the host named: a sleeping or unknown device is served
    // through the modem's own record, whose address is not the target.
    const uint8_t sleepMode = rq.data[4];
    general_devices_buffered_rw_data.w_sleep_mode = sleepMode;
    set_ultrasound_delay_sec(SLEEP_US_HOLD_SEC);
    if (sleepMode == SLEEP_MODE_WAKE) {
      // Waking goes by the wake-up packets, not by the sleep request.
      router_dev_com_clear_access_needed(rq.device, DEV_RQ_FORCED_SLEEP);
      wake(rq.address);
    } else {
      sendToSleep(rq.address);
    }
  }
  modbus_answer_write(0, mode);
}
