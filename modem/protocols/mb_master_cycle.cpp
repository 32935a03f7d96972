#include "protocols/mb_master_cycle.h"

#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_frames.h"
#include "router/router.h"
#include "router/us_cycle.h"
#include "soft_functions/cc_radio.h"

namespace {
constexpr uint16_t kNotRegisterRequest = 0xFFFE;
constexpr uint8_t kNewCycleFlag = 0x01;
constexpr uint32_t kTxStampLeadMs = 2;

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

namespace {
uint8_t buildTimeReset(Device* device, MbMasterFrame* f) {
  *f = MbMasterFrame();
  const uint8_t len = isInverseSystem() ? time_reset_prepare_request_ia(device, f->bytes)
                                        : time_reset_prepare_request_nia(device, f->bytes);
  if (len == 0 || len >= MB_FRAME_SIZE) return 0;
  f->bytes[0] = 0;  // every device hears the time reset
  f->length = len;
  f->addressing = 1;
  return len;
}
}  // namespace

bool mb_master_send_time_reset(Device* device) {
  if (!listed(device)) return false;
  reset_serial_buf_nimbets();
  mb_master_set_oscill_tx_answered(false);
  MbMasterFrame& f = mb_master_buffer();
  if (buildTimeReset(device, &f) == 0) return false;
  mb_master_processing_request_set(kNotRegisterRequest);
  reset_stream_nimbets_counter();
  if (!mb_master_start_sending(kNewCycleFlag)) return false;
  pi2m_recalc_time_reset_time_after_status();
  setUltrasoundTxTimestamp(getWorkTimeStampMs() + kTxStampLeadMs);
  if (!isInverseSystem()) firstRxBeaconReply_nia = true;
  return true;
}

bool mb_master_send_read_ultrasound_rcv_data(uint8_t address) {
  Device* device = router.findDevice(address);
  if (!device) return false;
  uint8_t request[OSCILL_REQUEST_SIZE] = {};
  const uint8_t size = oscill_prepare_request(address, request);
  MbMasterFrame& f = mb_master_buffer();
  if (!mb_master_build_oscill_request(&f, request, size)) return false;
  // Not a request of the request layer: no after-transmit step, only the radio counter.
  if (!pi2m_cc1101_data_transmit(address, f.bytes + 1, f.length, RTR_TXMODE_MASTER_RQ, RTA_SINGLE, 0)) return false;
  device->radio_requests_num++;
  return true;
}
