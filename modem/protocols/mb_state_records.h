// The state record of the modem (0x0001) and a device's short telemetry record (0x0003),
// each a pure builder from the values it is given to the answer bytes. The handler reads
// the marks these report and clears them.
#pragma once

#include <cstdint>

class Device;
class RequestMonitor;

constexpr uint8_t MB_STATE_SIZE = 36;
constexpr uint8_t MB_SHORT_TELEMETRY_SIZE = 32;
constexpr uint8_t MB_STATE_NO_SUBMAP = 255;

// What the modem's state record shows; the handler gathers it from the router and map.
struct MbStateInputs {
  bool inverse = false;
  uint8_t rssiCheckAddress = 0;
  int32_t answerTimeMismatchUs = 0;
  uint8_t scaleSubmapId = MB_STATE_NO_SUBMAP;  // first submap with a changed coefficient
  float scaleCoef = 1.0f;
  uint8_t lastDuplicatedAddress = 0;
  uint8_t duplicatedCpuId[3] = {};
  uint16_t updateRateDeciHz = 0;
  uint8_t cantRebuildSubmapId = MB_STATE_NO_SUBMAP;
  uint8_t singleMapUploadAddress = 0;  // 0 when uploads went to several devices
  bool rssiUnchecked = false;          // router work flag 1
  bool settingsDefault = false;
  bool mapUploadStarting = false;      // within 2 s of a map upload start
};

void mbBuildStateRecord(const MbStateInputs& s, uint8_t* out);

// A coefficient x 1000 in 16 bits, held at the field's ends instead of wrapping.
uint16_t mbScaleCoefField(float coef);

// Short telemetry of a device as last received; the monitor's state and error code
// only when it follows this device.
void mbBuildShortTelemetry(const Device& dev, const RequestMonitor& monitor, bool inverse, uint8_t* out);
