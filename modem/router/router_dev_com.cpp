// Raising and clearing device requests, their exchange results and retries, and the
// request layer's own state.
#include "router/router_dev_com.h"

#include "Device/device.h"
#include "Device/device_requests.h"
#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/send_zones.h"
#include "protocols/mb_slave.h"
#include "router/beacon_pairs.h"  // the routed-parameters write id
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com_state.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "utils/gen_utils.h"

namespace {

// The single state object of the request layer, which the layer's other files reach through
// devComState(). The current id and address belong together: exchange results and the
// after-transmit step act only when both match the device they are given.
RouterDevComState state;

constexpr double kHostRequestDelaySec = 0.5;
constexpr uint32_t kRequestUnfreezeMs = 200;
constexpr uint32_t kSettingsReadUnfreezeMs = 2000;
constexpr uint8_t kRepeatsCountLimit = 250;
constexpr uint8_t kUltoMapRepeatLimit = 9;  // a part is sent at most 10 times
constexpr uint32_t kFlashPageMask = 0x1FFFF;  // 128 KB pages

bool isSleeping(const Device* dev) { return dev->activity_mode == amSleeping; }

// DEV_RQ_NONE (255) fails this test too, so one check covers both a bad id and no request in
// progress.
bool validRequestId(uint8_t id) { return id >= DEV_RQ_FIRST_ID && id <= DEV_RQ_LAST_ID; }

void setUpMonitor(const Device* dev, uint8_t id) {
  const RequestMode mode = id == DEV_RQ_ROBOT_CONTROL ? rqmWrite : rqmUnsorted;
  // In frozen mode the request starts as waiting for confirmation, and getNextDeviceRequest()
  // keeps moving such an entry to the end of the queue. Otherwise it starts ready, and the
  // dispatch turns it into executing.
  const RequestState st = router.isFrozenCycleMode() ? rqsWaitDeviceConfirm : rqsReadyToExecute;
  router.requestMonitor.initRequest(dev->address, id, mode, st);
}

// The device's settings were waited for and no request of it is left.
void settingsReadFinished(Device* dev) {
  // Dropped first, so later clears of the same device do not run this again until the flag is set
  // anew.
  dev->waitReadSettings = false;
  if (!isInverseSystem()) return;
  if (dev->isBeacon())
    planScheduleRequests(true);
  else
    devicePlanScheduleRequest(dev);
  router.unfreezeForTimeMs(kSettingsReadUnfreezeMs);
  calcTimeResetTiming_ia(false);
}

// How a failed exchange is retried.
enum class RetryKind : uint8_t { none, withUnfreeze, plain };

// Not a pure lookup: it counts ulto-map repeats and reports a failed zone packet to the zone
// sender. Call it once per failed exchange.
RetryKind retryKindFor(Device* dev, uint8_t id) {
  switch (id) {
    case DEV_RQ_US_PARAMS:
    case DEV_RQ_CTRL_PARAMS:
    case DEV_RQ_READ_VERSIONS:
    case DEV_RQ_ROUTED_PARAMS:
    case DEV_RQ_WRITE_ROUTED_PARAMS:
    case DEV_RQ_ROBOT_CONTROL_PAGE:
    case DEV_RQ_FW_UPDATE_STATUS:
      return RetryKind::withUnfreeze;
    case DEV_RQ_SCHEDULE:
    case DEV_RQ_OWL_POS_FOR_NIMBET:
    case DEV_RQ_SUBMAP_SETTINGS:
    case DEV_RQ_NIMBET_POS:
      return RetryKind::plain;
    case DEV_RQ_ULTO_MAP_PART:
      if (dev->ultoMapTxRepeat > kUltoMapRepeatLimit) return RetryKind::none;
      dev->ultoMapTxRepeat++;
      return RetryKind::plain;
    case DEV_RQ_ZONE_SETTINGS:
      // The zone sender learns of the failure here. The request itself is not retried, so the
      // caller clears it.
      sendZones2Beacons.confirmRequest(false);
      return RetryKind::none;
    default:
      return RetryKind::none;
  }
}

void retryRequest(Device* dev, uint8_t id, bool unfreeze) {
  const uint8_t count = dev->requestsRepeatsCount;
  // The cap keeps the 8-bit counter from wrapping to 0, which would bring back the shortest delay.
  if (count < kRepeatsCountLimit) dev->requestsRepeatsCount++;
  // The count from before the increment is used: the first retry adds nothing for it, a count of 4
  // adds 0.5 s, and the cap of 250 adds 31.25 s. The time is kept per device, so it holds back all
  // raised requests of the device that wait outside the queue.
  dev->requestsRepeatDelayedTimeSec =
      getCurrentTimeSec() + 0.5 + rng_random(500) / 1000.0 + static_cast<double>(count) / 8.0;
  // With the delayed option only the flag is raised. moveDelayedRequestsToFifo() queues the
  // request once the FIFO is empty and the time set above has passed.
  router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_INTERNAL, drsInternal, DEV_RQ_OPT_DELAYED);
  if (unfreeze) router.unfreezeForTimeMs(kRequestUnfreezeMs);
  router.requestMonitor.repeatRequestIfActive(dev->address, id);
}

// Retries a failed exchange where its id allows it; true when it was retried.
bool retryIfAllowed(Device* dev, uint8_t id, uint8_t mode, uint8_t code) {
  if (mode == DEV_RQ_MODE_NO_RETRY || code == 0) return false;
  const RetryKind kind = retryKindFor(dev, id);
  if (kind == RetryKind::none) return false;
  retryRequest(dev, id, kind == RetryKind::withUnfreeze);
  return true;
}

}  // namespace

RouterDevComState& devComState() { return state; }

// ---- raising and clearing ------------------------------------------------------------

RemoteAccessStatus router_dev_com_set_access_needed(Device* dev, uint8_t requestId, uint8_t mode,
                                                    DevRequestSrc src, uint8_t options) {
  if (!dev) return racDisabled;
  const bool external = src == drsExternal;
  const bool extWrite = external && (options & DEV_RQ_OPT_WRITE);
  if (mode != DEV_RQ_MODE_NO_REPLY) {
    if (wakeup_sending_period()) return racBusy;
    // A host read is accepted only with an empty queue, while a host write may line up behind
    // other entries.
    if (external && !extWrite && !requestFifoEmpty()) return racBusy;
  }
  // Callers cannot raise in no-reply mode directly. The mode is stored only through the host write
  // option handled below.
  if (mode == DEV_RQ_MODE_NO_REPLY) return racDisabled;
  // Host requests still reach a sleeping device; internal ones do not, apart from the forced sleep
  // itself.
  if (!external && isSleeping(dev) && requestId != DEV_RQ_FORCED_SLEEP) return racDisabled;
  // Ids outside 1-49 are no requests: nothing would ever send or clear them.
  if (!validRequestId(requestId)) return racDisabled;
  // Holds the next time reset back, which leaves the radio time to serve the host's request.
  if (external) set_ultrasound_delay_sec(kHostRequestDelaySec);
  if (mode == DEV_RQ_MODE_MONITORED) {
    setUpMonitor(dev, requestId);
    // The monitored mode is never stored in the device; once the monitor is set up, the request is
    // an ordinary one.
    mode = DEV_RQ_MODE_NORMAL;
  }
  if (extWrite && (options & DEV_RQ_OPT_NO_REPLY)) mode = DEV_RQ_MODE_NO_REPLY;
  if (!setDeviceRequestFlag(dev, requestId, mode)) return racDisabled;
  if (!external && (options & DEV_RQ_OPT_DELAYED)) return racEnabled;
  const RqFifoAddMode where = requestId == DEV_RQ_FORCED_SLEEP ? addToHead : addToTail;
  addRequestToFifo(dev->address, requestId, where, requestFifoPriority(requestId));
  return racEnabled;
}

void router_dev_com_clear_access_needed(Device* dev, uint8_t requestId) {
  if (!dev) return;
  // The flag decides whether a request is sent. Only the first matching queue entry is removed
  // below, and a second one is dropped at dispatch because its flag is down.
  clearDeviceRequestFlag(dev, requestId);
  removeRequestFromFifo(dev->address, requestId);
  // Checked after the flag is cleared, so that the request just finished does not count as still
  // waiting.
  if (dev->waitReadSettings && !isWaitingDeviceRequest(dev)) settingsReadFinished(dev);
}

bool router_dev_com_get_access_needed(const Device* dev, uint8_t requestId) {
  return getDeviceRequestFlag(dev, requestId);
}

bool any_device_access_needed(uint8_t requestId) {
  const uint8_t n = router.getDevicesCount();
  for (uint8_t i = 0; i < n; i++)
    if (getDeviceRequestFlag(router.getDevice(i), requestId)) return true;
  return false;
}

namespace {

// A device reads its range result only once its versions are known, and only in the
// role the cycle gave it.
bool rangeReadWanted(Device* dev, uint8_t txAddress, bool txIsMobile) {
  // A full queue is ruled out beforehand, because raising sets the flag even when the FIFO takes
  // no entry.
  if (!dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ) || requestFifoFilled()) return false;
  const bool receives = device_should_receive_ultrasound(dev, txIsMobile, txAddress) != 0;
  if (!isInverseSystem()) return receives;
  // In the inverse system ranges are read only in oscilloscope mode, and there from the
  // transmitter as well as the receivers.
  return oscill_active_mode() && (receives || dev->address == txAddress);
}

}  // namespace

void setReadUsRangeNeeded(Device* dev, uint8_t txAddress, bool txIsMobile) {
  if (!dev || !rangeReadWanted(dev, txAddress, txIsMobile)) return;
  router_dev_com_set_access_needed(dev, DEV_RQ_RANGE_RESULT, DEV_RQ_MODE_NORMAL, drsInternal, 0);
  dev->us_range_read_address_saved = txAddress;
  // sendRangeRead() sends nothing in the RCS_RANGES_READ stage, so a new range read needs the
  // stage set back.
  state.router_range_cycle_stage = RCS_US_TRANSMIT;
}

// ---- exchange results ----------------------------------------------------------------

uint8_t router_dev_com_set_exchange_result(uint8_t address, uint8_t resultCode) {
  const uint8_t id = state.router_cur_request_id;
  if (!validRequestId(id)) return 0;
  // A late answer or time-out of another device must not retry or clear this request.
  if (address != state.router_cur_request_address) return 0;
  Device* dev = router.findDevice(address);
  if (!dev) return 0;
  // Read before the request can be cleared below, since the caller gets it as the return value. A
  // 0 returned is either the normal mode or a result that was ignored.
  const uint8_t mode = getDeviceRequestMode(dev, id);
  const bool retried = retryIfAllowed(dev, id, mode, resultCode);
  // sendBroadcastOwlPos() clears its own request, so in the inverse system the result leaves it
  // alone.
  if (!retried && !(isInverseSystem() && id == DEV_RQ_BROADCAST_OWL_POS))
    router_dev_com_clear_access_needed(dev, id);
  if (resultCode == 0) {
    if (!isSleeping(dev)) dev->confirmAlive();
    // After a success the next failure starts again from the shortest retry delay.
    dev->requestsRepeatsCount = 0;
  }
  // A retried request is not finished for the monitor; retryRequest() has already told it about
  // the repeat.
  if (!retried) router.requestMonitor.finishRequest(address, id, resultCode);
  return mode;
}

void router_dev_com_after_transmit_request(Device* dev) {
  const uint8_t id = state.router_cur_request_id;
  if (!dev || !validRequestId(id) || dev->address != state.router_cur_request_address) return;
  // Only no-reply requests end at transmission. The others stay current until their exchange
  // result arrives.
  if (getDeviceRequestMode(dev, id) != DEV_RQ_MODE_NO_REPLY) return;
  mb_slave_answer_write_ok_preliminary(dev->address);
  router_dev_com_clear_access_needed(dev, id);
  // With no current request, a late result for this exchange is ignored.
  state.router_cur_request_id = DEV_RQ_NONE;
}

// ---- module state --------------------------------------------------------------------

uint8_t getRouterCurRequestId() { return state.router_cur_request_id; }
uint8_t getRouterCurRequestAddress() { return state.router_cur_request_address; }

void setRouterCurRequest(uint8_t address, uint8_t requestId) {
  state.router_cur_request_address = address;
  state.router_cur_request_id = requestId;
}

// The address keeps its old value, which is harmless with DEV_RQ_NONE; use setRouterCurRequest()
// to start a request.
void setRouterCurRequestId(uint8_t requestId) { state.router_cur_request_id = requestId; }
uint32_t get_slot_before_time_reset_time_us() { return state.slot_before_time_reset_time_us; }

RouterRangeCycleStage get_router_range_cycle_stage() { return state.router_range_cycle_stage; }
void set_router_range_cycle_stage(RouterRangeCycleStage stage) { state.router_range_cycle_stage = stage; }

uint32_t get_router_ultrasound_delay_time_us() { return state.router_ultrasound_delay_time_us; }

void set_ultrasound_delay_sec(double seconds) {
  if (seconds == 0.0) {
    state.router_ultrasound_delay_time_us = 0;
    state.ultrasoundDelayMaxSec = 0.0;
    return;
  }
  // The largest delay wins until a 0 clears it: after 0.5, a call with 0.2 still leaves 0.5. With
  // a period of 100000 us the deadline is then 600000 us. NaN fails the comparison and changes
  // nothing.
  if (seconds > state.ultrasoundDelayMaxSec) state.ultrasoundDelayMaxSec = seconds;
  // A negative, huge or NaN value must not wrap the 32-bit deadline.
  const double us = get_router_delay_between_time_reset_us() + state.ultrasoundDelayMaxSec * 1e6;
  // Written as a negation so that NaN lands here as well as zero and negative values; casting it
  // to an integer would be undefined.
  if (!(us > 0.0))
    state.router_ultrasound_delay_time_us = 0;
  else if (us >= 4294967295.0)
    state.router_ultrasound_delay_time_us = 0xFFFFFFFFu;
  else
    state.router_ultrasound_delay_time_us = static_cast<uint32_t>(us);
}

bool router_dev_com_fw_update_flash_page_border() {
  // Offsets 0 and 0x20000 leave no bits under the mask and start a page; 0x20100 leaves 0x100 and
  // does not.
  return (general_devices_buffered_rw_data.w_fwupd_flash_ofs & kFlashPageMask) == 0;
}

uint8_t router_dev_com_buffered_misc_cmd() { return general_devices_buffered_rw_data.w_misc_cmd; }

void router_dev_com_init() {
  // This also sets the current id to DEV_RQ_NONE and empties the FIFO, so results of earlier
  // exchanges find no request to act on.
  state = RouterDevComState();
  general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
  tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  b.r_scan8_stage = BUF_SCAN8_STAGE_NONE;
  b.us_arr_address = 0;
  b.ctrl_arr_address = 0;
  b.selfctrl_arr_address = 0;
  // Must come after the whole buffer is reset above, which would overwrite it.
  b.rw_ctrl_arr2[BUF_CTRL_INIT_BYTE] = 1;
  router.requestMonitor.reset();
}
