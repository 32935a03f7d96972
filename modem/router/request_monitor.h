// Watches one device request for the host: the host polls the state and the error code
// of the request it asked for, while the request layer moves it through dispatch,
// retries and its result.
#pragma once

#include <cstdint>

enum RequestState : uint8_t {
  rqsIdle = 0,
  rqsWaitDeviceConfirm = 1,
  rqsReadyToExecute = 2,
  rqsExecuting = 3,
};

enum RequestMode : uint8_t { rqmRead = 0, rqmWrite = 1, rqmUnsorted = 2 };

// Error code after a request that got no result in time.
constexpr uint8_t REQUEST_MONITOR_TIMEOUT_ERROR = 100;
// How long a monitored request may take, from its set-up.
constexpr double REQUEST_MONITOR_TIMEOUT_SEC = 3.0;

class RequestMonitor {
 public:
  void initRequest(uint8_t address, uint8_t id, RequestMode mode, RequestState state);
  // The state when the address matches and id is 255 or matches, else rqsIdle.
  RequestState getRequestState(uint8_t address, uint8_t id) const;
  bool waitingConfirm(uint8_t address) const;
  // Confirm bits of a device's short telemetry: bit 0 allows a read, bit 1 a write.
  void checkConfirmation(uint8_t address, uint8_t confirmBits);
  void repeatRequestIfActive(uint8_t address, uint8_t id);
  // Records the result (code + 1, 0 for success) and goes idle; nothing once idle, so
  // a late result never overwrites the time-out error.
  void finishRequest(uint8_t address, uint8_t id, uint8_t resultCode);
  void enterState(RequestState state) { requestState = state; }
  // Every pass: the time-out of a monitored request.
  void service();
  // Forgets the watched request (start-up and in-process restart).
  void reset();

  uint8_t deviceAddress = 0;
  uint8_t requestID = 0;
  uint8_t errorCode = 0;
  RequestState requestState = rqsIdle;
  RequestMode requestMode = rqmRead;
  double timeStartRequestSec = 0.0;
  bool workingTimeout = false;

 private:
  bool matches(uint8_t address, uint8_t id) const;
};
