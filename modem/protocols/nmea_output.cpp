#include "protocols/nmea_output.h"

#include <cstring>

#include "Device/device.h"
#include "main/localtime.h"
#include "protocols/nmea_sentences.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_serial.h"
#include "soft_functions/cflash.h"

namespace {

using SentenceBuilder = uint8_t (*)(uint8_t* buf, const Device* d);
const SentenceBuilder kBuilders[] = {NMEAprepareFrameGPRMC, NMEAprepareFrameGPGGA, NMEAprepareFrameGPVTG,
                                     NMEAprepareFrameGPZDA, NMEAprepareFrameGPHDT};
constexpr uint8_t kSentenceKinds = sizeof kBuilders / sizeof kBuilders[0];

struct NmeaState {
  uint8_t index = NMEA_INDEX_NONE;
  bool sentOnce = false;
  uint32_t lastSentMs = 0;
  uint32_t setStampMs = 0;
};
NmeaState ns;

// The streamed mobile when sentences may be made for it now.
const Device* sentenceMobile() {
  const Device* d = get_stream_serial_nimbet();
  if (!d || !d->isNimbet()) return nullptr;
  const uint8_t only = saveable_data_cflash.mode_saveable.nmeaNimbet;
  if (only != 0 && d->address != only) return nullptr;
  if (d->map_data.posGlobal.trustPercents < saveable_data_cflash.router_saveable.minUsSignalQuality) return nullptr;
  return d;
}

// A work time that went back (an in-process restart) counts as long enough.
bool spacedEnough(uint32_t now) {
  return !ns.sentOnce || now < ns.lastSentMs || now - ns.lastSentMs >= NMEA_MIN_SPACING_MS;
}

// The first mask bit at or after from; NMEA_INDEX_NONE when there is none.
uint8_t nextEnabled(uint8_t from) {
  const uint8_t mask = saveable_data_cflash.mode_saveable.nmeaFramesMask;
  for (uint8_t i = from; i < kSentenceKinds; i++) {
    if (mask & (1u << i)) return i;
  }
  return NMEA_INDEX_NONE;
}

bool sendSentence(const Device* d) {
  uint8_t* buf = stream_serial_tx_buffer();
  const uint8_t n = kBuilders[ns.index](buf, d);
  if (n == 0) return false;
  pi2m_send_stream_frame(buf, n);
  uint8_t record[NMEA_SENTENCE_MAX + 1];
  std::memcpy(record, buf, n);
  record[n] = d->address;
  stream_serial_log_record(STREAM_LOG_TYPE_NMEA, ns.setStampMs, record, static_cast<uint16_t>(n + 1));
  return true;
}

}  // namespace

void nmea_output_init() { ns = NmeaState(); }

uint8_t nmea_current_index() { return ns.index; }

// The time is noted only when a sentence goes: the stream service calls this on every
// pass, and a pass with no set under way must not hold back the next map update's set.
void stream_serial_send_frame_nmea(NmeaFrameSendMode mode) {
  if (motherboard_uart_transmitting()) return;
  const Device* d = sentenceMobile();
  const uint32_t now = getWorkTimeStampMs();
  if (!d || !spacedEnough(now)) return;
  if (mode == FIRST_FRAME) {
    ns.setStampMs = now;
    getCurRealTime();
    ns.index = nextEnabled(0);
  } else {
    if (ns.index == NMEA_INDEX_NONE) return;
    ns.index = nextEnabled(static_cast<uint8_t>(ns.index + 1));
  }
  if (ns.index != NMEA_INDEX_NONE && sendSentence(d)) {
    ns.lastSentMs = now;
    ns.sentOnce = true;
  }
}
