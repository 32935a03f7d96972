#include "soft_functions/cc_radio.h"

#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

CcRadioSettings ccRadioSettings = {};

namespace {
constexpr uint32_t kFloorSpeed = 100000;
constexpr uint32_t kAirTimeOverheadUs = 290;
constexpr uint16_t kRegMiscCommand = 0xB007;
constexpr uint16_t kRegFirmwareBlock = 0xFA00;
constexpr uint8_t kRegHighSelfOscillogram = 0x23;
constexpr uint8_t kFuncRangeRead = 83;
}  // namespace

void ccRadioSettingsClear() { ccRadioSettings = CcRadioSettings{}; }

void ccRadioSettingsFromAnswer(const uint8_t* a) {
  ccRadioSettings.radioAddress = a[0];
  ccRadioSettings.radioBandId = a[1];
  ccRadioSettings.radioProfile = a[2];
  ccRadioSettings.channr = a[3];
  ccRadioSettings.FEC_Enable = a[4] != 0;
  ccRadioSettings.radioChipType = a[5];
  ccRadioSettings.radioBitRate = static_cast<uint32_t>(a[6]) | static_cast<uint32_t>(a[7]) << 8 |
                                 static_cast<uint32_t>(a[8]) << 16 | static_cast<uint32_t>(a[9]) << 24;
}

uint32_t ccRadioAirTimeUs(uint8_t packLength, uint32_t radioBitRate, uint32_t rs485Speed, uint32_t speedManual,
                          bool fecActive) {
  uint32_t speed = radioBitRate;
  if (rs485Speed != 0 && rs485Speed < speed) speed = rs485Speed;
  if (speedManual != 0) speed = speedManual;
  if (speed < 1000) speed = kFloorSpeed;
  uint32_t coef = fecActive ? 2 : 1;
  uint32_t bits = (coef * (static_cast<uint32_t>(packLength) + 8) + 8) * 8;
  return bits * 1000000u / speed + kAirTimeOverheadUs;
}

uint32_t ccRadioEvaluateTimeForPackageE(uint8_t packLength, uint32_t speed_manual) {
  return ccRadioAirTimeUs(packLength, ccRadioSettings.radioBitRate, rs485ForBeaconsSpeed(),
                          speed_manual, radioFecIsActive);
}

uint32_t ccRadioEvaluateTimeForPackage(uint8_t packLength) { return ccRadioEvaluateTimeForPackageE(packLength, 0); }

uint32_t ccRadioTimeoutFor(uint16_t registerCode, uint8_t functionCode, uint8_t miscCmd, bool flashPageBorder) {
  if ((registerCode >> 8) == kRegHighSelfOscillogram) return 300;
  if (functionCode == kFuncRangeRead) return 10;
  if (registerCode == kRegMiscCommand) return miscCmd == 7 ? 16 : 63;
  if (registerCode == kRegFirmwareBlock) return flashPageBorder ? 2500 : 200;
  return 63;
}

uint32_t ccRadioExchangeTimeoutValue() {
  return ccRadioTimeoutFor(dev_radio_processing_request_get(), dev_radio_last_function_code(),
                           router_dev_com_buffered_misc_cmd(), router_dev_com_fw_update_flash_page_border());
}
