// The receiver's side of the mode: the 'Z' request and the trace packets it answers with.
#include <cstring>

#include "Device/device.h"
#include "dev_functions/oscill.h"
#include "dev_functions/oscill_state.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"

namespace {

constexpr uint8_t OFS_PART = OSCILL_PART_SIZE;
constexpr uint8_t OFS_EXTRA = OSCILL_PART_SIZE + 1;

void lockReceiving() { oscillState().oscill_receive_lock_timeout_sec = getCurrentTimeSec() + OSCILL_RECEIVE_LOCK_SEC; }

// Packets from anyone but the selected receiver would mix into its trace; packets
// while the transmitter is unknown or its time reset is still unanswered belong to no
// measurement of this mode.
bool packetAccepted(uint8_t sender) {
  const OscillState& s = oscillState();
  if (s.oscill_device_rx_adr == OSCILL_NO_RECEIVER || sender != s.oscill_device_rx_adr) return false;
  const Device* tx = router.findDevice(s.oscill_tx_adr);
  if (!tx) return false;
  return isInverseSystem() || !tx->waitingTRAnswer();
}

void traceComplete(uint8_t sender, uint8_t stage) {
  OscillState& s = oscillState();
  s.oscill_really_received_adr = sender;
  if (s.oscill_tx_confirm_wait) {
    s.oscill_tx_confirmed = true;
    s.oscill_tx_confirm_wait = false;
  }
  oscill_received_data_save();
  get_general_devices_buffered_rw_data()->r_scan8_stage = stage;
  s.additionalForSavedTrace = true;
}

// Receivers send the additional part after part 7, when the trace is already saved:
// kept only for the next save, it would be shown with the next trace instead.
void additionalPart(uint8_t sender, const uint8_t* payload) {
  OscillState& s = oscillState();
  std::memcpy(s.oscill_additional_data_buf, payload, OSCILL_PART_SIZE);
  if (s.additionalForSavedTrace && sender == s.oscill_really_received_adr)
    std::memcpy(s.oscill_additional_data, payload, OSCILL_PART_SIZE);
  lockReceiving();
}

}  // namespace

uint8_t oscill_prepare_request(uint8_t address, uint8_t* buffer) {
  OscillState& s = oscillState();
  buffer[0] = address;
  buffer[1] = OSCILL_REQUEST_CODE;
  buffer[2] = s.oscill_mode_code;
  buffer[3] = static_cast<uint8_t>(s.oscillGain & 0xFF);
  buffer[4] = static_cast<uint8_t>(s.oscillGain >> 8);
  buffer[5] = s.oscill_tx_adr;
  buffer[6] = static_cast<uint8_t>(s.oscill_shift_cm & 0xFF);
  buffer[7] = static_cast<uint8_t>(s.oscill_shift_cm >> 8);
  buffer[8] = s.oscill_scale_times;
  buffer[9] = selfOscillMode() ? 1 : 0;
  s.oscill_data_rcv_mask16 = OSCILL_MASK_NOTHING;
  s.oscill_tx_confirm_wait = true;
  s.additionalForSavedTrace = false;
  return OSCILL_REQUEST_SIZE;
}

bool oscill_process_data_packet(uint8_t sender, const uint8_t* payload, uint8_t size) {
  if (size < OSCILL_PACKET_PAYLOAD || !packetAccepted(sender)) return false;
  OscillState& s = oscillState();
  s.lastOscillTime = getCurrentTimeSec();
  if (payload[OFS_PART] == OSCILL_ADDITIONAL_PART) {
    additionalPart(sender, payload);
    return true;
  }
  const uint8_t part = payload[OFS_PART] & 7;
  s.additionalForSavedTrace = false;
  std::memcpy(s.oscill_data_buf_256 + OSCILL_PART_SIZE * part, payload, OSCILL_PART_SIZE);
  if (part == 0) s.ultrasound_rx_shift_b0 = payload[OFS_EXTRA];
  if (part == 1) s.ultrasound_rx_shift_b1 = payload[OFS_EXTRA];
  s.oscill_data_rcv_mask16 &= static_cast<uint16_t>(~((1u << part) | (1u << OSCILL_ADDITIONAL_PART)));
  if (part < OSCILL_PARTS - 1)
    lockReceiving();
  else
    traceComplete(sender, payload[OFS_EXTRA]);
  s.oscUpdated = true;
  return true;
}

void oscill_received_data_save() {
  OscillState& s = oscillState();
  if ((s.oscill_data_rcv_mask16 & 0xFF) == 0xFF) return;
  s.oscill_data_rcv_mask16_saved = s.oscill_data_rcv_mask16;
  s.oscill_data_rcv_mask16 = OSCILL_MASK_NOTHING;
  std::memcpy(s.oscill_data_256, s.oscill_data_buf_256, OSCILL_DATA_SIZE);
  std::memset(s.oscill_data_buf_256, 0, OSCILL_DATA_SIZE);
  std::memcpy(s.oscill_additional_data, s.oscill_additional_data_buf, OSCILL_PART_SIZE);
  get_general_devices_buffered_rw_data()->rw_us_rx_shift =
      static_cast<int16_t>(s.ultrasound_rx_shift_b0 | (s.ultrasound_rx_shift_b1 << 8));
  s.oscill_receive_lock_timeout_sec = 0.0;
}

void oscill_us_range_received() {
  oscillState().oscill_data_rcv_mask16 = OSCILL_MASK_NOTHING;
  if (oscill_active_mode()) lockReceiving();
}
