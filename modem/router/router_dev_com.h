// Device requests: every exchange of the modem with one remote device outside the
// measurement cycle. Other modules raise a request for a device here; the request layer
// queues it, the radio driver sends it and the exchange result retries or clears it.
#pragma once

#include <cstdint>

class Device;

enum DevRequestSrc : uint8_t { drsInternal = 0, drsExternal = 1 };
enum RemoteAccessStatus : uint8_t { racEnabled = 0, racDisabled = 1, racBusy = 2 };
enum RqFifoAddMode : uint8_t { addToTail = 0, addToHead = 1, noAdd = 2 };
enum RouterRangeCycleStage : uint8_t { RCS_US_TRANSMIT = 0, RCS_RANGES_READ = 1 };

// Request ids are 1 to 49; router_cur_request_id 255 means no request is in progress.
constexpr uint8_t DEV_RQ_FIRST_ID = 1;
constexpr uint8_t DEV_RQ_LAST_ID = 49;
constexpr uint8_t DEV_RQ_NONE = 255;

// Request ids the request layer itself treats apart.
constexpr uint8_t DEV_RQ_US_PARAMS = 4;
constexpr uint8_t DEV_RQ_CTRL_PARAMS = 9;
constexpr uint8_t DEV_RQ_FORCED_SLEEP = 14;
constexpr uint8_t DEV_RQ_RANGE_RESULT = 19;
constexpr uint8_t DEV_RQ_ROUTED_PARAMS = 22;
constexpr uint8_t DEV_RQ_ROBOT_CONTROL = 29;
constexpr uint8_t DEV_RQ_ROBOT_CONTROL_PAGE = 31;
constexpr uint8_t DEV_RQ_FW_UPDATE_STATUS = 46;

// Request modes stored per id in the device; mode 4 is accepted on raising only.
constexpr uint8_t DEV_RQ_MODE_NORMAL = 0;
constexpr uint8_t DEV_RQ_MODE_NO_RETRY = 1;
constexpr uint8_t DEV_RQ_MODE_NO_REPLY = 2;
constexpr uint8_t DEV_RQ_MODE_MONITORED = 4;

// Raising options.
constexpr uint8_t DEV_RQ_OPT_DELAYED = 0x01;   // internal delayed retry: flag only
constexpr uint8_t DEV_RQ_OPT_WRITE = 0x02;     // the host request is a write
constexpr uint8_t DEV_RQ_OPT_NO_REPLY = 0x04;  // the host does not wait for the reply

// ---- raising and clearing ----
RemoteAccessStatus router_dev_com_set_access_needed(Device* dev, uint8_t requestId, uint8_t mode,
                                                    DevRequestSrc src, uint8_t options);
void router_dev_com_clear_access_needed(Device* dev, uint8_t requestId);
bool router_dev_com_get_access_needed(const Device* dev, uint8_t requestId);
// Some listed device, the modem included, has the request raised.
bool any_device_access_needed(uint8_t requestId);

// ---- exchange results ----
// Result of the current exchange with address (0 success); returns the request's mode.
uint8_t router_dev_com_set_exchange_result(uint8_t address, uint8_t resultCode);
void router_dev_com_after_transmit_request(Device* dev);

// ---- the request FIFO ----
constexpr uint8_t DEVICE_RQ_FIFO_SLOTS = 128;  // at most 127 entries

struct DeviceRqFifoItem {
  uint8_t address = 0;
  uint8_t requestId = 0;
  uint8_t priorityLevel = 0;
};

// False when the request was not queued (full FIFO on a tail insert, or noAdd).
bool addRequestToFifo(uint8_t address, uint8_t requestId, RqFifoAddMode mode, uint8_t priority);
// Takes out the first entry of (address, id) from the head on; address 255 matches any.
bool removeRequestFromFifo(uint8_t address, uint8_t requestId);
// The head entry, or null when the FIFO is empty.
const DeviceRqFifoItem* currentFifoRequest();
bool requestFifoEmpty();
bool requestFifoFilled();
uint8_t requestFifoCount();
void markFifoRequestProcessed();
void moveFifoRequestToEndOfQueue();
// Takes out the head entry and clears its request in the device.
void terminateCurrenFifoRequest();
// 0 for ids 1, 2 and 19, 1 for the others.
uint8_t requestFifoPriority(uint8_t requestId);

// The next request to send: true with address and id filled, false when there is none.
bool getNextDeviceRequest(uint8_t* address, uint8_t* requestId);
// Moves requests whose retry delay has passed into an empty FIFO.
void moveDelayedRequestsToFifo();

// ---- module state ----
uint8_t getRouterCurRequestId();
// The address the current request went to (exchange results of others are ignored).
uint8_t getRouterCurRequestAddress();
void setRouterCurRequest(uint8_t address, uint8_t requestId);
void setRouterCurRequestId(uint8_t requestId);
// Cycle-clock time at which the slot before the time reset began, us.
uint32_t get_slot_before_time_reset_time_us();
RouterRangeCycleStage get_router_range_cycle_stage();
void set_router_range_cycle_stage(RouterRangeCycleStage stage);
// No new time reset before this value of the cycle clock (0 = none).
uint32_t get_router_ultrasound_delay_time_us();
// 0 clears the delay; otherwise the delay grows to at least v seconds after the period.
void set_ultrasound_delay_sec(double seconds);
// The buffered firmware block starts a 128 KB flash page.
bool router_dev_com_fw_update_flash_page_border();
uint8_t router_dev_com_buffered_misc_cmd();
// Start-up and in-process restart: resets the whole request layer.
void router_dev_com_init();

// ---- update rate ----
constexpr uint8_t NIMBET_UPDATE_RATES = 11;
extern const uint32_t nimbet_update_delay_x100us[NIMBET_UPDATE_RATES];
// The update-rate setting mapped to a table index (users take 10 for anything above).
uint8_t updateRateIndexCor();
uint32_t getNimbetUpdateRate_mHz();
bool nimbet_update_rate_is_most_fast();
// Time-reset period of the update-rate setting, in 100 us units.
uint32_t nimbetUpdateDelayX100us();

// Raises the range read (id 19) on a receiver of txAddress's ultrasound.
void setReadUsRangeNeeded(Device* dev, uint8_t txAddress, bool txIsMobile);

// ---- the radio driver (router_dev_radio.cpp: nothing is sent until it is built) ----
bool router_dev_com_send_needed_radio_request();
void sendNextDeviceRequestIfNeeded();
void sendRequestToDeviceAfterRequestToModem();
bool waitingForReplyOnBroadcast();
void sendTimeResetForDevice(Device* dev);
// Margins a time reset needs before the period ends on the cycle clock, in us, and the
// length of the non-inverse time-reset packet whose air time the check counts.
constexpr uint32_t TIME_RESET_MARGIN_IA_US = 15200;
constexpr uint32_t TIME_RESET_MARGIN_NIA_US = 200;
constexpr uint8_t TIME_RESET_PACKET_NIA = 28;
// The next time reset is due when the period is less than the cycle clock plus the slot
// kept before it and the margin (inverse), or plus the packet's air time, the slot and
// the margin (non-inverse). Computed without wrapping.
bool timeResetDue(uint32_t periodUs, uint32_t clockUs, uint32_t slotBeforeUs, uint32_t packetAirUs, bool inverse);
void set_oscill_read_us_range_requests();
