// Host writes of the router's settings: the router record (0x5000), the masks (0x5001),
// the second router record (0x5007) and the floors (0x5020). Each acts on the modem
// whatever the address and saves the settings store only when a stored field changed.
#include <cstring>

#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "map/map_queries.h"
#include "map/submap.h"
#include "protocols/mb_read_records.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint8_t POS_WINDOW_MAX = 16;
constexpr uint8_t ANSWERS_PER_CYCLE_DEFAULT = 10;
constexpr uint8_t FILTER_SIZE_MASK = 0x1F;
constexpr uint8_t UPDATE_RATE_MASK = 0x0F;
constexpr uint8_t KEEP_STORED = 255;
constexpr uint32_t CONTROL_WORD_HOST_BITS = 0x00FFFFFF;
constexpr uint32_t MIRROR_SAVE_DELAY_MS = 1000;
constexpr uint32_t EXIT_MULTI_FREQUENCY_STATUS = 4;
constexpr uint8_t OFS_SELECTED_SUBMAP = 47;
constexpr uint8_t FLOOR_ITEM = 10;
constexpr uint8_t FLOORS_OFS = 8;

// A battery test leaves only the devices inside its address window.
void applyTestModes(uint8_t modes) {
  router.setTestMode(modes);
  if (router.getBatteryTestMode() != 255) router.removeNotAcceptableDevices();
}

void applyTrilaterationLimits(const uint8_t* d) {
  router.map.setTrilaterationCaseMaxDelta(le_get16(d + 1));
  router.map.setTrilaterationCaseCondMaxDelta(le_get16(d + 3));
  router.map.setTrilaterationTriangleMaxDiff(le_get16(d + 7));
}

// A lone submap is put on the origin before the map is turned onto the axis beacons.
void applyAxisCommand(const uint8_t* d) {
  if (d[21] == 0) return;
  if (router.map.getSubmapCount() == 1) {
    Submap* sm = router.map.getSubmap(0);
    sm->basePoint_write(0, 0, sm->getBasePoint()->z);
    sm->setAngleXYWithoutMove(0.0f);
  }
  AxisConnection axes;
  axes.axis_zero_adr = d[21];
  axes.axis_x_adr = d[26];
  axes.axis_y_positive_adr = d[27];
  router.shiftToAxis(axes);
}

// The host owns the low 24 bits of the control word; the high byte is the router's own.
void applyControlWord(const uint8_t* d, trouter_saveable& r) {
  const uint32_t host = static_cast<uint32_t>(d[28]) | static_cast<uint32_t>(d[19]) << 8 |
                        static_cast<uint32_t>(d[5]) << 16;
  const uint32_t current = router.getControlWord();
  if ((current & CONTROL_WORD_HOST_BITS) == host) return;
  const uint32_t word = (current & ~CONTROL_WORD_HOST_BITS) | host;
  const bool mirrorBefore = router.isMirrorMode();
  r.controlWord = word;
  router.setControlWordWithActions(word);
  if (router.isMirrorMode() == mirrorBefore) return;
  if (mapAllSubmapsFrozen()) {
    router.clearMobileFiltersAll();
    router.mapSaveDelayMs(MIRROR_SAVE_DELAY_MS);
  }
  router.mirrorAll();
}

void applyInverseFields(const uint8_t* d, trouter_saveable& r) {
  r.rssi_trust = d[9];
  r.jitterAndTdmaMode = d[32];
  r.jitterArea = d[33];
  r.numNimbetsAnswersPerCycle = d[34] == 0 ? ANSWERS_PER_CYCLE_DEFAULT : d[34];
}

void applyPlainFields(const uint8_t* d, trouter_saveable& r) {
  r.minUsSignalQuality = d[0];
  r.m1m2_submap1_id = d[10];
  r.m1m2_submap2_id = d[11];
  r.measurement_mode = d[12];
  r.distance_param_a = le_get16s(d + 13);
  r.nimbetsPosWindowSize = d[18] > POS_WINDOW_MAX ? POS_WINDOW_MAX : d[18];
  r.updateRateIndex = d[31] & UPDATE_RATE_MASK;
  r.controlWord2 = (r.controlWord2 & ~0xFFu) | d[35];
  r.spot_filtering_samples_and_flags = d[39];
  r.spot_filtering_max_jump_x10cm = d[40];
  r.trackQualityRadiusMax = d[43];
  r.trackQualityRadiusCoef = d[44];
  r.trackQualityColorCoef = d[45];
}

void applyFieldsWithActions(const uint8_t* d, trouter_saveable& r) {
  if (d[17] != 0 && d[17] != 255) router.setConsolixSelectedAddress(d[17]);
  const int8_t temperature = static_cast<int8_t>(d[20]);
  if (temperature != r.temperature_air_minus23) {
    r.temperature_air_minus23 = temperature;
    router.recalcMapChecksum();
  }
  applyAxisCommand(d);
  oscill_set_shift_and_scale(d + 22);
  r.nimbetsDistanceFilterSize = d[25] & FILTER_SIZE_MASK;
  router.setDistanceFilterSize(r.nimbetsDistanceFilterSize);
  const int8_t timing = static_cast<int8_t>(d[42]);
  if (timing != r.timingCorrection_ms) {
    r.timingCorrection_ms = timing;
    calcTimeResetTimingNeeded();
  }
}

}  // namespace

void mb_write_router_params(const MbRequest& rq) {
  const uint8_t* d = rq.data;
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  const trouter_saveable before = r;
  const bool multiFrequencyBefore = router.is_MFNIA_EnabledFunc();
  applyPlainFields(d, r);
  if (isInverseSystem()) applyInverseFields(d, r);
  applyTrilaterationLimits(d);
  applyTestModes(d[6]);
  applyFieldsWithActions(d, r);
  applyControlWord(d, r);
  router.map.selectedSubmap_id = d[OFS_SELECTED_SUBMAP];
  mb_write_answer_modem(mb_write_save_if_changed(r, before));
  if (!multiFrequencyBefore && router.is_MFNIA_EnabledFunc()) mb_slave_exit_after_answer(EXIT_MULTI_FREQUENCY_STATUS);
}

void mb_write_router_params2(const MbRequest& rq) {
  const uint8_t* d = rq.data;
  trouter_saveable2& r = saveable_data_cflash.router_saveable2;
  const trouter_saveable2 before = r;
  r.host_map_shift_x = le_get16s(d);
  r.host_map_shift_y = le_get16s(d + 2);
  std::memcpy(&r.host_map_scale, d + 4, sizeof r.host_map_scale);
  r.oscill_skip_count = d[8];
  if (d[9] != KEEP_STORED && d[9] != r.freq_group_measure_mode) {
    r.freq_group_measure_mode = d[9];
    calcTimeResetTimingNeeded();
  }
  router.map.selectedSubmap_id = d[OFS_SELECTED_SUBMAP];
  mb_write_answer_modem(mb_write_save_if_changed(r, before));
}

// Bytes 32-127 carry the submaps mask only in the long form; a length between the two
// forms would take stale buffer bytes for the mask, so it is refused.
void mb_write_mask_devices_and_submaps(const MbRequest& rq) {
  const bool withSubmaps = rq.n >= MB_MASKS_LONG;
  if (rq.n != MB_MASKS_SHORT && !withSubmaps) return mb_write_answer_modem(MBE_REFUSED);
  for (uint8_t w = 0; w < ADDRESS_MASK_WORDS; ++w)
    set_device_enabled_mask(w, rq.data + 4 * w);
  if (withSubmaps) router.map.setSubmapsMask(rq.data + 4 * ADDRESS_MASK_WORDS);
  mb_write_answer_modem(0);
}

// All sixteen floors come from the request, so a shorter record is refused rather than
// completed from stale buffer bytes.
void mb_write_floors_params(const MbRequest& rq) {
  if (rq.n < MB_FLOORS_SIZE) return mb_write_answer_modem(MBE_REFUSED);
  tfloors_saveable& f = saveable_data_cflash.floors_saveable;
  const tfloors_saveable before = f;
  f.flags = rq.data[1];
  for (uint8_t i = 0; i < CFLASH_FLOORS_NUM; ++i) {
    const uint8_t* item = rq.data + FLOORS_OFS + FLOOR_ITEM * i;
    f.floors[i].baseLevel_mm = le_get32s(item);
    f.floors[i].height_mm = le_get32s(item + 4);
    f.floors[i].flags = item[8];
  }
  mb_write_answer_modem(mb_write_save_if_changed(f, before));
}
