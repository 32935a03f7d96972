// Ulto time resets: the anybody-home reply of a modem outside the network, and the
// telemetry reply of a listed modem in its slot, with the positions queued since.
#include <cstdio>

#include "map/ulto_map.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_frames.h"
#include "router/ulto_network.h"
#include "router/ulto_network_internal.h"
#include "router/us_cycle.h"

namespace {

constexpr uint8_t kModeNormal = 0;

// The reply carries the local period, not the one in force. While no local period is set it is 0,
// and the modem then stays silent.
void sendAnybodyHomeReply() {
  const uint32_t localUs = get_router_delay_between_time_reset_local_us();
  if (localUs == 0) return;
  std::printf("Ulto AH reply \r");
  uint8_t reply[ULTO_AH_REPLY_SIZE];
  ulto_build_ah_reply(get_map_id_in_ulto_map(), localUs, reply);
  pi2m_send_ulto_ah_reply(reply, sizeof reply);
}

// The next map of the store in turn, for its checksum.
UltoSimpleModem simpleModem(UltoNetState& s) {
  UltoSimpleModem m;
  m.cpuId = motherboard_cpu_id();
  m.nnimbets = get_stream_nimbets_number();
  const uint16_t maps = ultoMap.mapsList.count();
  m.mapsNum = static_cast<uint8_t>(maps);
  // With an empty store the map fields keep their defaults. Returning here also keeps the modulo
  // below from dividing by zero.
  if (maps == 0) return m;
  // The iterator lives in the shared state, so successive telemetry replies walk the store: with 3
  // maps they report 0, 1, 2, 0. If the store has shrunk since the last reply, the walk restarts
  // at 0.
  if (s.map_cs_iterator >= maps) s.map_cs_iterator = 0;
  const UltoMapMap* map = ultoMap.mapsList.getMap(s.map_cs_iterator);
  m.mapId = map->map_id;
  m.mapChecksum = map->checksum;
  s.map_cs_iterator = static_cast<uint8_t>((s.map_cs_iterator + 1) % maps);
  return m;
}

void sendSimpleModem(UltoNetState& s, uint16_t shiftMs) {
  uint8_t frame[ULTO_TELEMETRY_HEAD_SIZE + ULTO_SIMPLE_MODEM_SIZE];
  ulto_put_telemetry_head(frame, ULTO_TELEMETRY_SIMPLE_MODEM, shiftMs);
  ulto_put_simple_modem(frame + ULTO_TELEMETRY_HEAD_SIZE, simpleModem(s));
  pi2m_send_multi_modem_telemetry(frame, sizeof frame);
}

// The queued positions in frames of up to 7 records; the queue is emptied.
void sendPositions(UltoNetState& s, uint16_t shiftMs) {
  uint8_t frame[ULTO_TELEMETRY_HEAD_SIZE + 7 * ULTO_NIMBET_POS_SIZE];
  // The head is written once and serves every frame, because records are placed behind it and a
  // flush only moves size back to the end of the head.
  ulto_put_telemetry_head(frame, ULTO_TELEMETRY_NIMBET_POS, shiftMs);
  uint8_t size = ULTO_TELEMETRY_HEAD_SIZE;
  for (uint8_t i = 0; i < s.nimbetsPosNum; i++) {
    ulto_put_nimbet_pos(frame + size, s.nimbetsPosBuf[i]);
    size = static_cast<uint8_t>(size + ULTO_NIMBET_POS_SIZE);
    if (size > ULTO_POS_FRAME_LIMIT) {
      pi2m_send_multi_modem_telemetry(frame, size);
      size = ULTO_TELEMETRY_HEAD_SIZE;
    }
  }
  // Sends the partly filled last frame. With an empty queue, or right after a flush, size equals
  // the head alone and nothing goes out.
  if (size > ULTO_TELEMETRY_HEAD_SIZE) pi2m_send_multi_modem_telemetry(frame, size);
  s.nimbetsPosNum = 0;
}

// A negative index means this modem has no place in the reply order, so it sends nothing and its
// queue stays as it is.
void sendTelemetry(UltoNetState& s) {
  if (s.my_modem_index < 0) return;
  const UltoTimeReset& tr = s.lastTimeReset;
  // Start of this modem's slot: the time taken by the modems listed before it plus the shift of
  // the first reply. Both kinds of telemetry frame carry the same value.
  const uint16_t shiftMs = static_cast<uint16_t>(ulto_tr_shift_before(tr, s.my_modem_index) +
                                                 ulto_tr_first_reply_shift(tr));
  sendSimpleModem(s, shiftMs);
  sendPositions(s, shiftMs);
}

}  // namespace

// The time reset is stored and marked active before the mode is checked, so modes that get no
// reply still update the shared state. An anybody-home reset is answered from outside the network,
// any other from inside it, so at most one kind of reply is sent.
void ulto_time_reset_process(const uint8_t* frame) {
  UltoNetState& s = ulto_state();
  ulto_parse_time_reset(frame, &s.lastTimeReset);
  s.ulto_tr_active = true;
  const UltoTimeReset& tr = s.lastTimeReset;
  std::printf("Ulto TR: Cnt= %d, Mode= %d, Interval= %d, PL=%d, P[0]=%d \r\n", tr.counter, tr.mode,
              static_cast<int>(tr.interval_x100us), tr.payloadSize, tr.payload[0]);
  if (tr.mode != kModeNormal) return;
  if (ulto_tr_anybody_home(tr)) {
    if (!modemInUltoNetwork()) sendAnybodyHomeReply();
    return;
  }
  if (modemInUltoNetwork()) sendTelemetry(s);
}

void ulto_tr_process_nimbet_pos(uint8_t address, int64_t timestamp, int32_t x, int32_t y, int32_t z,
                                uint8_t flags) {
  UltoNetState& s = ulto_state();
  // When the queue is full the new position is dropped and the older ones are kept, until
  // sendPositions empties it.
  if (s.nimbetsPosNum >= ULTO_POS_QUEUE_SIZE) return;
  UltoTelemetryNimbetPos& p = s.nimbetsPosBuf[s.nimbetsPosNum++];
  p.address = address;
  p.timestamp = timestamp;
  p.x_mm = x;
  p.y_mm = y;
  p.z_mm = z;
  p.flags = flags;
}

uint8_t ulto_queued_positions() { return ulto_state().nimbetsPosNum; }
