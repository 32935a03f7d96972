#include "router/router_dev_com.h"

#include "Device/device.h"
#include "Device/device_requests.h"

// Interface first: the request layer's bodies follow; until then a raise only records
// the request in the device and everything else reports "nothing".
RemoteAccessStatus router_dev_com_set_access_needed(Device* dev, uint8_t requestId, uint8_t mode,
                                                    DevRequestSrc /*src*/, uint8_t /*options*/) {
  if (!dev) return racDisabled;
  if (mode == 4) mode = 0;  // monitored requests are stored with mode 0
  return setDeviceRequestFlag(dev, requestId, mode) ? racEnabled : racDisabled;
}

void router_dev_com_clear_access_needed(Device* dev, uint8_t requestId) { clearDeviceRequestFlag(dev, requestId); }
bool router_dev_com_get_access_needed(const Device* dev, uint8_t requestId) {
  return getDeviceRequestFlag(dev, requestId);
}
bool any_device_access_needed(uint8_t) { return false; }
uint8_t router_dev_com_set_exchange_result(uint8_t, uint8_t) { return 0; }
void router_dev_com_after_transmit_request(Device*) {}
bool addRequestToFifo(uint8_t, uint8_t, RqFifoAddMode, uint8_t) { return false; }
bool removeRequestFromFifo(uint8_t, uint8_t) { return false; }
const DeviceRqFifoItem* currentFifoRequest() { return nullptr; }
bool requestFifoEmpty() { return true; }
bool requestFifoFilled() { return false; }
uint8_t requestFifoCount() { return 0; }
void markFifoRequestProcessed() {}
void moveFifoRequestToEndOfQueue() {}
void terminateCurrenFifoRequest() {}
uint8_t requestFifoPriority(uint8_t) { return 1; }
bool getNextDeviceRequest(uint8_t*, uint8_t*) { return false; }
void moveDelayedRequestsToFifo() {}
uint8_t getRouterCurRequestId() { return DEV_RQ_NONE; }
void setRouterCurRequestId(uint8_t) {}
RouterRangeCycleStage get_router_range_cycle_stage() { return RCS_US_TRANSMIT; }
void set_router_range_cycle_stage(RouterRangeCycleStage) {}
uint32_t get_router_ultrasound_delay_time_us() { return 0; }
void set_ultrasound_delay_sec(double) {}
bool router_dev_com_fw_update_flash_page_border() { return false; }
uint8_t router_dev_com_buffered_misc_cmd() { return 0; }
void router_dev_com_init() {}
const uint32_t nimbet_update_delay_x100us[NIMBET_UPDATE_RATES] = {200000, 100000, 50000, 20000, 10000, 5000,
                                                                   2500,   1250,   830,   625,   625};
uint8_t updateRateIndexCor() { return 0; }
uint32_t getNimbetUpdateRate_mHz() { return 0; }
bool nimbet_update_rate_is_most_fast() { return false; }
uint32_t nimbetUpdateDelayX100us() { return nimbet_update_delay_x100us[0]; }
