// Answers of the host request protocol and their roads back to the host.
#include <cstring>

#include "protocols/api_udp.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave.h"
#include "protocols/mb_slave_internal.h"
#include "protocols/pi2mboard.h"
#include "router/ulto_network.h"
#include "utils/gen_utils.h"

namespace {

void sendOnRoad(ModbusRequestSrc src, const HostPeer& peer, const uint8_t* answer, uint8_t size) {
  switch (src) {
    case MBRQ_UDP:
      api_udp_modem_reply(answer, size, peer);
      break;
    case MBRQ_RS485:
      ulto_reply_rs485(answer, size);
      break;
    default:
      pi2m_send_request_answer(mb_get_usbRemoteRequestId(), mb_get_currentRequestMode(), answer, size);
      break;
  }
}

// Over UDP a preliminary answer is not sent: the device's own answer follows there.
void sendAnswer(uint8_t size, uint8_t requestMode) {
  if (requestMode == MB_MODE_PRELIMINARY && mbSlaveState().curRequestSource == MBRQ_UDP) return;
  mb_slave_start_sending(size);
}

}  // namespace

uint8_t* mb_slave_buffer() { return mbSlaveState().modbus_buffer; }

void mb_slave_answer_err(uint8_t code) {
  uint8_t* b = mb_slave_buffer();
  mb_slave_start_sending(mb_frame_error(b, b[MB_OFS_ADDRESS], b[MB_OFS_FUNCTION], code));
}

void mb_slave_answer_read_generic(uint8_t n, uint8_t requestMode) {
  if (requestMode == MB_MODE_BUSY) return mb_slave_answer_err(MBE_BUSY);
  if (n > MB_MAX_READ_DATA) return mb_slave_answer_err(MBE_REFUSED);
  sendAnswer(mb_frame_read(mb_slave_buffer(), n, requestMode == MB_MODE_PRELIMINARY), requestMode);
}

void modbus_answer_write(uint8_t result, uint8_t requestMode) {
  mbSlaveState().mb_reserved_field = 0;
  modbus_answer_write_with_reserved(result, requestMode);
}

void modbus_answer_write_with_reserved(uint8_t result, uint8_t requestMode) {
  if (requestMode == MB_MODE_BUSY) return mb_slave_answer_err(MBE_BUSY);
  if (result != 0) return mb_slave_answer_err(result);
  const bool preliminary = requestMode == MB_MODE_PRELIMINARY;
  sendAnswer(mb_frame_write_ack(mb_slave_buffer(), mbSlaveState().mb_reserved_field, preliminary), requestMode);
}

void mb_slave_set_reserved_field(uint16_t value) { mbSlaveState().mb_reserved_field = value; }

// The buffer holds 3 + 255 data bytes, so any n fits.
static_assert(MODBUS_BUFFER_SIZE >= MB_OFS_READ_DATA + 0xFF, "answer data room");

void mb_slave_zero_out_data(uint8_t n) { std::memset(mb_slave_buffer() + MB_OFS_READ_DATA, 0, n); }

void mb_slave_crc16_set(uint8_t size) { set_crc16(mb_slave_buffer(), size); }

void mb_slave_lock_broadcast_reply_once() { mbSlaveState().modbus_broadcast_reply_lock_once = true; }

void mb_slave_start_sending(uint8_t size) {
  MbSlaveState& s = mbSlaveState();
  if (s.modbus_broadcast_reply_lock_once) {
    s.modbus_broadcast_reply_lock_once = false;
    if (s.modbus_buffer[MB_OFS_ADDRESS] == 0) return;
  }
  sendOnRoad(s.curRequestSource, s.curPeer, s.modbus_buffer, size);
}

void mb_slave_note_pending_notice(uint8_t address) {
  MbSlaveState& s = mbSlaveState();
  MbPendingNotice* slot = nullptr;
  for (MbPendingNotice& n : s.notices)
    if (n.used && n.address == address) slot = &n;
  if (!slot) {
    // The oldest note gives way when all are taken.
    slot = &s.notices[s.nextNotice];
    s.nextNotice = static_cast<uint8_t>((s.nextNotice + 1) % MB_PENDING_NOTICES);
  }
  *slot = MbPendingNotice{true, address, s.curRequestSource, s.curPeer};
}

void mb_slave_answer_write_ok_preliminary(uint8_t address) {
  for (MbPendingNotice& n : mbSlaveState().notices) {
    if (!n.used || n.address != address) continue;
    n.used = false;
    if (n.source == MBRQ_UDP) return;
    uint8_t answer[MB_WRITE_ANSWER_SIZE];
    sendOnRoad(n.source, n.peer, answer, mb_frame_sent_notice(answer, address));
    return;
  }
}
