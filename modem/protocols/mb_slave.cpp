/*
 * Takes one host request from raw bytes to its answer: the frame is checked, copied to a shared
 * buffer, matched to the modem or a listed device and given to a handler by its function byte. All
 * steps work on one state object, so requests must run one after another. A handler for a device
 * asks set_remote_access_required_flag whether the request may go out, and the sending itself
 * follows once the handler has returned. The external-request lock outlives the request and is
 * freed by the service tick or an explicit clear.
 */
#include "protocols/mb_slave.h"

#include <cstdio>
#include <cstring>

#include "Device/device.h"
#include "main/localtime.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_internal.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cflash.h"

namespace {

MbSlaveState state;

constexpr uint16_t MB_CODE_SLEEP_OR_WAKE = 0xB006;
constexpr uint8_t MB_OFS_WAKE_FLAG = 11;
constexpr uint16_t MB_CODE_POSITIONS = 0x5003;

// Resets only what belongs to one request. The lock, its request id and the wake address carry
// over, because they are read after the request has returned.
void beginRequest(ModbusRequestSrc src, const HostPeer& peer) {
  state.modbus_usb_to_remote_rq = false;
  state.racDevice = nullptr;
  state.modbus_command_kop = 0;
  state.mb_data_buffered = false;
  state.remoteAccessNeeded = false;
  // A suppression left by an earlier request must not swallow this one's answer.
  state.modbus_broadcast_reply_lock_once = false;
  state.curRequestSource = src;
  state.curPeer = peer;
}

// Checks CRC and layout; false when the request is dropped or answered already.
bool acceptFrame(const uint8_t* in, uint8_t size) {
  // A frame with a bad CRC is dropped without an answer, as its address and function bytes may be
  // damaged too.
  if (!mb_frame_crc_ok(in, size)) {
    std::printf("Incorrect CRC in modbus request %d \r\n", size);
    return false;
  }
  const MbFrameLength length = mb_frame_check_length(in, size);
  if (length == MbFrameLength::tooShort) {
    std::printf("Too short modbus request %d \r\n", size);
    return false;
  }
  // Copied before the length refusal because answers are built over this buffer. An 8-bit size
  // can't exceed its 270 bytes.
  std::memcpy(state.modbus_buffer, in, size);
  state.requestSize = size;
  if (length == MbFrameLength::badLength) {
    mb_slave_answer_err(MBE_REFUSED);
    return false;
  }
  return true;
}

// Finds the addressed device; false when the request was refused.
bool routeToDevice() {
  const uint8_t* b = state.modbus_buffer;
  const uint8_t address = b[MB_OFS_ADDRESS];
  const uint16_t code = mb_frame_code(b);
  state.sleepOrWakeCommand = code == MB_CODE_SLEEP_OR_WAKE;
  // The size test keeps a short request from reading byte 11 left in the buffer by an earlier,
  // longer one.
  state.wakeCommand = state.sleepOrWakeCommand && state.requestSize > MB_OFS_WAKE_FLAG && b[MB_OFS_WAKE_FLAG] == 2;
  state.racDeviceAddr = address;
  // racDevice stays null for the modem's own requests, which makes set_remote_access_required_flag
  // return the buffered mode.
  if (address == MB_ADDRESS_MODEM) return true;
  state.modbus_usb_to_remote_rq = true;
  Device* dev = router.findDevice(address);
  if (b[MB_OFS_FUNCTION] == MBF_WRITE && state.sleepOrWakeCommand) {
    // A sleeping or unknown device is reached through the modem's own record.
    state.remote_access_wake_address = address;
    if (!dev) dev = router.getDevice(0);
  } else if (!dev && !(code == MB_CODE_POSITIONS && b[MB_OFS_MODE] == MB_MODE_BUFFERED)) {
    mb_slave_answer_err(MBE_REFUSED);
    return false;
  }
  // dev can still be null here, as for a buffered positions read of an unlisted address, so
  // handlers must test it.
  state.racDevice = dev;
  state.mb_data_buffered = dev != nullptr;
  // A buffered request is answered from the modem's records and needs no radio, so the checks
  // below don't apply to it.
  if (!dev || dev->address == 0 || b[MB_OFS_MODE] == MB_MODE_BUFFERED) return true;
  // A device whose id isn't known yet takes nothing but sleep and wake commands.
  const bool unknownId = dev->devIdZero() && !state.sleepOrWakeCommand;
  if (unknownId || wakeup_sending_period()) {
    mb_slave_answer_err(MBE_REFUSED);
    return false;
  }
  return true;
}

// Relies on modbus_command_kop being set already. data points into the shared buffer, so a handler
// must take what it needs before it builds an answer there; for reads n stays 0.
MbRequest requestView() {
  const uint8_t* b = state.modbus_buffer;
  MbRequest rq{};
  rq.address = b[MB_OFS_ADDRESS];
  rq.code = mb_frame_code(b);
  rq.mode = b[MB_OFS_MODE];
  rq.option = b[MB_OFS_OPTION];
  rq.device = state.racDevice;
  if (state.modbus_command_kop == MBF_USER_DEVICE) {
    rq.n = b[MB_OFS_USER_SIZE];
    rq.data = b + MB_OFS_USER_DATA;
  } else if (state.modbus_command_kop == MBF_WRITE) {
    rq.n = b[MB_OFS_WRITE_SIZE];
    rq.data = b + MB_OFS_WRITE_DATA;
  } else {
    rq.data = b + MB_OFS_WRITE_SIZE;
  }
  return rq;
}

void dispatch() {
  const MbRequest rq = requestView();
  switch (state.modbus_command_kop) {
    case MBF_WRITE:
      process_modbus_write_request(rq);
      // A write to the modem itself may change stored settings, so their checksums are brought up
      // to date; a write meant for a device skips this.
      if (!state.modbus_usb_to_remote_rq) cflash_recalc_current_checksums();
      break;
    case MBF_USER_DEVICE:
      mb_slave_dispatch_user_device(rq);  // any other code gets no answer
      break;
    case MBF_READ:
      if (!mb_slave_dispatch_read(rq)) mb_slave_answer_err(MBE_UNKNOWN_CODE);
      break;
    default:
      mb_slave_answer_err(MBE_UNKNOWN_FUNCTION);
      break;
  }
}

// Over UDP the lock belongs to one sender: another host on the LAN is another road.
bool lockHeldByOther() {
  const ModbusRequestSrc holder = state.curExternalRequestSource;
  if (holder == MBRQ_NONE) return false;
  if (holder != state.curRequestSource) return true;
  const HostPeer& p = state.curExternalRequestPeer;
  // Two programs on one computer count as different senders, since their ports differ. The request
  // index and serial aren't compared, so the holder's next request still passes.
  return holder == MBRQ_UDP && (p.ipv4 != state.curPeer.ipv4 || p.port != state.curPeer.port);
}

}  // namespace

MbSlaveState& mbSlaveState() { return state; }

void process_modbus_request(ModbusRequestSrc src, const uint8_t* inBuf, uint8_t inSize, const HostPeer& peer) {
  beginRequest(src, peer);
  state.waitReplyFromDevice = true;
  if (!inBuf || !acceptFrame(inBuf, inSize) || !routeToDevice()) {
    state.modbus_broadcast_reply_lock_once = false;
    return;
  }
  state.modbus_command_kop = state.modbus_buffer[MB_OFS_FUNCTION];
  // Handlers see an ordinary write; the difference lives on in waitReplyFromDevice, which later
  // becomes the no-reply option.
  if (state.modbus_command_kop == MBF_WRITE_NO_REPLY) {
    state.modbus_command_kop = MBF_WRITE;
    state.waitReplyFromDevice = false;
  }
  dispatch();
  state.modbus_broadcast_reply_lock_once = false;
  // Sending waits until the handler is done with the shared buffer. The flag is cleared first, so
  // the request goes out once.
  if (state.remoteAccessNeeded && state.racDevice) {
    state.remoteAccessNeeded = false;
    sendRequestToDeviceAfterRequestToModem();
  }
}

// Called by handlers during dispatch, as it reads the mode and function of the current request.
// The result may differ from the mode asked for: busy when another sender holds the lock or the
// device layer refuses.
uint8_t set_remote_access_required_flag(uint32_t requestId, uint8_t forceMode) {
  state.mb_data_buffered = state.racDevice != nullptr;
  if (!state.racDevice) return MB_MODE_BUFFERED;
  uint8_t mode = forceMode == MB_MODE_FROM_REQUEST ? state.modbus_buffer[MB_OFS_MODE] : forceMode;
  // An id that doesn't fit in a byte becomes 0 rather than its low byte: 300 gives 0, not 44.
  const uint8_t id = requestId <= 0xFF ? static_cast<uint8_t>(requestId) : 0;
  if (mode == MB_MODE_PRELIMINARY) {
    // Returns before the lock fields or the device layer are touched, so the holder's request goes
    // on undisturbed.
    if (lockHeldByOther()) {
      state.currentRequestMode = MB_MODE_BUSY;
      return MB_MODE_BUSY;
    }
    // The holder passes the test above too, so each of its mode-1 requests renews the lock for
    // another full period.
    state.curExternalRequestSource = state.curRequestSource;
    state.curExternalRequestPeer = state.curPeer;
    state.curExternalRequestTimeout = getCurrentTimeSec() + MB_EXTERNAL_LOCK_SEC;
    state.usbRemoteRequestId = id;
  } else {
    state.usbRemoteRequestId = 0;
  }
  uint8_t options = 0;
  if (state.modbus_command_kop == MBF_WRITE) options |= DEV_RQ_OPT_WRITE;
  if (!state.waitReplyFromDevice) options |= DEV_RQ_OPT_NO_REPLY;
  const RemoteAccessStatus st = router_dev_com_set_access_needed(state.racDevice, id, mode, drsExternal, options);
  if (st == racEnabled) {
    state.remoteAccessNeeded = true;
    if (!state.waitReplyFromDevice) mb_slave_note_pending_notice(state.racDevice->address);
  } else if (st == racBusy) {
    mode = MB_MODE_BUSY;
  }
  state.currentRequestMode = mode;
  return mode;
}

void unfreezeIfNeeded(uint8_t mode) {
  if (mode != MB_MODE_BUSY) router.unfreezeAfterDeviceRequest(500);
}

uint8_t mb_get_usbRemoteRequestId() { return state.usbRemoteRequestId; }
uint8_t mb_get_currentRequestMode() { return state.currentRequestMode; }
ModbusRequestSrc modbus_get_external_request_source() { return state.curExternalRequestSource; }
const HostPeer& modbus_get_external_request_peer() { return state.curExternalRequestPeer; }
uint8_t mb_get_remote_access_wake_address() { return state.remote_access_wake_address; }

void modbus_clear_external_request() {
  state.curExternalRequestSource = MBRQ_NONE;
  state.curExternalRequestPeer = HostPeer{};
  state.curExternalRequestTimeout = 0.0;
}

// lockHeldByOther doesn't look at the time, so an expired lock holds until this tick. One taken at
// 10.3 s runs out at 11.3; a tick at 11.0 keeps it and the one at 12.0 frees it.
void modbus_slave_service() {
  if (state.curExternalRequestSource == MBRQ_NONE) return;
  if (getCurrentTimeSec() > state.curExternalRequestTimeout) modbus_clear_external_request();
}

// Replacing the whole object also drops a held lock and returns the new-beacons access to its
// initial value.
void mb_slave_init() { state = MbSlaveState{}; }

void mb_slave_set_new_beacons_access(bool on) { state.newBeaconsAccess = on; }
