// What the answers of a non-inverse cycle move: the counts of ranges read, the
// transmitter's own answers, the devices' failed time resets, and the cycle's timing
// record for the stream output.
#include <cstring>
#include <initializer_list>

#include "Device/mobile_device.h"
#include "map/map.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_serial.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_nia.h"
#include "router/router_nia_state.h"
#include "router/us_cycle.h"

namespace {

// Answers change the shared cycle state in nia and the waiting flags of the devices, while the
// readers expose that state to the rest of the router. A waiting flag is set when a device is
// booked for a cycle and dropped by its answer; one that survives until the next booking becomes a
// radio failure. The timing record mixes the previous cycle's saved timings with values read at
// the time of the call.
constexpr uint8_t kPosXAt = 4, kPosYAt = 8, kPosZAt = 12;

int32_t i32(const uint8_t* b) { return static_cast<int32_t>(le_get32(b)); }

}  // namespace

// ---- counters and readers --------------------------------------------------------------

void router_range_read_successful_nia(Device* receiver, bool rangeGood) {
  if (receiver) receiver->setWaitingTRAnswer(false);
  // The count stops at 255 instead of wrapping to 0.
  if (rangeGood && nia.router_num_ranges_was_read != 255) ++nia.router_num_ranges_was_read;
  // A bad range counts down too, so the cycle can run out of awaited answers without good ranges;
  // the check keeps a surplus answer from taking the count below zero.
  if (nia.router_num_remained_ranges_to_read > 0) --nia.router_num_remained_ranges_to_read;
}

void clear_router_num_ranges_was_read_nia() {
  // Saved before the reset. A second call with no range in between leaves both counts at 0.
  nia.router_num_ranges_was_read_prev = nia.router_num_ranges_was_read;
  nia.router_num_ranges_was_read = 0;
}

uint8_t get_router_num_ranges_was_read_nia() { return nia.router_num_ranges_was_read; }
uint8_t get_router_num_ranges_was_read_prev_nia() { return nia.router_num_ranges_was_read_prev; }
uint8_t get_router_num_remained_ranges_to_read_nia() { return nia.router_num_remained_ranges_to_read; }
uint32_t getRangesMeasureCurrentLimitMeters_nia() { return nia.rangesMeasureCurrentLimitMeters; }
bool isUpdateSubmapMode_NIA() { return nia.updateSubmapMode_NIA; }
uint8_t router_nia_extra_rx_count() { return nia.extra_rx_num; }
// An index past the count gives 0, so addresses left in the array by earlier cycles are not handed
// out.
uint8_t router_nia_extra_rx(uint8_t index) { return index < nia.extra_rx_num ? nia.extra_rx[index] : 0; }
uint8_t router_nia_time_reset_cycle() { return nia.time_reset_cycle; }

void router_count_failed_time_resets(Device* dev) {
  if (!dev) return;
  ++dev->radio_requests_num;
  // No flag means the previous request was answered or none was made, so the failure mark is
  // cleared. The caller sets the flag for the new request after this call.
  if (!dev->waitingTRAnswer()) {
    dev->clearRadioFail();
    return;
  }
  dev->addRadioFail();
  if (dev->isMobile()) {
    dev->setNoPosition();
    // The no-data frame is of the streamed mobile: the one that failed, not the one
    // whose position went out last (which would be reported without data while the
    // failed one's stream kept silent).
    set_stream_serial_nimbet(dev);
    stream_serial_send_no_data_frame();
  }
}

// ---- the transmitter's answers -----------------------------------------------------------

void time_reset_process_answer_nia(Device* tx) {
  if (!tx) return;
  tx->confirmAliveTRReplied();
  tx->setWaitingTRAnswer(false);
}

void time_reset_process_IMU_pos_answer_nia(MobileDevice* mobile, const uint8_t* frame) {
  if (!mobile || !frame) return;
  // A copy, since pos below refers to the live field and overwrites it; it is put back when the
  // new position lies in no service area.
  const tmap_position previous = mobile->map_data.posGlobal;
  tmap_position& pos = mobile->map_data.posGlobal;
  pos.posMm = Vector3int(i32(frame + kPosXAt), i32(frame + kPosYAt), i32(frame + kPosZAt));
  pos.mapPosState = IMU;
  mobile->map_data.map_flags = 0;
  mobile->map_data.usb_transmit_needed = true;
  Map* map = router.getMap();
  // The service area is checked after the filter has run, on the position that would be kept.
  map->filterMobilePos(mobile, MOBILE_FILTER_SPEED_LIMIT);
  if (!map->isInAnyServiceArea(&mobile->map_data.posGlobal.posMm, &mobile->currentSubmapId, 1))
    mobile->map_data.posGlobal = previous;
}

// ---- timing record -----------------------------------------------------------------------

void putPrevCycleRadioPackets(NiaByteWriter& w) {
  // The count is limited to the log's size, and unused entries go out as zeros, so the log has a
  // fixed length and the bytes after it keep their place.
  const uint8_t n = numInputRadioPacketsPrev < PI2M_RADIO_LOG_SIZE ? numInputRadioPacketsPrev : PI2M_RADIO_LOG_SIZE;
  for (uint8_t i = 0; i < PI2M_RADIO_LOG_SIZE; ++i) {
    w.put16(i < n ? inputRadioPacketsPrev[i].packet_time_x100us : 0);
    w.put16(i < n ? inputRadioPacketsPrev[i].packet_length_x10us : 0);
  }
}

// The fields before the packet log take 53 bytes: thirteen 32-bit values and the slot count.
// TIMINGS_NIA_SIZE leaves 40 bytes for the log.
uint8_t fillTimingsNIA(uint8_t* buffer) {
  if (!buffer) return 0;
  NiaByteWriter w{buffer};
  const TimeResetTimingsNIA& p = timingsNIAPrev;
  w.put32(get_router_delay_between_time_reset_us());
  // Stored in 10-us units and sent in microseconds: 2150 goes out as 21500.
  w.put32(p.ultrasound_wait_x10us * 10);
  w.put32(p.ultrasound_rx_time1Slot_x10us * 10);
  w.put(static_cast<uint8_t>(p.ultrasound_rx_nslots));
  for (uint32_t v : {p.timeLocationTxBegin, p.timeLocationTxEnd, p.timeOfFlight, p.calcTime, p.rxReplyPacketSizeEval})
    w.put32(v);
  w.put32(getFreeSlotStart());
  w.put32(getFreeSlotEnd());
  w.put32(evaluateTimeForTimeResetPackage_nia());
  w.put32(get_slot_before_time_reset_time_us());
  w.put32(fullTimeResetCycleTime_us);
  putPrevCycleRadioPackets(w);
  const auto* mobile = dynamic_cast<const MobileDevice*>(router.findDevice(nia.lastTransmitter));
  // The last transmitter is looked up again because it may have left the device list since. Only a
  // mobile adds these five bytes, so the length, 93 or 98, tells the two forms apart.
  if (nia.lastTransmitter != 0 && mobile && mobile->isNimbet()) {
    w.put(mobile->address);
    w.put(mobile->currentSubmapId);
    w.put(static_cast<uint8_t>(mobile->submapSearchMode));
    w.put(mobile->submapSearchId);
    w.put(mobile->handoverSubmapId);
  }
  return w.pos;
}

void router_nia_init() {
  nia = NiaCycleState();
  mfNIA_init();
  timingsNIA = TimeResetTimingsNIA();
  timingsNIAPrev = TimeResetTimingsNIA();
}
