// The modem's radio settings as the motherboard reports them, the air time of a
// radio packet and the answer time-out handed over with each radio request.
#pragma once

#include <cstdint>

struct CcRadioSettings {
  uint8_t radioAddress;
  uint8_t radioBandId;
  uint8_t radioProfile;
  uint8_t channr;
  bool FEC_Enable;
  uint8_t radioChipType;
  uint32_t radioBitRate;
};

extern CcRadioSettings ccRadioSettings;

constexpr uint8_t CC_RADIO_SETTINGS_KEPT = 12;  // answer bytes of the settings read kept

// Fills the record from the first CC_RADIO_SETTINGS_KEPT answer bytes.
void ccRadioSettingsFromAnswer(const uint8_t* answer);
void ccRadioSettingsClear();

// Air time in microseconds of a packet: pure form with every input given.
uint32_t ccRadioAirTimeUs(uint8_t packLength, uint32_t radioBitRate, uint32_t rs485Speed, uint32_t speedManual,
                          bool fecActive);
uint32_t ccRadioEvaluateTimeForPackage(uint8_t packLength);
uint32_t ccRadioEvaluateTimeForPackageE(uint8_t packLength, uint32_t speed_manual);

// Answer time-out for a radio request: pure form with every input given.
uint32_t ccRadioTimeoutFor(uint16_t registerCode, uint8_t functionCode, uint8_t miscCmd, bool flashPageBorder);
uint32_t ccRadioExchangeTimeoutValue();
