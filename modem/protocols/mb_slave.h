// The host request protocol: requests of the host application over USB and RS485
// (through the motherboard) and UDP, for the modem itself or for a device of the radio
// network; the forwarding decision, the answers and their road back, and the
// external-request lock. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class Device;

enum ModbusRequestSrc : uint8_t { MBRQ_NONE = 0, MBRQ_USB = 1, MBRQ_UDP = 2, MBRQ_RS485 = 3 };

// Who sent a request, beyond its road: for UDP the sender (address in network byte
// order, port), the index the host gave the request and the API's own serial number of
// the datagram. Kept with the lock and with every request waiting to be sent.
struct HostPeer {
  uint32_t ipv4 = 0;
  uint16_t port = 0;
  uint32_t requestIndex = 0;
  uint32_t serial = 0;
};

constexpr size_t MODBUS_BUFFER_SIZE = 270;
// Request modes of the forwarding decision; 5 is decided here, never sent by the host.
constexpr uint8_t MB_MODE_AT_ONCE = 0;
constexpr uint8_t MB_MODE_PRELIMINARY = 1;
constexpr uint8_t MB_MODE_BUFFERED = 2;
constexpr uint8_t MB_MODE_MONITORED = 4;
constexpr uint8_t MB_MODE_BUSY = 5;
constexpr uint8_t MB_MODE_FROM_REQUEST = 255;
// Largest data block of a read answer (the answer then fills 255 bytes).
constexpr uint8_t MB_MAX_READ_DATA = 250;
// How long a mode-1 request holds the external-request lock.
constexpr double MB_EXTERNAL_LOCK_SEC = 1.0;

// The entry point: runs the request to completion; the answer, if any, is sent before it
// returns.
void process_modbus_request(ModbusRequestSrc src, const uint8_t* inBuf, uint8_t inSize, const HostPeer& peer = {});

// The forwarding decision of a handler for a device (request ids of the device request
// layer; forceMode 255 takes byte 4 of the request). Returns the request mode.
uint8_t set_remote_access_required_flag(uint32_t requestId, uint8_t forceMode);
// Unless the decision came out busy, the map is unfrozen for 500 ms after the request.
void unfreezeIfNeeded(uint8_t mode);

// ---- answer builders for the handlers (over modbus_buffer) ----
uint8_t* mb_slave_buffer();
// The n data bytes are at buffer byte 3.
void mb_slave_answer_read_generic(uint8_t n, uint8_t requestMode);
// A non-zero result is an error answer with that code.
void modbus_answer_write(uint8_t result, uint8_t requestMode);
void modbus_answer_write_with_reserved(uint8_t result, uint8_t requestMode);
void mb_slave_set_reserved_field(uint16_t value);
void mb_slave_answer_err(uint8_t code);
void mb_slave_zero_out_data(uint8_t n);
void mb_slave_crc16_set(uint8_t size);
// Sends the first size bytes of the buffer on the road of the current request.
void mb_slave_start_sending(uint8_t size);
// The next answer is not sent when it goes to address 0 (for one request only).
void mb_slave_lock_broadcast_reply_once();

// The device request layer has sent a write that awaits no reply to this address: the
// host of that request gets [address][0x7F][0][0][0][0] on its road (never over UDP).
void mb_slave_answer_write_ok_preliminary(uint8_t address);

// ---- what the motherboard link, the ulto network and the answer processing read ----
uint8_t mb_get_usbRemoteRequestId();
uint8_t mb_get_currentRequestMode();
ModbusRequestSrc modbus_get_external_request_source();
const HostPeer& modbus_get_external_request_peer();
void modbus_clear_external_request();
uint8_t mb_get_remote_access_wake_address();

// 1-s tick: frees the lock once its time is over.
void modbus_slave_service();
// Start-up and in-process restart: the whole protocol state is reset.
void mb_slave_init();

// New-beacons access mode (misc command 21): the modem's version record reports usecase 3.
void mb_slave_set_new_beacons_access(bool on);
