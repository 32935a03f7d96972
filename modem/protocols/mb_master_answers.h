// Frames the devices send to the modem over the radio: an answer to a request, a
// device announcement, a payload. Each is checked against its exact size before any
// byte is read, applied to the device table, and its result code handed back to the
// request machinery.
//
// Received frame: byte 0 the sender's address, byte 1 the function code (bit 7: the
// device reports an error), the payload, then the two CRC bytes; sizes count them all.
#pragma once

#include <cstdint>

class Device;

// Result codes of the answer processing.
enum MbAnswerResult : uint8_t {
  MBA_PROCESSED = 0,
  MBA_NOT_APPLICABLE = 1,
  MBA_NOT_LISTED = 2,  // unknown sender, register not asked for, another address
  MBA_REFUSED = 3,     // wrong size or content
  MBA_DEVICE_ERROR = 10,
  MBA_ANNOUNCEMENT = 12,  // no exchange result
};

constexpr uint16_t MB_NO_REQUEST = 0xFFFF;
constexpr uint8_t MB_NO_ADDRESS = 255;
constexpr uint8_t MB_SHORT_TELEMETRY_SIZE = 8;
constexpr double MB_ADDRESS_CHANGE_LOCK_SEC = 2.5;

// State the request senders set when a request goes out and the answers read back.
extern uint16_t mb_master_processing_request;  // register code awaited, MB_NO_REQUEST none
extern uint8_t readRequestAddress;             // device a read was sent to
extern uint8_t writeRequestAddress;            // device a write was sent to
extern uint8_t removeDeviceAfterExchange;      // 255 none
extern uint8_t radioModifiedOptions;           // options of the last radio parameter write
extern uint8_t addressForChange;
extern uint8_t commandType;                    // 1 an address change is pending
extern double addModemLockTimeout;             // announcements ignored until then (0 none)
extern bool firstRxBeaconReply_nia;            // no receiver has answered in this cycle yet
// The request senders' records start empty again (part of the in-process restart).
void mb_master_answers_init();

// Processes the frame in the motherboard's receive buffer; returns its result code.
uint8_t mb_master_process_received_answer(uint8_t sender);
// The same for a frame given directly (bytes as received, size with the CRC).
uint8_t mb_master_process_frame(const uint8_t* frame, uint16_t size);

// The radio's RSSI byte in dBm.
int16_t cc1101_get_rssi_db(uint8_t value);
// Takes the 8-byte short telemetry block into the device's record; returns 8.
uint8_t get_short_telemetry_data(Device* dev, const uint8_t* block);
// Versions record (data from byte 3 of a 0xFE00 or 0xFE01 answer). Returns the device
// record now listed under that address (it may have been replaced or restored).
Device* mb_master_process_read_versions(Device* dev, const uint8_t* d);
// A device announcement (function 91) of `size` bytes. True when it was taken: the
// sender is listed (added when new) and its versions and CPU id were asked for.
// While another answer is awaited the versions read is deferred instead.
bool mb_master_process_general_data(const uint8_t* frame, uint16_t size);
// Sends the oldest deferred versions read of a device still listed; false when none went.
bool mb_master_send_deferred_versions_read();

// A received range from its raw little-endian u16 field (mm): the raw value times the
// map's range scale multiplier, corrected for the speed of sound and the range offset.
uint32_t mb_master_getReceivedRange(const uint8_t* bytes, Device* transmitter);
// The receiver answered in a measurement cycle (rangeGood: with a range): the cycle's
// count of ranges read and the receiver's exchange result.
void confirm_rx_time_reset_answer(Device* receiver, bool rangeGood);
// Stores a measured range r (mm) from transmitter to receiver unless a lock rule of the
// map, the submaps or the router holds it back.
void updateRangeTable(Device* receiver, uint8_t transmitterAddress, uint32_t r);
