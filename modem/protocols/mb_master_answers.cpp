// Dispatch of the frames devices send to the modem, write answers and announcements.
#include "protocols/mb_master_answers.h"

#include <bitset>
#include <cstdio>

#include "dev_functions/oscill.h"
#include "main/debug_m.h"
#include "main/localtime.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers_cycle.h"
#include "protocols/mb_master_answers_internal.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "sleep/sleep_net.h"
#include "utils/gen_utils.h"

uint16_t mb_master_processing_request = MB_NO_REQUEST;
uint8_t readRequestAddress = MB_NO_ADDRESS;
uint8_t writeRequestAddress = MB_NO_ADDRESS;
uint8_t removeDeviceAfterExchange = MB_NO_ADDRESS;
uint8_t radioModifiedOptions = 0;
uint8_t addressForChange = 0;
uint8_t commandType = 0;
double addModemLockTimeout = 0.0;

namespace {
// Devices whose announcement came while another device's answer was awaited: their
// versions read waits for the link to be free, lowest address first.
std::bitset<256> deferredVersionsReads;
}  // namespace

void mb_master_answers_init() {
  deferredVersionsReads.reset();
  mb_master_processing_request = MB_NO_REQUEST;
  readRequestAddress = writeRequestAddress = removeDeviceAfterExchange = MB_NO_ADDRESS;
  radioModifiedOptions = addressForChange = commandType = 0;
  addModemLockTimeout = 0.0;
}

namespace {

constexpr uint8_t FN_READ = 3, FN_WRITE = 16, FN_RANGE_RESULT = 83, FN_FREQ_SHIFT = 93, FN_ANNOUNCE = 91, FN_FW_STATUS = 119;
constexpr uint8_t FREQ_SHIFT_SIZE = 6, FW_STATUS_SIZE = 10, MF_RANGE_RESULT_SIZE = 58, OSCILL_DATA_SIZE = 39;
constexpr uint8_t OSCILL_DATA_AT = 3;
constexpr uint8_t FN_TIME_RESET_NIA = 81, FN_MF_RANGES_MORE = 84, FN_IMU_POS = 102;
constexpr int16_t STRONG_RSSI_DB = -26;
constexpr uint8_t EMBEDDED_HEADER[4] = {0xFF, 0x47, 0x20, 0x00};
constexpr uint8_t EMBEDDED_OVERHEAD = 7;  // header, size byte, CRC

void traceRequestCode(uint16_t size) {
  if (!isDebugMode(0x800)) return;
  std::printf("Request data code: %04x    received size: %d   time= %f \r\n", mb_master_processing_request, size,
              getTimeFromStart());
}

bool addressChangeLocked() {
  if (addModemLockTimeout == 0.0) return false;
  if (getCurrentTimeSec() < addModemLockTimeout) return true;
  addModemLockTimeout = 0.0;
  return false;
}

// Offset of the first valid embedded 0x0020 stream frame in the payload, or -1.
int findEmbeddedFrame(const uint8_t* frame, uint16_t size) {
  const uint16_t end = static_cast<uint16_t>(size - MB_CRC_SIZE);
  for (uint16_t i = 2; i + sizeof(EMBEDDED_HEADER) < end; ++i) {
    bool match = true;
    for (uint8_t k = 0; k < sizeof(EMBEDDED_HEADER) && match; ++k) match = frame[i + k] == EMBEDDED_HEADER[k];
    if (!match) continue;
    const uint16_t total = static_cast<uint16_t>(frame[i + 4] + EMBEDDED_OVERHEAD);
    if (i + total <= end && calc_crc16(frame + i, total) == 0) return i;
  }
  return -1;
}

bool admitsUnknown(uint8_t sender) {
  return !router.isFrozenAddDevicesDisabled() || was_waking_address(sender);
}

// Write answers are taken from the device written to only.
uint8_t processWriteAnswer(const MbAnswer& a, uint16_t awaited) {
  if (a.sender != writeRequestAddress) {
    std::printf("------------------------------------------ Wrong address replied !\r");
    return MBA_NOT_LISTED;
  }
  mb_master_apply_write_answer(a, awaited);
  commandType = 0;
  return MBA_PROCESSED;
}

uint8_t processFwStatus(const MbAnswer& a) {
  if (a.size < FW_STATUS_SIZE) return MBA_REFUSED;
  router.processFwUpdateStatus(a.sender, mb_u32(a.frame + 4));
  return MBA_PROCESSED;
}

// A trace packet of the oscilloscope; taken even while its device reports errors.
uint8_t processOscillData(const MbAnswer& a) {
  if (a.size != OSCILL_DATA_SIZE) return MBA_REFUSED;
  const uint8_t n = static_cast<uint8_t>(a.size - OSCILL_DATA_AT - MB_CRC_SIZE);
  return oscill_process_data_packet(a.sender, a.frame + OSCILL_DATA_AT, n) ? MBA_PROCESSED : MBA_REFUSED;
}

// Steps after the sender is known to be listed and not reporting an error.
uint8_t dispatchListed(const MbAnswer& a, uint16_t awaited, Device* dev) {
  switch (a.frame[1]) {
    case FN_READ: return mb_master_process_read_answer(a, awaited);
    case FN_WRITE: return processWriteAnswer(a, awaited);
    case FN_RANGE_RESULT:
      if (router.is_MFNIA_Active() && a.size == MF_RANGE_RESULT_SIZE) return mb_master_process_mf_range_result(a);
      return mb_master_process_read_us_range_result_answer(a);
    case FN_OWL_POS_CONFIRM:
    case FN_SUBMAP_CONFIRM:
    case FN_ZONE_CONFIRM:
    case FN_SCHEDULE_CONFIRM: return mb_master_process_confirmation(a);
    case FN_MOBILE_TR_ANSWER:
    case FN_STATIONARY_TR_ANSWER: return mb_master_process_time_reset_answer_ia(a, dev);
    case FN_FREQ_SHIFT: return a.size == FREQ_SHIFT_SIZE ? MBA_PROCESSED : MBA_REFUSED;
    case FN_USER_PAYLOAD: return mb_master_process_user_payload(a);
    case FN_INTERNAL_PAYLOAD: return mb_master_process_internal_payload(a);
    case FN_FW_STATUS: return processFwStatus(a);
    case FN_TIME_RESET_NIA: return mb_master_process_time_reset_answer_nia(a);
    case FN_IMU_POS: return mb_master_process_imu_pos_answer(a);
    case FN_MF_RANGES_MORE: return mb_master_process_mf_range_result_more(a);
    default: return MBA_NOT_APPLICABLE;
  }
}

}  // namespace

uint32_t mb_u32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

bool mb_master_process_general_data(const uint8_t* frame, uint16_t size) {
  const uint8_t sender = frame[0];
  if (sender == 0 || sender == MB_NO_ADDRESS || addressChangeLocked()) return false;
  if (findEmbeddedFrame(frame, size) < 0) return false;
  if (!router.findDevice(sender)) {
    if (!admitsUnknown(sender) || !router.addDevice(sender, amActiveVisible, nullptr)) return false;
  }
  // The board holds one awaited answer: a read sent now would take the place of the
  // one in progress, and whichever answer came back would be taken as the wrong one's.
  if (motherBoardStatus.cc1101_protocol_state == RTR_STATE_EXCHANGE)
    deferredVersionsReads.set(sender);
  else
    mb_master_send_read_versions_cpu_id(sender);
  return true;
}

bool mb_master_send_deferred_versions_read() {
  for (size_t a = 1; a < deferredVersionsReads.size(); a++) {
    if (!deferredVersionsReads.test(a)) continue;
    deferredVersionsReads.reset(a);
    const uint8_t address = static_cast<uint8_t>(a);
    if (router.findDevice(address)) return mb_master_send_read_versions_cpu_id(address);
  }
  return false;
}

uint8_t mb_master_process_frame(const uint8_t* frame, uint16_t size) {
  removeDeviceAfterExchange = MB_NO_ADDRESS;
  traceRequestCode(size);
  if (size < MB_MIN_ANSWER_SIZE) return MBA_REFUSED;
  const MbAnswer a{frame, size, frame[0]};
  if (frame[1] == FN_ANNOUNCE) {
    mb_master_process_general_data(frame, size);
    return MBA_ANNOUNCEMENT;
  }
  Device* dev = a.sender == 0 || a.sender == MB_NO_ADDRESS ? nullptr : router.findDevice(a.sender);
  if (!dev) return MBA_NOT_LISTED;
  // Only the pending request's destination finishes it; other frames leave it waiting.
  const uint16_t awaited = mb_master_processing_request;
  if (a.sender == readRequestAddress || a.sender == writeRequestAddress) mb_master_processing_request = MB_NO_REQUEST;
  if (frame[1] == FN_OSCILL_DATA) return processOscillData(a);
  if (frame[1] & 0x80) return MBA_DEVICE_ERROR;
  if (dev->getDeviceFlag(DEV_FLAG_ANNOUNCE_BIT1) && cc1101_get_rssi_db(cc1101_last_rssi) <= STRONG_RSSI_DB)
    dev->setDeviceFlag(DEV_FLAG_ANNOUNCE_BIT1, false);
  dev->clearRadioFail();
  return dispatchListed(a, awaited, dev);
}

uint8_t mb_master_process_received_answer(uint8_t /*sender*/) {
  const uint16_t size = motherboard_cc1101_get_received_size();
  if (size < MB_MIN_ANSWER_SIZE) return MBA_REFUSED;
  return mb_master_process_frame(motherboard_cc1101_buffer_get(0), size);
}
