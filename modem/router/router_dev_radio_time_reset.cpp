// Sending a time reset: the cycle's period, the oscilloscope's request before it, the
// free slot, and the ultrasound delay after it; and the oscilloscope range read.
#include <wiringPi.h>

#include <algorithm>

#include "Device/device.h"
#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "protocols/mb_master_cycle.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_dev_com_state.h"
#include "router/router_ia.h"
#include "router/us_cycle.h"
#include "main/localtime.h"

namespace {

constexpr uint32_t kOscillPeriodMaxX100us = 2500;
constexpr double kOscillDelayMarginSec = 0.05;

// The period of the cycle this time reset starts, in 100 us units: the update rate's (or
// the channels mode's); an oscilloscope receiver keeps it short and reads each cycle.
uint32_t cyclePeriodX100us() {
  uint32_t period = ultrasonic_chans_period_x100us(nimbetUpdateDelayX100us());
  devComState().oscillReadNeeded = false;
  if (get_oscill_receiver_device() != 0) {
    period = std::min(period, kOscillPeriodMaxX100us);
    devComState().oscillReadNeeded = oscill_active_mode();
  }
  return period;
}

// Before the time reset: the free-slot message, and in the oscilloscope's measure stage
// first its request to the receiver. A time reset held back for anybody-home answers had
// them on its first try: sent again, the free-slot message could open a new answer window
// and hold the time reset back on every try.
void beforeTimeReset() {
  if (devComState().expandedTimeResetDelay) return;
  const uint8_t receiver = get_oscill_receiver_device();
  if (receiver == 0) {
    pi2m_cc1101FreeSlotMessageTransmit();
    return;
  }
  if (!oscillMeasureStage()) return;
  if (ultrasonic_chans_get_mode() == US_CHANS_MODE_OFF) oscill_received_data_save();
  delay(10);
  mb_master_send_read_ultrasound_rcv_data(receiver);
  delay(5);
  pi2m_cc1101FreeSlotMessageTransmit();
  delay(1);
}

// A time reset that did not go out (nothing built, or refused by the radio) is tried
// again a period later, not on every pass with its free-slot broadcasts before it.
void sendCycleStart(Device* dev, uint32_t periodX100us) {
  if (ultrasonic_chans_get_mode() != US_CHANS_MODE_OFF && ultrasonic_chans_slot_sends_request()) {
    mb_master_send_force_us_chans(dev);
    return;
  }
  set_router_range_cycle_stage(RCS_RANGES_READ);
  const bool sent = mb_master_send_time_reset(dev);
  set_ultrasound_delay_sec(0.0);
  devComState().timeResetRetrySec = sent ? 0.0 : getCurrentTimeSec() + periodX100us / 1e4;
}

// The map's submap temperature measurement: the inverse cycle plans it, in the
// non-inverse system its calibrating beacon transmits in this cycle.
Device* temperatureStep(Device* dev) {
  Map* map = router.getMap();
  map->updateSubmapTemperatureMeasureState();
  Device* calibrating = map->nextSubmapTemperatureDevice();
  if (isInverseSystem()) {
    // Every slot: a finished measurement must not leave its beacon listening.
    setTemperatureMeasureDevice(calibrating, map->submapIdTemperatureMeasure);
    return dev;
  }
  return calibrating ? calibrating : dev;
}

}  // namespace

void sendTimeResetForDevice(Device* dev) {
  if (!dev) return;
  dev = temperatureStep(dev);
  RouterDevComState& s = devComState();
  if (!isInverseSystem()) {
    router.prevTransmitterAddr = router.getCurUsTransmitter();
    Device* prev = router.findDevice(router.prevTransmitterAddr);
    if (prev && !router.isCycleFinished()) prev->map_data.posGlobal.mapPosState = notReady;
  }
  router.setNextUsTransmitterMarker(dev->address);
  const uint32_t period = cyclePeriodX100us();
  set_router_delay_between_time_reset_us(period * 100u);
  s.slot_before_time_reset_time_us = timer_sync_get();
  beforeTimeReset();
  if (anybodyHomeReplyReceivingNow()) {
    s.expandedTimeResetDelay = true;  // the answers of the window come first
    return;
  }
  s.expandedTimeResetDelay = false;
  sendCycleStart(dev, period);
  // An oscilloscope read holds the next time reset back until the range can be read.
  set_ultrasound_delay_sec(s.oscillReadNeeded ? period * 100u / 1e6 + kOscillDelayMarginSec : 0.0);
  if (!isInverseSystem()) router.getMap()->distancesToBeaconsInfoClear();  // a new transmitter
}

void set_oscill_read_us_range_requests() {
  if (router.isFrozenCycleMode() && (isInverseSystem() || us_transmitter_device_exist())) return;
  if (get_router_range_cycle_stage() != RCS_RANGES_READ || !oscill_active_mode()) return;
  const uint8_t tx = get_range_us_tx_address();
  Device* txDev = tx == 0 ? nullptr : router.findDevice(tx);  // 0: none known
  if (!txDev) {
    set_range_us_tx_address(0);
    return;
  }
  setReadUsRangeNeeded(router.findDevice(get_oscill_receiver_device()), tx, txDev->isMobile());
}
