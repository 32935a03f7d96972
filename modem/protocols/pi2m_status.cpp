// The status poll of the motherboard link, the readers of the items it announces, and
// the records of the link.
#include <cstdio>
#include <cstring>

#include "main/debug_m.h"
#include "main/localtime.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2m_internal.h"
#include "protocols/pi2mboard.h"
#include "protocols/user_payload_2b.h"
#include "router/router.h"
#include "router/router_mb.h"
#include "router/ulto_network.h"
#include "router/us_cycle.h"
#include "sleep/sleep_net.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

// Filled by each successful poll. pi2m_cc1101_data_transmit() also sets the protocol state, so it
// can be newer than the flags.
MotherBoardStatus motherBoardStatus = {};
bool radioFecIsActive = false;
// Keeps the last valid reading; a poll without MBS_VOLTAGE_VALID leaves it alone.
uint16_t orbinodeVcc_mv = 0;
MboardVersions mboardVersions = {};
bool mboardVersionsReady = false;
Status4Motherboard status4Motherboard = {};
InputRadioPacket inputRadioPackets[PI2M_RADIO_LOG_SIZE];
uint8_t numInputRadioPackets = 0;
InputRadioPacket inputRadioPacketsPrev[PI2M_RADIO_LOG_SIZE];
uint8_t numInputRadioPacketsPrev = 0;
// Address 0 marks a free entry.
LastRssiItem lastRssiItems[PI2M_LAST_RSSI_ITEMS];
uint8_t cc1101_last_rssi = 0;
uint32_t fullTimeResetCycleTime_us = 0;
uint8_t motherboard_cc1101_received_data[PI2M_RECEIVED_DATA_SIZE];
uint16_t cc1101_protocol_received_size = 0;
uint8_t motherboard_modbus_extra_data[PI2M_EXTRA_DATA_SIZE];

namespace {

// Requests raised by the setters below are served later: the settings and the recalculation in
// pi2m_poll_status(), the versions in pi2m_passed_1sec(). The two read flags stay raised until the
// read succeeds.
bool readCc1101SettingsNeeded = false;
bool readVersionsNeeded = false;
bool hostRequestHandedOver = false;
bool recalcTimeResetPending = false;
double anybodyHomeDeadline = 0;

constexpr uint16_t kPollFlagsAlways = 0x0003;
constexpr uint16_t kPollFlagWakeUp = 0x0004;
constexpr uint16_t kPollFlagResiliency = 0x0008;
constexpr uint16_t kMaxDeviceAnswer = PI2M_RECEIVED_DATA_SIZE + 2;

// Size of the waiting item (commands 6, 9, 26); false after printing failLine.
bool readItemSize(uint8_t cmd, const char* failLine, uint16_t* size) {
  // The size arrives as two bytes, low first. A size of 0 is passed on, and the callers treat it
  // as nothing to read.
  uint16_t r = send_motheboard_request(cmd, nullptr, 0, 2);
  pi2m_pause_us(100);
  if (r != PI2M_OK) {
    std::printf("%s", failLine);
    return false;
  }
  const uint8_t* a = pi2m_answer_payload();
  *size = static_cast<uint16_t>(a[0] | a[1] << 8);
  return true;
}

// Reads an item of size bytes; false after the reader failure lines.
bool readItem(uint8_t cmd, uint16_t size, uint32_t pause_us) {
  uint16_t r = send_motheboard_request(cmd, nullptr, 0, size);
  pi2m_pause_us(pause_us);
  if (r != PI2M_OK) {
    pi2m_print_failed_reader();
    return false;
  }
  return true;
}

void readUltoTimeReset() {
  uint16_t r = send_motheboard_request(MBC_ULTO_TIME_RESET, nullptr, 0, ULTO_TIME_RESET_SIZE);
  pi2m_pause_us(100);
  if (r != PI2M_OK) {
    std::printf("Failed read ulto time reset\r");
    return;
  }
  ulto_time_reset_process(pi2m_answer_payload());
}

// An item announced larger than one frame can carry cannot be read whole (sizes up to
// PI2M_MAX_ANSWER are read into scratch and dropped by their readers).
bool tooLargeForOneFrame(uint16_t size) { return size > PI2M_MAX_ANSWER; }

void printDropped(const char* kind, uint16_t size) { std::printf("Dropped %s of %d bytes \r\n", kind, size); }

// Lets a host request or multi-modem reply that is too large go by the read the board
// takes as delivery; true when the item was too large (handled, dropped or not).
bool letTooLargeItemGo(uint8_t readCmd, uint16_t size, uint32_t pause_us, const char* kind) {
  // True covers a failed exchange as well, so the caller stops either way; the drop is reported
  // only if the exchange worked.
  if (!tooLargeForOneFrame(size)) return false;
  bool gone = pi2m_let_item_go(readCmd);
  pi2m_pause_us(pause_us);
  if (gone) printDropped(kind, size);
  return true;
}

void readTimedOutDevice() {
  if (!readItem(MBC_TIMEOUT_ADDRESS, 1, 0)) return;
  uint8_t address = pi2m_answer_payload()[0];
  // The address may belong to no known device; the rest still runs so that the board gets its
  // result.
  if (Device* d = router.findDevice(address)) d->addRadioFail();
  dev_radio_cancel_pending();
  uint8_t result = router_mb_exchange_timed_out(address);
  if (send_motheboard_request(MBC_TIMEOUT_RESULT, &result, 1, 0) != PI2M_OK)
    std::printf("Failed exchange timeout for device: %d\r\n", address);
}

void readAnybodyHome() {
  if (!readItem(MBC_AH_READ, PI2M_AH_ANSWER_SIZE, 100)) return;
  uint8_t answer[PI2M_AH_ANSWER_SIZE];
  // Copied out because the reply below, sent through the same buffers, overwrites the answer.
  std::memcpy(answer, pi2m_answer_payload(), sizeof answer);
  uint8_t reply[3] = {dahFailed, 2, 0};
  router_mb_anybody_home_answer(answer, reply);
  uint8_t address = answer[3];
  if (send_motheboard_request(MBC_AH_REPLY, reply, 3, 0) == PI2M_OK)
    std::printf("Anybody home reply for device: %d\r\n", address);
  else
    std::printf("Failed anybody home reply for device: %d\r\n", address);
}

void updateLastRssi(uint8_t address, uint8_t rssi) {
  // First the address's own entry, then a free one, and with the table full entry 0 is replaced.
  // The own entry must be sought through the whole table first, or a device could take up two
  // entries.
  int slot = -1;
  for (int i = 0; i < PI2M_LAST_RSSI_ITEMS && slot < 0; i++)
    if (lastRssiItems[i].address == address) slot = i;
  for (int i = 0; i < PI2M_LAST_RSSI_ITEMS && slot < 0; i++)
    if (lastRssiItems[i].address == 0) slot = i;
  if (slot < 0) slot = 0;
  lastRssiItems[slot].address = address;
  lastRssiItems[slot].rssi = rssi;
}

bool ackDeviceAnswer(uint8_t address, uint8_t kind, uint8_t result) {
  uint8_t ack[2] = {kind, result};
  if (send_motheboard_request(MBC_ANSWER_ACK, ack, 2, 0) == PI2M_OK) return true;
  std::printf("Failed cc1101 reply from device: %d\r\n", address);
  return false;
}

// [address][RSSI][radio packet] of size bytes, read whole.
void processCc1101Answer(const uint8_t* a, uint16_t size) {
  uint8_t address = a[0];
  cc1101_last_rssi = a[1];
  router_mb_note_answer_rssi(address, a[1]);
  updateLastRssi(address, a[1]);
  // readDeviceAnswer() has checked 2 <= size <= kMaxDeviceAnswer, so this cannot wrap and the copy
  // fits: a size of 12 gives 10 bytes of radio data.
  uint16_t n = static_cast<uint16_t>(size - 2);
  // Copied before the handlers run, as a request sent by one of them would overwrite the answer
  // buffer.
  std::memcpy(motherboard_cc1101_received_data, a + 2, n);
  cc1101_protocol_received_size = n;
  pi2m_radio_log_add(n);
  if (isDebugMode(0x800)) {
    std::printf("Process device answer \r");
    for (uint16_t i = 0; i < n; i++) std::printf("%02x ", a[2 + i]);
    std::printf("\r\n");
  }
  uint8_t code = mb_master_process_received_answer(address);
  if (isDebugMode(0x800)) std::printf("Result code: %d \r\n", code);
  // Taken for every code, so 12 drops the callback without running it. Since it is cleared before
  // the call, a callback registered by cb itself is kept for the next answer.
  RadioExchangeCallback cb = pi2m_take_radio_exchange_callback();
  uint8_t kind = 1, result = 0;
  if (code != 12) {
    result = router_mb_exchange_result(address, code);
    if (cb) cb(address);
    kind = router_mb_device_answer_done(address, result, motherboard_cc1101_received_data, n);
  }
  if (isDebugMode(0x800)) std::printf("CC1101 reply for device: %d     %f\r\n", address, getTimeFromStart());
  ackDeviceAnswer(address, kind, result);
}

void readDeviceAnswer() {
  uint16_t size = 0;
  if (!readItemSize(MBC_ANSWER_SIZE, "Failed cc1101 answer size \r", &size) || size == 0) return;
  if (tooLargeForOneFrame(size)) {
    // Acknowledged unread: the board lets it go.
    if (ackDeviceAnswer(0, 0, 0)) printDropped("radio answer", size);
    return;
  }
  if (!readItem(MBC_ANSWER_READ, size, 100)) return;
  // Below 2 there is no address or RSSI; above the limit the data would overrun
  // motherboard_cc1101_received_data. The acknowledgement with kind 0 and result 0 is the same as
  // for an unread item.
  if (size < 2 || size > kMaxDeviceAnswer) {
    // Read and dropped, so that the motherboard can let it go.
    std::printf("Bad radio answer size: %d \r\n", size);
    ackDeviceAnswer(size ? pi2m_answer_payload()[0] : 0, 0, 0);
    return;
  }
  processCc1101Answer(pi2m_answer_payload(), size);
}

void traceHostRequest(const uint8_t* rq, uint16_t n, uint16_t size) {
  if (!isDebugMode(0x200)) return;
  std::printf("Received external request size: %d    %f\r\n", size, getTimeFromStart());
  for (uint16_t i = 0; i < n; i++) std::printf("%d ", rq[i]);
  std::printf("  %f \r\n", getTimeFromStart());
}

void readHostRequest() {
  uint16_t size = 0;
  if (!readItemSize(MBC_HOST_RQ_SIZE, "Failed external requrest size \r", &size) || size == 0) return;
  if (letTooLargeItemGo(MBC_HOST_RQ_READ, size, 200, "external request")) return;
  if (!readItem(MBC_HOST_RQ_READ, size, 200)) return;
  const uint8_t* a = pi2m_answer_payload();
  // Layout is source, extra length, extra data, then the request. With size 12 and an extra length
  // of 2, the request starts at a[4] and has 12 - 2 - 2 = 8 bytes. An item of one byte has no
  // a[1], hence the test.
  uint16_t extra = size >= 2 ? a[1] : 0;
  // The length byte comes from the item itself, so it is held against the real size before it
  // steers the copy and the subtraction; a larger one would wrap n.
  if (size < 2 || extra > size - 2 || size > PI2M_MAX_BUFFERED_ANSWER) {
    std::printf("Bad external request size: %d \r\n", size);
    return;
  }
  std::memcpy(motherboard_modbus_extra_data, a + 2, extra);
  // Whatever is not RS485 counts as USB.
  const ModbusRequestSrc source = a[0] == MBRQ_RS485 ? MBRQ_RS485 : MBRQ_USB;
  uint16_t n = static_cast<uint16_t>(size - 2 - extra);
  traceHostRequest(a + 2 + extra, n, size);
  // Set before the length test, so a request dropped as too long still makes
  // pi2m_repeat_read_status_needed() true; an item refused above does not.
  hostRequestHandedOver = true;
  // A request frame counts its size in 8 bits.
  if (n > 0xFF) {
    std::printf("Bad external request size: %d \r\n", size);
    return;
  }
  process_modbus_request(source, a + 2 + extra, static_cast<uint8_t>(n));
}

void readMultiModemReply() {
  uint16_t size = 0;
  if (!readItemSize(MBC_MM_REPLY_SIZE, "Failed multi-modem packet size \r", &size) || size == 0) return;
  if (letTooLargeItemGo(MBC_MM_REPLY_READ, size, 200, "multi-modem packet")) return;
  uint16_t r = send_motheboard_request(MBC_MM_REPLY_READ, nullptr, 0, size);
  pi2m_pause_us(200);
  if (r != PI2M_OK) {
    char head[48];
    std::snprintf(head, sizeof head, "Failed multi-modem packet %d \r\n", r);
    pi2m_print_failed_exchange(head, "Sent multi-modem packet \r");
    return;
  }
  // The handler takes an 8-bit size: a longer reply would be cut, so it is dropped.
  if (size > 0xFF) {
    std::printf("Bad multi-modem packet size: %d \r\n", size);
    return;
  }
  processMultiModemReply(static_cast<uint8_t>(size), pi2m_answer_payload());
}

void pi2m_update_status(uint32_t flags, uint8_t state) {
  motherBoardStatus.flags = flags;
  if (state != motherBoardStatus.cc1101_protocol_state && isDebugMode(0x001))
    std::printf("CC1101 protocol state changed: %d \r\n", state);
  // Assigned before the readers run: a request sent by one of them sets RTR_STATE_EXCHANGE, and a
  // later assignment would put the older state back.
  motherBoardStatus.cc1101_protocol_state = static_cast<tcc1101_protocol_state>(state);
  struct Step {
    uint32_t bit;
    void (*read)();
  };
  // Served in this order, so a timed-out device is dealt with before a new answer is read, and
  // answers before host requests.
  static const Step steps[] = {
      {MBS_ULTO_TIME_RESET, readUltoTimeReset}, {MBS_RADIO_TIMEOUT, readTimedOutDevice},
      {MBS_ANYBODY_HOME, readAnybodyHome},      {MBS_DEVICE_ANSWER, readDeviceAnswer},
      {MBS_HOST_REQUEST, readHostRequest},      {MBS_MULTI_MODEM_REPLY, readMultiModemReply},
  };
  for (const Step& s : steps) {
    if (!(flags & s.bit)) continue;
    pi2m_pause_us(100);
    s.read();
  }
  radioFecIsActive = (flags & MBS_FEC_ACTIVE) != 0;
  // Bits 16 to 30 hold millivolts: 0x0CE4 there gives 3300, and bit 31 is masked off.
  if (flags & MBS_VOLTAGE_VALID) orbinodeVcc_mv = static_cast<uint16_t>((flags >> 16) & 0x7FFF);
}

}  // namespace

// Brings the link back to its start state: nothing pending, logs and counters empty. Versions,
// voltage and the FEC flag keep their last values.
void pi2m_init() {
  pi2m_free_slot_init();
  motherBoardStatus = MotherBoardStatus{};
  readCc1101SettingsNeeded = false;
  readVersionsNeeded = false;
  hostRequestHandedOver = false;
  recalcTimeResetPending = false;
  status4Motherboard = Status4Motherboard{};
  cc1101_last_rssi = 0;
  std::memset(lastRssiItems, 0, sizeof lastRssiItems);
  numInputRadioPackets = 0;
  numInputRadioPacketsPrev = 0;
  cc1101_protocol_received_size = 0;
  fullTimeResetCycleTime_us = 0;
  anybodyHomeDeadline = 0;
  okSPIreply_cnt = badSPICRC_cnt = errorSPIreply_cnt = 0;
  pi2m_set_radio_exchange_callback(nullptr);
}

// Tried at the start of each poll until a read succeeds.
void setReadCc1101SettingsNeeded() { readCc1101SettingsNeeded = true; }
void setReadMotherboardVersionsNeeded() { readVersionsNeeded = true; }
// Holds from a host request until the next poll begins.
bool pi2m_repeat_read_status_needed() { return hostRequestHandedOver; }
void pi2m_recalc_time_reset_time_after_status() { recalcTimeResetPending = true; }
// As of the latest poll, so the answer can lag behind the UART. The NMEA output sends nothing
// while this is true.
bool motherboard_uart_transmitting() { return (motherBoardStatus.flags & MBS_UART_BUSY) != 0; }
bool anybodyHomeReplyReceivingNow() { return getCurrentTimeSec() < anybodyHomeDeadline; }

void pi2m_check_status_for_motherboard() {
  uint32_t delay = get_router_delay_between_time_reset_us();
  uint8_t rssi = router.rssiCheckAddress;
  // changed is raised here and lowered after a successful status exchange, so a failed poll leaves
  // it up. The values themselves go out with every poll.
  if (delay != status4Motherboard.delayBetweenTimeReset || rssi != status4Motherboard.rssiCheckAddress)
    status4Motherboard.changed = true;
  status4Motherboard.delayBetweenTimeReset = delay;
  status4Motherboard.rssiCheckAddress = rssi;
}

bool pi2m_poll_status() {
  if (readCc1101SettingsNeeded && pi2m_read_cc1101_settings()) readCc1101SettingsNeeded = false;
  // Cleared before the exchange, because readHostRequest() raises it again within this same poll.
  hostRequestHandedOver = false;
  uint16_t flags = kPollFlagsAlways;
  if (isWakeupInProgress()) flags |= kPollFlagWakeUp;
  if (radioResiliencyEnabled()) flags |= kPollFlagResiliency;
  uint8_t p[7];
  p[0] = static_cast<uint8_t>(flags & 0xFF);
  p[1] = static_cast<uint8_t>(flags >> 8);
  uni_8x4_32 d;
  d.v32 = status4Motherboard.delayBetweenTimeReset;
  copy_4bytes_to_ptr(d, p + 2);
  p[6] = status4Motherboard.rssiCheckAddress;
  if (send_motheboard_request(MBC_STATUS, p, sizeof p, 5) != PI2M_OK) return false;
  status4Motherboard.changed = false;
  const uint8_t* a = pi2m_answer_payload();
  // Both values are taken out of the answer before the call starts; the readers inside it reuse
  // that buffer.
  pi2m_update_status(get_uint32(a), a[4]);
  // Reached after a successful status exchange only, so a failed poll leaves the recalculation
  // pending.
  if (recalcTimeResetPending) {
    recalcTimeResetPending = false;
    fullTimeResetCycleTime_us = timer_sync_get();
    set_time_reset_sync_time();
    setUserPayload2BeaconNeeded(true);
  }
  return true;
}

void pi2m_passed_1sec() {
  if (readVersionsNeeded && pi2m_read_versions_settings()) readVersionsNeeded = false;
}

bool pi2m_read_cc1101_settings() {
  uint16_t r = send_motheboard_request(MBC_RADIO_SETTINGS, nullptr, 0, PI2M_RADIO_SETTINGS_SIZE);
  pi2m_pause_us(ccRadioEvaluateTimeForPackage(5) + 1100);
  if (r != PI2M_OK) {
    std::printf("Failed read CC radio settings \r");
    return false;
  }
  ccRadioSettingsFromAnswer(pi2m_answer_payload());
  const CcRadioSettings& s = ccRadioSettings;
  std::printf("CC radio settings: \r");
  std::printf("  Chip type: %d\r\n", s.radioChipType);
  std::printf("  Address: %d\r\n", s.radioAddress);
  std::printf("  Radio band: %d\r\n", s.radioBandId);
  std::printf("  Radio profile: %d\r\n", s.radioProfile);
  std::printf("  Channr: %d\r\n", s.channr);
  std::printf("  FEC_Enable: %d\r\n", pi2m_answer_payload()[4]);  // the byte as the board sent it
  std::printf("  Bitrate: %d\r\n", static_cast<int>(s.radioBitRate));
  return true;
}

bool pi2m_read_versions_settings() {
  uint16_t r = send_motheboard_request(MBC_VERSIONS, nullptr, 0, PI2M_VERSIONS_SIZE);
  pi2m_pause_us(600);
  if (r != PI2M_OK) return false;
  // Copies bytes over the struct, so its layout has to match the answer byte for byte.
  std::memcpy(&mboardVersions, pi2m_answer_payload(), PI2M_VERSIONS_SIZE);
  mboardVersionsReady = true;
  std::printf("Motherboard versions: \r");
  // The two minor parts join into one number: 1, 3 and 5 print as v1.35, while 1, 0 and 5 print as
  // v1.5.
  std::printf("  Version: v%d.%d\r\n", mboardVersions.version_major,
              mboardVersions.version_minor * 10 + mboardVersions.version_minor2);
  return true;
}

uint32_t motherboard_cpu_id() {
  const uint8_t* id = mboardVersions.cpu_id;
  // Odd bytes are skipped: 0x11, 0x22 and 0x33 at 0, 2 and 4 give 0x00332211. Before the versions
  // are read the result is 0.
  return static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[2]) << 8 | static_cast<uint32_t>(id[4]) << 16;
}

bool pi2m_anybodyHomeTransmit(uint8_t mode) {
  uint8_t p[33];
  // Each word fills four bytes and the mode sits at p[32], so there is room for eight words at
  // most.
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w) get_device_enabled_mask(w, p + 4 * w);
  p[32] = mode;
  if (isDebugMode(0x002)) std::printf("Send anybody home - mode %d\r\n", mode);
  uint16_t r = send_motheboard_request(MBC_ANYBODY_HOME, p, sizeof p, 0);
  pi2m_pause_us(ccRadioEvaluateTimeForPackage(5) + 1100);
  if (r != PI2M_OK) {
    std::printf("Failed send anybody home \r");
    return false;
  }
  if (!router.isFrozenCycleMode() && waking_in_progress()) {
    // In microseconds, turned into seconds for the deadline. If the two estimates were 2000 and
    // 1800 us, the window would be 16 * (8000 + 1800) = 156800 us, or about 0.157 s.
    uint32_t window = 16 * (4 * ccRadioEvaluateTimeForPackage(16) + ccRadioEvaluateTimeForPackage(14));
    anybodyHomeDeadline = getCurrentTimeSec() + window / 1e6;
  }
  return true;
}

const uint8_t* motherboard_cc1101_buffer_get(uint16_t ofs) {
  // An offset out of range falls back to the start of the buffer, while the byte getter returns 0.
  // Neither looks at the received size, so bytes beyond it may be left from older answers.
  return motherboard_cc1101_received_data + (ofs < PI2M_RECEIVED_DATA_SIZE ? ofs : 0);
}
uint8_t motherboard_cc1101_buffer_byte_get(uint16_t ofs) {
  return ofs < PI2M_RECEIVED_DATA_SIZE ? motherboard_cc1101_received_data[ofs] : 0;
}
uint16_t motherboard_cc1101_get_received_size() { return cc1101_protocol_received_size; }
const uint8_t* pi2m_modbus_extra_data() { return motherboard_modbus_extra_data; }

void pi2m_radio_log_add(uint16_t packetSize) {
  if (numInputRadioPackets >= PI2M_RADIO_LOG_SIZE) return;
  InputRadioPacket& e = inputRadioPackets[numInputRadioPackets++];
  // In steps of 100 us, so 12345 us is stored as 123 and 16 bits reach 6.5535 s.
  e.packet_time_x100us = static_cast<uint16_t>(timer_sync_get() / 100);
  // The time estimate is given an 8-bit length, so longer packets count as 255 bytes.
  uint8_t len = packetSize > 0xFF ? 0xFF : static_cast<uint8_t>(packetSize);
  e.packet_length_x10us = static_cast<uint16_t>(ccRadioEvaluateTimeForPackage(len) / 10);
}

void pi2m_radio_log_new_cycle() {
  // Saved before the clearing below, count included, so the finished cycle stays readable for one
  // more cycle.
  std::memcpy(inputRadioPacketsPrev, inputRadioPackets, sizeof inputRadioPackets);
  numInputRadioPacketsPrev = numInputRadioPackets;
  // The cycle's timing record reads the entries, not only the count.
  std::memset(inputRadioPackets, 0, sizeof inputRadioPackets);
  numInputRadioPackets = 0;
}
