// The free radio slot of each cycle: what the modem broadcasts when the cycle leaves the
// radio to it.
#include <cstring>

#include "main/localtime.h"
#include "protocols/mb_master.h"
#include "protocols/pi2m_internal.h"
#include "protocols/pi2mboard.h"
#include "router/radio_resiliency.h"
#include "router/router.h"
#include "router/router_mb.h"
#include "router/time_sync.h"
#include "utils/gen_utils.h"

namespace {

constexpr double kDevicesListPeriodSec = 5.0;
constexpr double kStartMessagesSec = 10.0;
constexpr uint8_t kSlotsPerRound = 16;
constexpr uint8_t kIdleSlot = 15;
constexpr uint8_t kMsgStart = 1, kMsgFwUpdating = 2, kMsgTimeSync = 4;
constexpr uint8_t kTimeSyncSize = 16;
constexpr uint32_t kRadioBusy = 0x0400, kExternalSearch = 0x0100;
constexpr uint32_t kBusyWaitUs = 50000, kBusyPollUs = 1000;

// Far enough in the past that the devices list is due at the first free slot.
double devicesListSentSec = -1e9;
uint8_t slotCount = 0;

void putLe(uint8_t* p, uint64_t v, uint8_t n) {
  for (uint8_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void broadcastTimeSync() {
  const TimestampSyncExt t = get_time_sync_ext();
  uint8_t record[kTimeSyncSize];
  putLe(record, t.unixTime_ms, 8);
  putLe(record + 8, t.timestamp_ms, 4);
  putLe(record + 12, getWorkTimeStampMs(), 4);
  mb_master_send_broadcast_message(kMsgTimeSync, record, kTimeSyncSize);
}

bool resiliencySlot() {
  // While this flag is set the draw alone decides, and the router's own resiliency mode is not
  // asked.
  if (motherBoardStatus.flags & kExternalSearch) return rng_random(20) < 10;
  return router.resiliency_mode_active() && radioResiliencyEnterSearchStateInternalIfNeeded();
}

void waitWhileRadioBusy() {
  // Each pass polls again, since the poll is what refreshes motherBoardStatus.flags; 50000 / 1000
  // gives at most 50 of them.
  for (uint32_t waited = 0; waited < kBusyWaitUs && (motherBoardStatus.flags & kRadioBusy); waited += kBusyPollUs) {
    pi2m_pause_us(kBusyPollUs);
    pi2m_poll_status();
  }
}

}  // namespace

uint8_t pi2m_free_slot_count() { return slotCount; }

void pi2m_cc1101FreeSlotMessageTransmit() {
  const double now = getCurrentTimeSec();
  if (now - devicesListSentSec > kDevicesListPeriodSec) {
    devicesListSentSec = now;
    mb_master_send_write_devices_list();
    return;
  }
  // A devices list slot returns before this, so it does not use up a place in the round. Counts 1
  // to 14 reach the anybody-home part, 15 sends nothing, and 16 sends the time and starts again
  // from 0.
  slotCount++;
  if (slotCount == kIdleSlot) return;
  if (slotCount >= kSlotsPerRound) {
    slotCount = 0;
    broadcastTimeSync();
    return;
  }
  if (getTimeFromStart() < kStartMessagesSec) {
    mb_master_send_broadcast_message(kMsgStart, nullptr, 0);
    pi2m_pause_us(1000);
  }
  // Worked out before the sends and in each such slot, because the call may itself start the
  // search state, even if no anybody-home request follows.
  const bool resiliency = resiliencySlot();
  if ((slotCount & 1) && mb_master_send_tiny_wake_if_needed()) pi2m_pause_us(1000);
  // With the boost on, requests go on until its age reaches 10 s.
  if (!router.isUpdateRateBoost() || router_mb_update_rate_boost_age_sec() < kStartMessagesSec)
    pi2m_anybodyHomeTransmit(resiliency ? 1 : 0);
  if (resiliency) waitWhileRadioBusy();
}

void pi2m_cc1101FwUpdatingMessageTransmit() {
  mb_master_send_broadcast_message(kMsgFwUpdating, nullptr, 0);
  pi2m_pause_us(1000);
}

void pi2m_free_slot_init() {
  devicesListSentSec = -1e9;
  slotCount = 0;
}
