// State of the host request protocol shared by its own files (entry and decision,
// answers and roads, the request tables and their handlers). Nothing else includes it.
#pragma once

#include <cstdint>

#include "protocols/mb_read_records.h"
#include "protocols/mb_slave.h"

// A function-17 write raised on a device: its preliminary answer goes to this road.
struct MbPendingNotice {
  bool used = false;
  uint8_t address = 0;
  ModbusRequestSrc source = MBRQ_NONE;
  HostPeer peer;
};
constexpr uint8_t MB_PENDING_NOTICES = 8;

struct MbSlaveState {
  uint8_t modbus_buffer[MODBUS_BUFFER_SIZE] = {};
  uint8_t requestSize = 0;
  ModbusRequestSrc curRequestSource = MBRQ_NONE;
  HostPeer curPeer;
  Device* racDevice = nullptr;
  uint8_t racDeviceAddr = 0;
  bool modbus_usb_to_remote_rq = false;
  uint8_t modbus_command_kop = 0;
  bool waitReplyFromDevice = true;
  bool mb_data_buffered = false;
  bool remoteAccessNeeded = false;
  bool sleepOrWakeCommand = false;
  bool wakeCommand = false;
  uint8_t usbRemoteRequestId = 0;
  uint8_t currentRequestMode = 0;
  uint16_t mb_reserved_field = 0;
  ModbusRequestSrc curExternalRequestSource = MBRQ_NONE;
  HostPeer curExternalRequestPeer;
  double curExternalRequestTimeout = 0.0;
  bool modbus_broadcast_reply_lock_once = false;
  uint8_t remote_access_wake_address = 0;
  bool newBeaconsAccess = false;
  MbPendingNotice notices[MB_PENDING_NOTICES];
  uint8_t nextNotice = 0;
  MbPairScan submapRangesScan;
  // What a write asked to happen once its answer has left: an exit status, or a reboot.
  int pendingExitStatus = -1;
  bool pendingReboot = false;
  int32_t pendingSoftExit = 0;
};

MbSlaveState& mbSlaveState();

// The request as the handlers see it.
struct MbRequest {
  uint8_t address;
  uint16_t code;
  uint8_t mode;     // byte 4
  uint8_t option;   // byte 5
  uint8_t n;        // data length of a write
  const uint8_t* data;
  Device* device;   // null for the modem itself
};

using MbHandler = void (*)(const MbRequest& rq);

// One row of a request table: the codes whose bits under mask equal code, the data
// lengths a write accepts, and the handler for the modem itself and for a device.
struct MbTableRow {
  uint16_t code;
  uint16_t mask;
  uint8_t minN;
  uint8_t maxN;
  MbHandler modem;
  MbHandler device;
  uint8_t flags = 0;
};

// Row flags of a write: the ulto map follows the live map after it.
constexpr uint8_t MB_ROW_SYNC = 0x01;

// Dispatch by the tables; false when no row serves the code.
bool mb_slave_dispatch_read(const MbRequest& rq);
const MbTableRow* mb_slave_find_write_row(uint16_t code);
inline void mb_slave_run_row(const MbTableRow& row, const MbRequest& rq) { (rq.device ? row.device : row.modem)(rq); }
// Writes (functions 16, 17): the row's length rule, its handler, the ulto map after a
// "sync" row, and an exit or reboot the handler asked for once its answer has gone.
void process_modbus_write_request(const MbRequest& rq);
bool mb_slave_dispatch_user_device(const MbRequest& rq);

// Remembers the road of a function-17 write raised on a device.
void mb_slave_note_pending_notice(uint8_t address);
