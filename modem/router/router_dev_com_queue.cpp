// Taking queued requests for the radio, and moving retried requests back into the
// queue once their delay has passed.
#include "Device/device.h"
#include "Device/device_requests.h"
#include "fw_update/fw_remote_update.h"
#include "main/localtime.h"
#include "router/router.h"
#include "router/router_dev_com_state.h"
#include "router/router_schedule_ia.h"

namespace {

constexpr uint32_t kRequestUnfreezeMs = 200;
constexpr uint8_t kDelayedDevicesPerPass = 8;
constexpr uint8_t kDelayedRequestsPerPass = 8;  // more than this ends the current word

// Register exchanges that give way to a remote software update.
bool droppedDuringRemoteUpdate(uint8_t id) {
  return (id >= 1 && id <= 5) || (id >= 8 && id <= 14) || (id >= 21 && id <= 23) || (id >= 27 && id <= 30) ||
         (id >= 34 && id <= 37) || id == 47 || id == 48;
}

bool unfreezesRouter(uint8_t id) { return droppedDuringRemoteUpdate(id) || (id >= 15 && id <= 17); }

bool monitorHolds(RequestState st) { return st == rqsWaitDeviceConfirm || st == rqsExecuting; }

// The dispatch steps once the head entry has been taken out; false when it is dropped.
bool startRequest(Device* dev, uint8_t id) {
  setRouterCurRequest(dev->address, id);
  // The modem's own entry goes to all devices: no answer comes, so it ends at once.
  if (dev->address == 0) router_dev_com_clear_access_needed(dev, id);
  RequestMonitor& monitor = router.requestMonitor;
  if (monitor.getRequestState(dev->address, id) == rqsReadyToExecute) {
    monitor.enterState(rqsExecuting);
    router.unfreezeForTimeMs(kRequestUnfreezeMs);
  }
  if (droppedDuringRemoteUpdate(id) && fw_remote_update_executing()) {
    router_dev_com_clear_access_needed(dev, id);
    return false;
  }
  if (unfreezesRouter(id)) router.unfreezeForTimeMs(kRequestUnfreezeMs);
  return true;
}

// Queues the raised ids of one flag word; returns the new count of appended requests.
uint8_t queueFlagWord(const Device* dev, uint8_t word, uint8_t appended) {
  const uint32_t flags = dev->device_com.rac_flags[word];
  for (uint8_t bit = 0; bit < 32; bit++) {
    const uint8_t id = static_cast<uint8_t>(word * 32 + bit);
    if (!((flags >> bit) & 1u) || id < DEV_RQ_FIRST_ID || id > DEV_RQ_LAST_ID) continue;
    if (addRequestToFifo(dev->address, id, addToTail, requestFifoPriority(id))) appended++;
    if (appended > kDelayedRequestsPerPass) break;
  }
  return appended;
}

uint8_t nextDelayedIndex(uint8_t index, uint8_t count) {
  return static_cast<uint8_t>(index + 1 < count && index >= 1 ? index + 1 : 1);
}

}  // namespace

bool getNextDeviceRequest(uint8_t* address, uint8_t* requestId) {
  // The mobile beacons are confirming a broadcast: their slots must stay free.
  if (nimbetsReadoutTimeNow()) return false;
  const DeviceRqFifoItem* head = currentFifoRequest();
  if (!head) return false;
  const DeviceRqFifoItem item = *head;
  Device* dev = router.findDevice(item.address);
  // An entry whose request was cleared meanwhile (a second entry of it, a device that
  // fell asleep or came back under the same address) is not sent.
  if (!dev || !getDeviceRequestFlag(dev, item.requestId)) {
    markFifoRequestProcessed();
    return false;
  }
  if (monitorHolds(router.requestMonitor.getRequestState(item.address, item.requestId))) {
    moveFifoRequestToEndOfQueue();
    return false;
  }
  // Taken out before any clearing, so a cleared request never takes a second entry.
  markFifoRequestProcessed();
  if (!startRequest(dev, item.requestId)) return false;
  if (address) *address = item.address;
  if (requestId) *requestId = item.requestId;
  return true;
}

void moveDelayedRequestsToFifo() {
  if (!requestFifoEmpty()) return;
  const uint8_t count = router.getDevicesCount();
  if (count < 2) return;
  RouterDevComState& s = devComState();
  const double now = getCurrentTimeSec();
  const uint8_t visits = count - 1 < kDelayedDevicesPerPass ? count - 1 : kDelayedDevicesPerPass;
  uint8_t appended = 0;
  for (uint8_t v = 0; v < visits; v++) {
    s.delayedRequestsIndex = nextDelayedIndex(s.delayedRequestsIndex, count);
    const Device* dev = router.getDevice(s.delayedRequestsIndex);
    if (!dev || now < dev->requestsRepeatDelayedTimeSec) continue;
    for (uint8_t word = 0; word < 2; word++) appended = queueFlagWord(dev, word, appended);
  }
}
