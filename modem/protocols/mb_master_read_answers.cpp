// Register read answers (function 3): each register has its exact answer size, and its
// bytes go to the device record or the buffered pages the host reads.
#include <cstdio>
#include <cstring>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "protocols/mb_master_answers.h"
#include "protocols/mb_master_answers_internal.h"
#include "router/beacon_pairs.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t DATA = 3;  // first data byte of a read answer
constexpr uint8_t SELF_OSCILL_HIGH = 0x23;
constexpr uint8_t DEV_RQ_WRITE_ROUTED_PARAMS = 23;
constexpr uint8_t ROUTED_PARAMS_MODE = 3;

int16_t i16At(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
tgeneral_devices_buffered_rw_data& buffered() { return general_devices_buffered_rw_data; }

void applyState(Device* dev, const uint8_t* f) {
  buffered().rw_us_rx_shift = i16At(f + 30);
  dev->beaconShortTelemetry.working_time_s = mb_u32(f + 33);
  dev->beaconShortTelemetry.working_time_low = 0;
}

bool applyExtState(Device* dev, const uint8_t* f) {
  if (!dev->isRobot() && !dev->isNimbet()) return false;
  // Only a mobile record holds the routed-data block; a plain record is refused.
  auto* mobile = dynamic_cast<MobileDevice*>(dev);
  if (!mobile) return false;
  std::memcpy(mobile->getMobileDataBuf()->r_telemetry2_arr, f + DATA, 32);
  set_ultrasound_delay_sec(0);
  dev->confirmAlive();
  return true;
}

void applyRadioRegs(Device* dev, const uint8_t* f) {
  std::memcpy(buffered().r_cc1101_regs, f + DATA, BUF_CC1101_READ_REGS);
  const bool id49 = f[DATA] == 0x49;
  dev->radioChipType = id49 && f[DATA + 1] == 0xA6 ? 2 : (id49 && f[DATA + 1] == 0xA7 ? 1 : 0);
  dev->radioChipTypeKnown = true;
}

void setUltrasoundSpeedSettings(Device* dev, const uint8_t* p) {
  auto* mobile = dynamic_cast<MobileDevice*>(dev);
  if (mobile && dev->isNimbet() && dev->isDSP()) mobile->setMaximumSpeed(static_cast<uint16_t>(p[22] * 125));
}

}  // namespace

void mb_master_take_ultrasound_settings(Device* dev, const uint8_t* p) {
  if (isInverseSystem()) {
    dev->ultrasoundTxFreq = static_cast<uint16_t>(p[0] | (p[1] << 8));
    uint8_t jp = p[27];
    if (getJitterMode() != 0) jp |= 0x03;
    else jp = (p[5] & 0x01) ? static_cast<uint8_t>((jp & 0xFC) | (((jp & 0x03) + 1) & 0x03)) : (jp & 0xFC);
    dev->ultrasoundTxJitterAndPattern = jp;
    dev->ultrasoundTxPeriods = p[3];
    dev->ultrasoundSensorMode = p[30];
    dev->ultrasoundTDMAMode = dev->version.device_type == 30 ? p[16] : p[15];
  } else {
    dev->ultrasoundTxFreqId = getUltrasoundFilterId(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    if (dev->isNimbet() && router.is_MFNIA_EnabledFunc()) router.reassignMultiFreqNIAPlanning();
  }
  setUltrasoundSpeedSettings(dev, p);
}

namespace {

void applyDebug(const uint8_t* f) {
  for (uint8_t i = 0; i < BUF_DEBUG_REGS; ++i) {
    std::memcpy(&buffered().float_read_debug_regs[i], f + DATA + 4 * i, 4);
    buffered().int16_read_debug_regs[i] = i16At(f + 35 + 2 * i);
  }
}

void applyRoutedParams(Device* dev, const uint8_t* f) {
  const uint8_t* d = f + DATA;
  dev->defaultHeightMm = i16At(d);
  // The pair fields keep their places in the block (10-12 and 15), where the registry
  // reads them; handed from byte 10 on they would be read past their end and never match.
  beaconsCombinations.processReadRoutedDeviceParams(dev->address, d, ROUTED_PARAMS_BLOCK_SIZE);
  dev->setDeviceFlag(DEV_FLAG_RTP_PARAMS_READ, true);
  dev->rtp_params[0] = d[13];
  dev->rtp_params[1] = d[14];
  const auto& rs = saveable_data_cflash.router_saveable;
  if (static_cast<int32_t>(mb_u32(d + 16)) != rs.latitude_x100ndeg ||
      static_cast<int32_t>(mb_u32(d + 20)) != rs.longitude_x100ndeg)
    router_dev_com_set_access_needed(dev, DEV_RQ_WRITE_ROUTED_PARAMS, ROUTED_PARAMS_MODE, drsInternal, 0);
}

// A device that joined by its announcement (or came from "map.bin") is read only for
// its versions and CPU id; its settings pages are read where the cycle needs them: a
// mobile in multi-frequency mode (only the 0x0301 page gives it a filter id, without
// which it never emits) and, in the inverse system, every owl and mobile (an owl's page
// gives its frequency, without which every owl keeps the default and one filter id and
// a listening owl's ranges cannot tell them apart; and only the end of these reads
// plans the reply schedule of a device that joined so, without which it never answers
// a time reset). Pages being read already are not asked again. Other devices are left
// alone: their frequency decides nothing in their cycle, and the reads would only hold
// back the other requests (the wake of the sleeping devices after a map load comes
// about two seconds later with every device's pages read).
bool needsItsSettingsPages(const Device* dev) {
  if (dev->settingsReading()) return false;
  if (isInverseSystem()) return dev->isBeacon() || dev->isNimbet();
  return dev->isMobile() && router.is_MFNIA_EnabledFunc();
}

// 0xFE01: a CPU id that contradicts the one known marks a duplicated address; the
// first answer of a joining mobile raises the reads of its settings pages.
void applyVersionsCpuId(Device* dev, const uint8_t* f) {
  const uint8_t* id = f + DATA + 8;
  if (!dev->devIdZero() && std::memcmp(dev->dev_id_arr, id, DEVICE_ID_SIZE) != 0) {
    dev->duplicatedAddressTimeout = 60;
    return;
  }
  const bool joining = !dev->getDeviceFlag(DEV_FLAG_VERSIONS_READ);
  std::memcpy(dev->dev_id_arr, id, DEVICE_ID_SIZE);
  dev = mb_master_process_read_versions(dev, f + DATA);
  if (!dev) return;
  dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
  if (joining && needsItsSettingsPages(dev)) router_mb_read_device_settings_pages(dev);
}

bool sizeIs(const MbAnswer& a, uint16_t n) { return a.size == n; }

uint8_t byRegister(const MbAnswer& a, Device* dev, uint16_t code) {
  const uint8_t* f = a.frame;
  auto ok = [](bool taken) { return taken ? MBA_PROCESSED : MBA_REFUSED; };
  if ((code & 0xFF00) == 0xF000) return MBA_PROCESSED;  // file lines: nothing to apply
  switch (code) {
    case 0x0001: return sizeIs(a, 41) ? (applyState(dev, f), MBA_PROCESSED) : MBA_REFUSED;
    case 0x0002: return ok(sizeIs(a, 37) && applyExtState(dev, f));
    case 0x0102: return sizeIs(a, 53) ? (applyRadioRegs(dev, f), MBA_PROCESSED) : MBA_REFUSED;
    case 0x0301:
      if (!sizeIs(a, 37) && !sizeIs(a, 51)) return MBA_REFUSED;
      mb_master_take_ultrasound_settings(dev, f + DATA);
      return MBA_PROCESSED;
    case 0x0801: return sizeIs(a, 53) ? (applyDebug(f), MBA_PROCESSED) : MBA_REFUSED;
    case 0x0806:
      if (!sizeIs(a, 13)) return MBA_REFUSED;
      buffered().gyro_axis_x = i16At(f + 3);
      buffered().gyro_axis_y = i16At(f + 5);
      buffered().gyro_axis_z = i16At(f + 7);
      return MBA_PROCESSED;
    case 0x1000: return MBA_PROCESSED;
    case 0x1201:
      if (!sizeIs(a, 13) && !sizeIs(a, 21)) return MBA_REFUSED;
      std::memcpy(dev->controlSettings, f + DATA, 8);
      if (sizeIs(a, 21)) dev->controlSettings12 = f[15];
      return MBA_PROCESSED;
    case 0x1202: return ok(sizeIs(a, 21));
    case 0x1203:
      if (!sizeIs(a, 39)) return MBA_REFUSED;
      std::memcpy(buffered().r_us_ampl_selfcal_state, f + DATA, BUF_US_AMPL_SELFCAL_STATE);
      return MBA_PROCESSED;
    case 0x1320:
      if (!sizeIs(a, 45)) return MBA_REFUSED;
      std::memcpy(buffered().rw_imu_params26, f + DATA, BUF_IMU_PARAMS);
      return MBA_PROCESSED;
    case 0x5002: return sizeIs(a, 33) ? (applyRoutedParams(dev, f), MBA_PROCESSED) : MBA_REFUSED;
    case 0xFE00: return sizeIs(a, 13) ? (mb_master_process_read_versions(dev, f + DATA), MBA_PROCESSED) : MBA_REFUSED;
    case 0xFE01:
      // The CPU id runs to data byte 19; a shorter answer cannot be taken.
      return a.holds(DATA, 20) ? (applyVersionsCpuId(dev, f), MBA_PROCESSED) : MBA_REFUSED;
    default: return MBA_NOT_LISTED;
  }
}

}  // namespace

uint8_t mb_master_process_read_answer(const MbAnswer& a, uint16_t awaited) {
  Device* dev = router.findDevice(a.sender);
  if (!dev) return MBA_NOT_LISTED;
  if ((awaited >> 8) == SELF_OSCILL_HIGH) {
    dev->confirmAlive();
    return MBA_PROCESSED;
  }
  if (a.sender != readRequestAddress) {
    std::printf("------------------------------------------ Wrong address replied !\r");
    return MBA_NOT_LISTED;
  }
  return byRegister(a, dev, awaited);
}
