// The command protocol of the motherboard link: every sender and reader of the
// command table, the records they fill, and the status poll that the main loop runs
// on every pass. Main thread only: all senders share one send and one receive buffer.
#pragma once

#include <cstdint>

#include "protocols/pi2m_frame.h"

// ---- commands -----------------------------------------------------------------------
enum : uint8_t {
  MBC_STATUS = 1,
  MBC_TIMEOUT_ADDRESS = 2,
  MBC_TIMEOUT_RESULT = 3,
  MBC_AH_READ = 4,
  MBC_AH_REPLY = 5,
  MBC_ANSWER_SIZE = 6,
  MBC_ANSWER_READ = 7,
  MBC_ANSWER_ACK = 8,
  MBC_HOST_RQ_SIZE = 9,
  MBC_HOST_RQ_READ = 10,
  MBC_RADIO_TX = 11,
  MBC_ANYBODY_HOME = 12,
  MBC_RADIO_SETTINGS = 13,
  MBC_STREAM_FRAME = 14,
  MBC_USB_DATA = 15,
  MBC_WAKE_TX = 16,
  MBC_TIMER_SYNC = 17,
  MBC_RADIO_DEFAULT = 18,
  MBC_UART_SPEED = 19,
  MBC_HOST_ANSWER = 20,
  MBC_READ_TEST = 21,
  MBC_VERSIONS = 22,
  MBC_ULTO_TIME_RESET = 24,
  MBC_ULTO_AH_REPLY = 25,
  MBC_MM_REPLY_SIZE = 26,
  MBC_MM_REPLY_READ = 27,
  MBC_MM_TELEMETRY = 29,
  MBC_MM_GENERIC = 30,
  MBC_MB_COMMAND = 31,
};

// Status word bits.
enum : uint32_t {
  MBS_UART_BUSY = 0x0001,
  MBS_RADIO_TIMEOUT = 0x0002,
  MBS_ANYBODY_HOME = 0x0004,
  MBS_DEVICE_ANSWER = 0x0008,
  MBS_HOST_REQUEST = 0x0010,
  MBS_FEC_ACTIVE = 0x0020,
  MBS_VOLTAGE_VALID = 0x0040,
  MBS_ULTO_TIME_RESET = 0x0080,
  MBS_MULTI_MODEM_REPLY = 0x0100,  // also the external search state of radio resiliency
  MBS_RADIO_BUSY = 0x0400,
};

enum tcc1101_protocol_state : uint8_t { RTR_STATE_NONE = 0, RTR_STATE_IDLE = 1, RTR_STATE_EXCHANGE = 2 };
enum tcc1101_txmode : uint8_t { RTR_TXMODE_ANSWER = 0, RTR_TXMODE_MASTER_RQ = 1 };
enum tcc1101_send_addressing : uint8_t { RTA_SINGLE = 0, RTA_BROADCAST = 1 };
enum : uint8_t { dahFailed = 0, dahDuplicated = 1, dahAdded = 2 };

// Flags of a radio transmission (command 11).
constexpr uint8_t PI2M_TX_NEW_CYCLE = 0x01;
constexpr uint8_t PI2M_TX_OVER_RS485 = 0x02;

// Buffer sizes of the link.
constexpr uint16_t PI2M_BUFFER_SIZE = 8192;
constexpr uint16_t PI2M_RECEIVED_DATA_SIZE = 2048;
constexpr uint16_t PI2M_EXTRA_DATA_SIZE = 256;
// Largest answer payload one exchange can carry (answers up to PI2M_BUFFER_SIZE bytes
// use the receive buffer, larger ones a scratch buffer and are dropped by the readers).
constexpr uint16_t PI2M_MAX_ANSWER = 0xFFFF - PI2M_FRAME_OVERHEAD;
// Largest answer payload that fits the receive buffer.
constexpr uint16_t PI2M_MAX_BUFFERED_ANSWER = PI2M_BUFFER_SIZE - PI2M_FRAME_OVERHEAD;
constexpr uint8_t PI2M_RADIO_LOG_SIZE = 10;
constexpr uint8_t PI2M_LAST_RSSI_ITEMS = 8;
constexpr uint8_t PI2M_AH_ANSWER_SIZE = 22;
constexpr uint8_t PI2M_RADIO_SETTINGS_SIZE = 22;
constexpr uint8_t PI2M_VERSIONS_SIZE = 32;

// ---- records -------------------------------------------------------------------------
struct MotherBoardStatus {
  uint32_t flags;
  tcc1101_protocol_state cc1101_protocol_state;
};

struct MboardVersions {
  uint8_t version_minor;
  uint8_t version_major;
  uint8_t version_minor2;
  uint8_t reserved1[3];
  uint8_t cpu_id[12];
  uint8_t reserved2[14];
};
static_assert(sizeof(MboardVersions) == PI2M_VERSIONS_SIZE, "versions record is the 32 answer bytes");

struct Status4Motherboard {
  uint32_t delayBetweenTimeReset;
  uint8_t rssiCheckAddress;
  bool changed;
};

struct InputRadioPacket {
  uint16_t packet_time_x100us;
  uint16_t packet_length_x10us;
};

struct LastRssiItem {
  uint8_t address;
  uint8_t rssi;
};

extern MotherBoardStatus motherBoardStatus;
extern bool radioFecIsActive;
extern uint16_t orbinodeVcc_mv;
extern MboardVersions mboardVersions;
extern bool mboardVersionsReady;
extern Status4Motherboard status4Motherboard;
extern InputRadioPacket inputRadioPackets[PI2M_RADIO_LOG_SIZE];
extern uint8_t numInputRadioPackets;
extern InputRadioPacket inputRadioPacketsPrev[PI2M_RADIO_LOG_SIZE];
extern uint8_t numInputRadioPacketsPrev;
extern LastRssiItem lastRssiItems[PI2M_LAST_RSSI_ITEMS];
extern uint8_t cc1101_last_rssi;
extern uint32_t fullTimeResetCycleTime_us;
extern uint8_t motherboard_cc1101_received_data[PI2M_RECEIVED_DATA_SIZE];
extern uint16_t cc1101_protocol_received_size;
extern uint8_t motherboard_modbus_extra_data[PI2M_EXTRA_DATA_SIZE];

// Counters of the request results.
extern uint32_t okSPIreply_cnt;
extern uint32_t badSPICRC_cnt;
extern uint32_t errorSPIreply_cnt;

// ---- the request ------------------------------------------------------------------------
// Sends one request and reads an answer of answerSize payload bytes (0: the empty
// answer). Returns PI2M_OK, PI2M_SPI_FAILED, PI2M_BAD_CRC, PI2M_BAD_START, the error
// code of an error answer or PI2M_ERROR_CODE_ZERO, each with its console line.
uint16_t send_motheboard_request(uint8_t cmd, const uint8_t* payload, uint16_t size, uint16_t answerSize);
// Payload of the last answer (valid after PI2M_OK).
const uint8_t* pi2m_answer_payload();

// ---- senders -------------------------------------------------------------------------------
bool pi2m_cc1101_data_transmit(uint8_t address, const uint8_t* data, uint8_t size, tcc1101_txmode txmode,
                               tcc1101_send_addressing addressing, uint8_t flags);
bool pi2m_cc1101_wake_data_transmit(uint8_t address, const uint8_t* data, uint8_t size, tcc1101_txmode txmode,
                                    tcc1101_send_addressing addressing, uint8_t flags);
bool pi2m_anybodyHomeTransmit(uint8_t mode);
bool pi2m_send_stream_frame(const uint8_t* frame, uint8_t size);
bool pi2m_usb_send_data(const uint8_t* data, uint8_t size);
bool pi2m_cc1101_reset_to_default(uint8_t band, uint8_t profile);
bool pi2m_uart_readjust();
bool pi2m_send_request_answer(uint8_t requestId, uint8_t requestMode, const uint8_t* answer, uint8_t size);
bool pi2m_read_test(uint8_t size, uint8_t* out);
bool pi2m_send_ulto_ah_reply(const uint8_t* data, uint8_t size);
bool pi2m_send_multi_modem_telemetry(const uint8_t* data, uint8_t size);
bool pi2m_send_multi_modem_generic_packet(uint16_t dataCode, const uint8_t* data, uint8_t size);
// Motherboard command (radio channel, resiliency search states): its 1-byte answer
// goes to *answer.
bool pi2m_send_mb_command(uint8_t commandId, const uint8_t* data, uint8_t size, uint8_t* answer);
// Microseconds since the last time reset as the motherboard counts them; 0 on failure.
uint32_t pi2m_timer_sync_get();
bool pi2m_read_cc1101_settings();
bool pi2m_read_versions_settings();
uint32_t motherboard_cpu_id();

// Called back with the sender after each processed device answer; cleared by each
// radio transmission and each processed answer.
using RadioExchangeCallback = void (*)(uint8_t address);
void pi2m_set_radio_exchange_callback(RadioExchangeCallback cb);

// ---- status poll and lifecycle -------------------------------------------------------------
void pi2m_init();
void setReadCc1101SettingsNeeded();
void setReadMotherboardVersionsNeeded();
void pi2m_check_status_for_motherboard();
bool pi2m_poll_status();
bool pi2m_repeat_read_status_needed();
void pi2m_recalc_time_reset_time_after_status();
bool anybodyHomeReplyReceivingNow();
bool motherboard_uart_transmitting();
void pi2m_passed_1sec();

// Received radio answer, as the device protocol reads it.
const uint8_t* motherboard_cc1101_buffer_get(uint16_t ofs);
uint8_t motherboard_cc1101_buffer_byte_get(uint16_t ofs);
uint16_t motherboard_cc1101_get_received_size();
const uint8_t* pi2m_modbus_extra_data();

// ---- radio packet log (shared by the transmitter and the answer reader) -------------------
void pi2m_radio_log_add(uint16_t packetSize);
void pi2m_radio_log_new_cycle();

// ---- the free radio slot ----------------------------------------------------------------
// Fills a free radio slot of the cycle: the devices list every 5 s, else the slot's turn
// of the 16-slot pattern (idle, time synchronisation, start message, tiny wake,
// anybody-home with or without resiliency).
void pi2m_cc1101FreeSlotMessageTransmit();
// Broadcasts the firmware-update-running message, then pauses 1 ms.
void pi2m_cc1101FwUpdatingMessageTransmit();
// Slot count within the 16-slot pattern (tests and diagnostics).
uint8_t pi2m_free_slot_count();
