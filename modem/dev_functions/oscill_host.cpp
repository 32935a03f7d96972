// The host's trace, options and self-oscillogram requests and the shift/scale write.
#include <cstdint>
#include <cstring>

#include "dev_functions/oscill.h"
#include "dev_functions/oscill_state.h"
#include "main/localtime.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/us_cycle.h"

namespace {

constexpr uint8_t OPTIONS_FROM = 240;
constexpr uint8_t ADDITIONAL_FROM = 0x80;
constexpr uint8_t ADDITIONAL_TO = 0x8F;
constexpr uint8_t OFS_EXTRA = OSCILL_PART_SIZE;
constexpr uint8_t OFS_STAGE = OSCILL_PART_SIZE + 1;

bool traceReady(uint8_t receiver) {
  const OscillState& s = oscillState();
  return s.oscill_really_received_adr == receiver && s.oscill_tx_confirmed;
}

void setTransmitter(uint8_t address) {
  OscillState& s = oscillState();
  if (s.oscill_tx_adr == address) return;
  s.oscill_tx_adr = address;
  s.oscill_tx_confirm_wait = s.oscill_tx_confirmed = false;
}

// Mode codes 0-3 give channels modes 251-254, code 4 turns the channels mode off.
void startMode(uint8_t modeCode, uint8_t transmitter) {
  OscillState& s = oscillState();
  setTransmitter(transmitter);
  ultrasonic_chans_set_mode(static_cast<uint8_t>(modeCode - 5));
  s.oscillGain = 0;
  s.oscill_timeout_sec = getCurrentTimeSec() + OSCILL_MODE_SEC;
}

uint8_t extraByte(uint8_t part) {
  OscillState& s = oscillState();
  switch (part) {
    case 0: return s.ultrasound_rx_shift_b0;
    case 1: return s.ultrasound_rx_shift_b1;
    case 2: return static_cast<uint8_t>(s.oscill_data_rcv_mask16_saved & 0xFF);
    case 3: return static_cast<uint8_t>(getCurrentMeasuringDistance());
    case 4: return static_cast<uint8_t>(s.oscill_data_rcv_mask16_saved >> 8);
    case 5: {
      const bool updated = s.oscUpdated;
      s.oscUpdated = false;
      return updated ? 1 : 0;
    }
    default: return 0;
  }
}

void answerPart(uint8_t receiver, uint8_t selector, uint8_t* answer) {
  OscillState& s = oscillState();
  const uint8_t part = (selector >> 4) & 7;
  if (part == 0) s.oscill_device_rx_adr = receiver;
  s.oscill_mode_code = selector & 0x0F;
  get_general_devices_buffered_rw_data()->w_usound_histogram_mode_code = s.oscill_mode_code;
  std::memcpy(answer, s.oscill_data_256 + OSCILL_PART_SIZE * part, OSCILL_PART_SIZE);
  answer[OFS_EXTRA] = extraByte(part);
}

}  // namespace

bool oscill_process_usb_request(uint8_t receiverAddress, const uint8_t* request, uint8_t* answer) {
  const bool ready = traceReady(receiverAddress);
  stopSelfOscill();
  // Read before the answer is written: the host may hand one buffer for both.
  const uint8_t selector = request[2];
  const uint8_t option = request[5];
  OscillState& s = oscillState();
  if (selector >= OPTIONS_FROM) {
    s.oscill_extended_delay = (option & 0x01) != 0;
    s.oscill_lock_multitx = (option & 0x02) != 0;
    return ready;
  }
  startMode(selector & 0x0F, option);
  if (selector >= ADDITIONAL_FROM && selector <= ADDITIONAL_TO) {
    std::memcpy(answer, s.oscill_additional_data, OSCILL_PART_SIZE);
    answer[OFS_EXTRA] = 0;
  } else {
    answerPart(receiverAddress, selector, answer);
  }
  answer[OFS_STAGE] = get_general_devices_buffered_rw_data()->r_scan8_stage;
  router.unfreezeForTimeMs(OSCILL_UNFREEZE_MS);
  return ready;
}

void oscill_process_usb_request_selfrcv(uint8_t /*address*/, const uint8_t* request) {
  OscillState& s = oscillState();
  s.self_oscill_request_b2 = request[2];
  s.self_oscill_request_b5 = request[5];
  router.unfreezeForTimeMs(OSCILL_UNFREEZE_MS);
  set_ultrasound_delay_sec(1);
  s.lastSelfOscillRqTime = getCurrentTimeSec();
}

uint8_t oscill_self_request_offset() { return oscillState().self_oscill_request_b2; }
uint8_t oscill_self_request_parameter() { return oscillState().self_oscill_request_b5; }

void oscill_set_shift_and_scale(const uint8_t* bytes) {
  OscillState& s = oscillState();
  s.oscill_shift_cm = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  // The host sends the scale less one; 255 would wrap to a scale of nothing.
  s.oscill_scale_times = bytes[2] == UINT8_MAX ? UINT8_MAX : static_cast<uint8_t>(bytes[2] + 1);
}
