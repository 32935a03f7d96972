// The short telemetry block most answers carry, the RSSI conversion and the map
// checksum check of the inverse system.
#include <cstring>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/map.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/router.h"
#include "router/router_ia.h"

namespace {

// Decodes the eight-byte telemetry block: a voltage word, a value byte, a kind byte that says what
// the value means, and a 32-bit word whose meaning also depends on the kind. Results gather in the
// device's beaconShortTelemetry over successive answers, with updFlags noting which readings have
// arrived. In the inverse system kinds 2 and 6 carry a map checksum, which drives the mismatch
// flags and the repeated map uploads.
constexpr uint8_t UPD_RSSI = 0x01, UPD_VCC = 0x02, UPD_V3V3 = 0x04;
constexpr uint8_t MAP_UPLOAD_REPEAT_MAX = 40;

uint16_t u16At(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// Bit 13 clear: the supply voltage; set: a special value chosen by bits 14 and 15.
void takeVoltage(BeaconShortTelemetry& t, uint16_t v) {
  if (!(v & 0x2000)) {
    t.vcc_mv = v;
    t.updFlags |= UPD_VCC;
  } else if (!(v & 0x4000)) {
    // The low 13 bits are the value: 0x2CE4 stores 3300 here and 0x6CE4 stores 3300 in v_3v3_mv. A
    // word with bits 13 to 15 all set changes nothing.
    t.usZero = v & 0x1FFF;
  } else if (!(v & 0x8000)) {
    t.v_3v3_mv = v & 0x1FFF;
    t.updFlags |= UPD_V3V3;
  }
}

// Bit 31 clear: seconds; set: a 6-bit seconds counter whose wrap adds a minute, and for
// the devices that report them the ultrasound threshold and amplitude.
void takeWorkingTime(Device* dev, uint32_t w) {
  BeaconShortTelemetry& t = dev->beaconShortTelemetry;
  if (!(w & 0x80000000u)) {
    t.working_time_s = w;
    t.working_time_low = 0;
    return;
  }
  const uint8_t counter = w & 0x3F;
  // A counter going from 58 to 3 has wrapped, so 60 is added; an equal counter adds nothing.
  if (counter < t.working_time_low) t.working_time_s += 60;
  t.working_time_low = counter;
  if (dev->isNimbet() && !isInverseSystem()) return;
  uint16_t threshold = (w >> 6) & 0x0FFF;
  // Extends the sign of the 12-bit field: 0xF38 becomes 0xFF38, which is -200 as a signed 16-bit
  // number.
  if (threshold & 0x0800) threshold |= 0xF000;
  t.telCase.usThAmp.usThreshold = threshold;
  t.telCase.usThAmp.usAmp = (w >> 18) & 0x0FFF;
}

bool mapIsBad(Device* dev, uint32_t checksum) {
  if (!dev->isNimbet()) return checksum != router.owlsChecksum;
  if (checksum == router.getMap()->mapChecksum) return false;
  // A mobile's differing map counts as bad only when automatic upload is on or the host asked for
  // one.
  return router.autoUploadNimbetsMapEnabled() || dev->getDeviceFlag(DEV_FLAG_HOST_MAP_UPLOAD);
}

// 5 s doubling every four bad reports.
void backOffMapUpload(Device* dev) {
  if (dev->nMapUploadRepeat < MAP_UPLOAD_REPEAT_MAX) dev->nMapUploadRepeat++;
  // Repeats 1 to 3 wait 10 s, 4 to 7 wait 20 s, and the cap of 40 gives 5 * 2^11 = 10240 s.
  const uint32_t shift = (dev->nMapUploadRepeat + 4u) / 4u;
  dev->nextMapUploadTimeSec = getCurrentTimeSec() + 5.0 * static_cast<double>(1u << shift);
}

void checkMapStatus(Device* dev, uint32_t checksum) {
  const bool bad = mapIsBad(dev, checksum);
  dev->setDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS, bad);
  if (!bad) {
    // A matching checksum resets the back-off, so the next mismatch is acted on without the old
    // wait.
    dev->nMapUploadRepeat = 0;
    dev->nextMapUploadTimeSec = 0.0;
    dev->setDeviceFlag(DEV_FLAG_HOST_MAP_UPLOAD | DEV_FLAG_MAP_MISMATCH_UPLOAD | DEV_FLAG_MAP_UPLOAD_ENDED, false);
  } else {
    const double now = getCurrentTimeSec();
    if (now >= router.skipIncorrectMapMessageTimeSec && now >= dev->nextMapUploadTimeSec) {
      backOffMapUpload(dev);
      // When an upload has ended and none is running, the time reset timings are made due instead
      // of starting another upload.
      if (dev->getDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED) && router.nimbetMapUploading == 0) {
        router.setSendTimeResetTimingsTime(0);
      } else {
        dev->setDeviceFlag(DEV_FLAG_MAP_MISMATCH_UPLOAD, true);
        dev->startIndividualUploadMapIfNeeded();
      }
    }
  }
  dev->checkUploadMapFinished();
}

// The mismatch is the selected mobile's when the host selected one.
void takeAnswerTimeMismatch(const Device* dev, uint32_t w) {
  const Device* selected = router.findDevice(router.consolixSelectedAddress);
  // With no mobile selected, any sender's value is taken and the latest one stands.
  if (selected && selected->isNimbet() && selected != dev) return;
  setAnswerTimeMismatch_us_ia(static_cast<int32_t>(w));
}

void takeCase(Device* dev, uint8_t kind, uint8_t value, uint32_t w) {
  BeaconShortTelemetry& t = dev->beaconShortTelemetry;
  switch (kind) {
    case 0:
      t.rssi = value;
      t.updFlags |= UPD_RSSI;
      if (getCurrentTimeSec() >= dev->nextSendTelemetryTime) dev->sendTelemetryNeeded = true;
      break;
    case 1: t.lqi = value; break;
    case 2:
      t.temperature = value;
      if (isInverseSystem()) checkMapStatus(dev, w);
      break;
    case 3: router.requestMonitor.checkConfirmation(dev->address, value); break;
    case 5:
      dev->angleMismatch = w & 0xFF;
      dev->powerSaveStatus = (w >> 8) & 0xFF;
      dev->imuClickState = (w >> 16) & 0xFF;
      break;
    case 6:
      if (isInverseSystem()) checkMapStatus(dev, w);
      t.teleFlags = value;
      break;
    case 7:
      if (isInverseSystem()) takeAnswerTimeMismatch(dev, w);
      break;
    case 8: t.timeRTC_min = w; break;
    default: break;
  }
  // Only kinds 0 and 1 carry working time in w; decoding it for the others would corrupt the clock
  // with checksums or status bytes.
  if (kind <= 1) takeWorkingTime(dev, w);
}

}  // namespace

int16_t cc1101_get_rssi_db(uint8_t value) {
  // The byte is a signed count of half decibels: 200 means -56, giving -28 - 74 = -102 dB.
  const int16_t v = value < 128 ? value : static_cast<int16_t>(value - 256);
  return static_cast<int16_t>(v / 2 - 74);
}

uint8_t get_short_telemetry_data(Device* dev, const uint8_t* block) {
  BeaconShortTelemetry& t = dev->beaconShortTelemetry;
  takeVoltage(t, u16At(block));
  takeCase(dev, block[3], block[2], mb_u32(block + 4));
  const uint8_t all = UPD_RSSI | UPD_VCC | UPD_V3V3;
  // One block sets at most one of the two voltage flags, so a DSP device needs several answers
  // before its telemetry is announced; other devices are announced on each block.
  if (!dev->isDSP() || (t.updFlags & all) == all) router.setTelemetryUpdated(dev->address, true);
  return MB_SHORT_TELEMETRY_SIZE;
}
