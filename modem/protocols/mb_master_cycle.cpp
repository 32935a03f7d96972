#include "protocols/mb_master_cycle.h"

#include "protocols/mb_master.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"

namespace {
constexpr uint16_t kNotRegisterRequest = 0xFFFE;

MbMasterCycleSender cycleSender = nullptr;

bool listed(const Device* device) { return device && router.findDevice(device->address) == device; }

// The buffer holds the destination in byte 0 and the frame from byte 1 on; the time-out
// is the one the exchange of this function code gets.
bool handOver(const uint8_t* buffer, uint8_t len) {
  const MbMasterCycleSender send = cycleSender ? cycleSender : mb_master_send_cycle_request;
  const uint32_t timeoutMs = ccRadioTimeoutFor(kNotRegisterRequest, buffer[1], 0, false);
  return send(buffer[0], buffer + 1, len, timeoutMs);
}
}  // namespace

bool mb_master_send_force_us_chans(Device* device) {
  if (!listed(device)) return false;
  uint8_t buffer[US_CYCLE_REQUEST_BUF];
  return handOver(buffer, ultrasonic_chans_prepare_request(device->address, buffer));
}

bool mb_master_send_read_us_range_result(uint8_t address) {
  const Device* device = router.findDevice(address);
  if (!device) return false;
  uint8_t buffer[US_CYCLE_REQUEST_BUF];
  return handOver(buffer, router_read_range_prepare_request(device, buffer));
}

void mb_master_cycle_set_sender(MbMasterCycleSender sender) { cycleSender = sender; }
