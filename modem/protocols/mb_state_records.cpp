#include "protocols/mb_state_records.h"

#include <cmath>
#include <cstring>

#include "Device/device.h"
#include "Device/mobile_device.h"
#include "router/request_monitor.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t STATE_OFS_RSSI_CHECK = 5;
constexpr uint8_t STATE_OFS_MISMATCH = 10;
constexpr uint8_t STATE_OFS_SCALE_SUBMAP = 14;
constexpr uint8_t STATE_OFS_SCALE_COEF = 15;
constexpr uint8_t STATE_OFS_DUPLICATED = 17;
constexpr uint8_t STATE_OFS_UPDATE_RATE = 25;
constexpr uint8_t STATE_OFS_CANT_REBUILD = 27;
constexpr uint8_t STATE_OFS_MAP_UPLOAD = 28;
constexpr uint8_t STATE_OFS_FLAGS = 34;
constexpr uint8_t STATE_OFS_INVERSE_FLAGS = 35;
constexpr uint8_t STATE_FLAG_RSSI_UNCHECKED = 0x10;
constexpr uint8_t STATE_FLAG_SETTINGS_DEFAULT = 0x20;
constexpr uint8_t STATE_FLAG_MAP_UPLOAD_STARTING = 0x80;

constexpr uint8_t TEL_FLAG_ALWAYS = 0x80;
constexpr uint8_t TEL_FLAG_ANNOUNCE = 0x04;
constexpr uint8_t TEL_FLAG_MAP_MISMATCH = 0x08;
constexpr uint8_t TEL_FLAG_CHECKSUM_DIFFERS = 0x10;
constexpr uint8_t TEL_FLAG_TELE_BIT0 = 0x20;
constexpr uint8_t TEL_FLAG_TELE_BIT1 = 0x40;
constexpr uint8_t TELE_FLAGS_BITS_2_3 = 0x0C;

uint8_t stateFlags(const MbStateInputs& s) {
  uint8_t f = 0;
  if (s.rssiUnchecked) f |= STATE_FLAG_RSSI_UNCHECKED;
  if (s.settingsDefault) f |= STATE_FLAG_SETTINGS_DEFAULT;
  return f;
}

uint8_t telemetryFlags(const Device& dev, bool inverse) {
  const uint8_t tele = dev.beaconShortTelemetry.teleFlags;
  uint8_t f = TEL_FLAG_ALWAYS;
  if (dev.getDeviceFlag(DEV_FLAG_ANNOUNCE_BIT1)) f |= TEL_FLAG_ANNOUNCE;
  if (inverse && dev.getDeviceFlag(DEV_FLAG_MAP_MISMATCH_UPLOAD)) f |= TEL_FLAG_MAP_MISMATCH;
  if (inverse && dev.getDeviceFlag(DEV_FLAG_MAP_CHECKSUM_DIFFERS)) f |= TEL_FLAG_CHECKSUM_DIFFERS;
  if (tele & 0x01) f |= TEL_FLAG_TELE_BIT0;
  if (tele & 0x02) f |= TEL_FLAG_TELE_BIT1;
  return f;
}

// The mobile beacon sends one telemetry word where a beacon sends its threshold and
// amplitude; each is laid out by its own fields so the bytes do not hang on the host's
// byte order.
void putTelemetryCase(const Device& dev, bool mobile, uint8_t* p) {
  const BeaconTelemetryCase& c = dev.beaconShortTelemetry.telCase;
  if (mobile) return le_put32(p, c.nimbetTeleData);
  le_put16(p, c.usThAmp.usThreshold);
  le_put16(p + 2, c.usThAmp.usAmp);
}

// The sigma is a float: a negative, NaN or huge value must not reach an unsigned cast.
uint8_t sigmaLowByte(float sigma) {
  if (!(sigma > 0.0f)) return 0;
  if (sigma >= 4294967295.0f) return 0xFF;
  return static_cast<uint8_t>(static_cast<uint32_t>(sigma) & 0xFF);
}

}  // namespace

uint16_t mbScaleCoefField(float coef) {
  const float v = coef * 1000.0f;
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 0xFFFF;
  return static_cast<uint16_t>(std::lround(v));
}

void mbBuildStateRecord(const MbStateInputs& s, uint8_t* out) {
  std::memset(out, 0, MB_STATE_SIZE);
  out[STATE_OFS_RSSI_CHECK] = s.rssiCheckAddress;
  if (s.inverse) le_put16(out + STATE_OFS_MISMATCH, static_cast<uint16_t>(s.answerTimeMismatchUs / 1000));
  out[STATE_OFS_SCALE_SUBMAP] = s.scaleSubmapId;
  if (s.scaleSubmapId != MB_STATE_NO_SUBMAP) le_put16(out + STATE_OFS_SCALE_COEF, mbScaleCoefField(s.scaleCoef));
  out[STATE_OFS_DUPLICATED] = s.lastDuplicatedAddress;
  std::memcpy(out + STATE_OFS_DUPLICATED + 1, s.duplicatedCpuId, sizeof s.duplicatedCpuId);
  le_put16(out + STATE_OFS_UPDATE_RATE, s.updateRateDeciHz);
  if (s.cantRebuildSubmapId != MB_STATE_NO_SUBMAP)
    out[STATE_OFS_CANT_REBUILD] = static_cast<uint8_t>(s.cantRebuildSubmapId + 1);
  out[STATE_OFS_MAP_UPLOAD] = s.singleMapUploadAddress;
  out[STATE_OFS_FLAGS] = stateFlags(s);
  if (s.inverse && s.mapUploadStarting) out[STATE_OFS_INVERSE_FLAGS] = STATE_FLAG_MAP_UPLOAD_STARTING;
}

void mbBuildShortTelemetry(const Device& dev, const RequestMonitor& monitor, bool inverse, uint8_t* out) {
  std::memset(out, 0, MB_SHORT_TELEMETRY_SIZE);
  const BeaconShortTelemetry& t = dev.beaconShortTelemetry;
  const MobileDevice* mobile = dynamic_cast<const MobileDevice*>(&dev);
  // The low byte counts the seconds of a compressed working time within its minute.
  le_put32(out, t.working_time_s + t.working_time_low);
  out[4] = t.rssi;
  out[5] = t.lqi;
  out[6] = t.temperature;
  le_put16(out + 7, t.vcc_mv);
  putTelemetryCase(dev, mobile != nullptr, out + 9);
  out[13] = telemetryFlags(dev, inverse);
  if (monitor.deviceAddress == dev.address) {
    out[14] = static_cast<uint8_t>(monitor.requestState);
    out[15] = monitor.errorCode;
  }
  le_put16(out + 16, t.usZero);
  if (mobile) out[18] = sigmaLowByte(mobile->posFilter.slidingWindowSigma);
  out[19] = t.timeResetAnswerFlags;
  le_put16(out + 20, t.v_3v3_mv);
  out[22] = dev.angleMismatch;
  out[23] = dev.powerSaveStatus;
  le_put32(out + 24, t.timeRTC_min);
  if (inverse && mobile) out[28] = mobile->prevPosition.quality;
  out[29] = dev.imuClickState;
  out[30] = t.rssi_to_modem;
  // Bits 2-3 stay at their own places: the host masks the byte as the device sent it.
  out[31] = t.teleFlags & TELE_FLAGS_BITS_2_3;
}
