// The devices' confirmations of what an upload sent them (owl positions, submap
// settings, zones, reply schedules, ulto-map chunks) and the inverse system's answers
// to its time reset. Each accepted confirmation of an individual upload to a mobile
// beacon lets the upload go on once the exchange is booked.
#include <cstdio>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "map/ulto_map.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_answers_internal.h"
#include "protocols/mb_master_frames.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/router_schedule_ia.h"

namespace {

constexpr uint8_t STATUS_AT = 2;
constexpr uint8_t TR_TELEMETRY_AT = 3;
constexpr uint16_t STATIONARY_TR_ANSWER_SIZE = 13;
constexpr uint8_t CHUNK_TAKEN_AT = 3, CHUNK_STATUS_AT = 4;

// The device whose individual upload runs, when it is this sender.
Device* uploadTarget(uint8_t address, uint8_t uploading) {
  return address != 0 && address == uploading ? router.findDevice(address) : nullptr;
}

void nextOwlPosition(uint8_t address) {
  // Only a stationary beacon's position belongs to the owl walk.
  if (Device* dev = uploadTarget(address, router.nimbetMapUploading))
    if (!owlPosCommandCarriedMobilePosition(address)) planSendNextOwlPosRequestFor1Nimbet(dev);
}

void nextSubmap(uint8_t address) {
  if (Device* dev = uploadTarget(address, router.nimbetMapUploading)) planSendNextSubmapFor1Nimbet(dev);
}

void nextUltoMapChunk(uint8_t address) {
  if (Device* dev = uploadTarget(address, router.nimbetUltoMapUploading)) planSendNextUltoMapFor1Nimbet(dev);
}

using Confirmation = bool (*)(const MbAnswer& a);

// The status byte must be there before anything reads it.
uint8_t confirmed(const MbAnswer& a, Confirmation accept, RadioExchangeCallback then) {
  if (!a.holds(STATUS_AT, 1) || !accept(a)) return MBA_REFUSED;
  if (then) pi2m_set_radio_exchange_callback(then);
  return MBA_PROCESSED;
}

}  // namespace

uint8_t mb_master_process_confirmation(const MbAnswer& a) {
  switch (a.frame[1]) {
    case FN_OWL_POS_CONFIRM:
      return confirmed(
          a, [](const MbAnswer& x) { return owlPosConfirmProcessReply(x.sender, x.frame, owlPosCommandCarriedMobilePosition(x.sender)); },
          nextOwlPosition);
    case FN_SUBMAP_CONFIRM:
      return confirmed(
          a, [](const MbAnswer& x) { return submapSettingsConfirmProcessReply(x.sender, x.frame); }, nextSubmap);
    case FN_ZONE_CONFIRM:
      return confirmed(
          a, [](const MbAnswer& x) { return zoneSettingsConfirmProcessReply(x.sender, x.frame); }, nullptr);
    case FN_SCHEDULE_CONFIRM:
      if (!isInverseSystem()) return MBA_NOT_APPLICABLE;
      return confirmed(
          a, [](const MbAnswer& x) { return schedulerRequestProcessReply(x.sender, x.frame); }, nullptr);
    default: return MBA_NOT_APPLICABLE;
  }
}

// Only a chunk that the mobile being uploaded to accepted moves its offset on, and by
// no more than that chunk: a refused chunk, a confirmation claiming more than was sent,
// or one from a device whose upload is not running would skip part of the map. A
// refusal is answered as refused, so the chunk goes out again within its retry limit.
uint8_t mb_master_process_ultomap_confirmation(const MbAnswer& a, Device* dev) {
  if (!a.holds(CHUNK_TAKEN_AT, 2)) return MBA_REFUSED;
  const uint8_t taken = a.frame[CHUNK_TAKEN_AT];
  const uint8_t status = a.frame[CHUNK_STATUS_AT];
  std::printf("Send ultomap confirm %d \r\n", status);
  if (status != 0) return MBA_REFUSED;
  if (dev->address != router.nimbetUltoMapUploading) return MBA_PROCESSED;
  if (taken > mb_master_ultomap_chunk_size(ultoMap.ultoMapBufferSize, dev->ultoMapTxOffset)) return MBA_REFUSED;
  dev->ultoMapTxOffset += taken;
  pi2m_set_radio_exchange_callback(nextUltoMapChunk);
  return MBA_PROCESSED;
}

uint8_t mb_master_process_time_reset_answer_ia(const MbAnswer& a, Device* dev) {
  if (!isInverseSystem()) return MBA_NOT_APPLICABLE;
  if (a.frame[1] == FN_STATIONARY_TR_ANSWER) {
    if (a.size != STATIONARY_TR_ANSWER_SIZE) return MBA_REFUSED;
    mb_master_set_oscill_tx_answered(true);
    confirmDeviceTimeResetReply_ia(dev);
    get_short_telemetry_data(dev, a.frame + TR_TELEMETRY_AT);
    dev->confirmAliveTRReplied();
    return MBA_PROCESSED;
  }
  if (!nimbetAnswerFits_ia(dev, a.frame, a.size)) return MBA_REFUSED;
  confirmDeviceTimeResetReply_ia(dev);
  time_reset_process_nimbet_answer_ia(dev, a.frame, a.frame[STATUS_AT], a.size);
  dev->beaconShortTelemetry.timeResetAnswerFlags = 0;
  get_short_telemetry_data(dev, a.frame + TR_TELEMETRY_AT);
  clear_router_num_ranges_was_read_ia();
  return MBA_PROCESSED;
}
