/*
 * Runs a state machine for one watched request: initRequest starts it, a confirmation makes it
 * ready, and finishRequest or the time-out in service returns it to idle with an error code. A new
 * initRequest replaces whatever was watched before.
 */
#include "router/request_monitor.h"

#include "main/localtime.h"
#include "router/router_dev_com.h"

bool RequestMonitor::matches(uint8_t address, uint8_t id) const {
  // DEV_RQ_NONE as the id matches whichever request is watched at that address.
  return address == deviceAddress && (id == DEV_RQ_NONE || id == requestID);
}

void RequestMonitor::initRequest(uint8_t address, uint8_t id, RequestMode mode, RequestState state) {
  deviceAddress = address;
  requestID = id;
  requestMode = mode;
  timeStartRequestSec = getCurrentTimeSec();
  requestState = state;
  workingTimeout = true;
}

RequestState RequestMonitor::getRequestState(uint8_t address, uint8_t id) const {
  return matches(address, id) ? requestState : rqsIdle;
}

bool RequestMonitor::waitingConfirm(uint8_t address) const {
  return address == deviceAddress && requestState == rqsWaitDeviceConfirm;
}

void RequestMonitor::checkConfirmation(uint8_t address, uint8_t confirmBits) {
  if (!waitingConfirm(address)) return;
  // A read needs bit 0 and a write bit 1; rqmUnsorted passes both tests, so it becomes ready
  // whatever the bits are.
  if (requestMode == rqmRead && !(confirmBits & 0x01)) return;
  if (requestMode == rqmWrite && !(confirmBits & 0x02)) return;
  requestState = rqsReadyToExecute;
}

void RequestMonitor::repeatRequestIfActive(uint8_t address, uint8_t id) {
  if (matches(address, id) && requestState == rqsExecuting) requestState = rqsReadyToExecute;
}

void RequestMonitor::finishRequest(uint8_t address, uint8_t id, uint8_t resultCode) {
  if (requestState == rqsIdle || !matches(address, id)) return;
  errorCode = resultCode == 0 ? 0 : static_cast<uint8_t>(resultCode + 1);
  requestState = rqsIdle;
}

void RequestMonitor::service() {
  if (!workingTimeout) return;
  if (getCurrentTimeSec() - timeStartRequestSec < REQUEST_MONITOR_TIMEOUT_SEC) return;
  // Cleared before the idle test, so the deadline is handled once per initRequest and a request
  // that ended earlier keeps its own result code.
  workingTimeout = false;
  if (requestState == rqsIdle) return;
  errorCode = REQUEST_MONITOR_TIMEOUT_ERROR;
  requestState = rqsIdle;
}

void RequestMonitor::reset() { *this = RequestMonitor(); }
