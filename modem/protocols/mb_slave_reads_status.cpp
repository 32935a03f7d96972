// Host reads of the modem's state record and of a device's short telemetry. Both tell
// the host it has seen what they report, so the marks they show are cleared here.
#include <cstring>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "map/submap.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_state_records.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t DEV_RQ_STATE = 1;
constexpr uint32_t WORK_FLAG_RSSI_UNCHECKED = 0x1;
constexpr double MAP_UPLOAD_START_SEC = 2.0;

uint8_t* data() { return mb_slave_buffer() + MB_OFS_READ_DATA; }

// The first submap whose temperature scale changed; its mark is taken.
void takeScaleChange(MbStateInputs& s) {
  Map& map = router.map;
  for (uint8_t i = 0; i < map.getSubmapCount(); ++i) {
    Submap* sm = map.getSubmap(i);
    if (!sm || !sm->temperDistanceScaleCoefUpdated) continue;
    sm->temperDistanceScaleCoefUpdated = false;
    s.scaleSubmapId = sm->id;
    s.scaleCoef = sm->temperDistanceScaleCoef;
    return;
  }
}

// The map upload marks are reported once: the several-devices mark and a failed
// rebuild are forgotten, and the upload start time once its 2 s are over.
void takeMapMarks(MbStateInputs& s) {
  s.cantRebuildSubmapId = router.map.submapIdCantRebuildFixed;
  router.map.submapIdCantRebuildFixed = MB_STATE_NO_SUBMAP;
  s.singleMapUploadAddress = router.multiDevMapUpload ? 0 : router.prevMapUploadAddress;
  router.multiDevMapUpload = false;
  if (!s.inverse || router.mapUploadLastTimeSec == 0.0) return;
  s.mapUploadStarting = getCurrentTimeSec() - router.mapUploadLastTimeSec < MAP_UPLOAD_START_SEC;
  if (!s.mapUploadStarting) router.mapUploadLastTimeSec = 0.0;
}

MbStateInputs gatherState() {
  MbStateInputs s;
  s.inverse = isInverseSystem();
  s.rssiCheckAddress = router.rssiCheckAddress;
  if (s.inverse) s.answerTimeMismatchUs = answerTimeMismatch_us_ia();
  takeScaleChange(s);
  s.lastDuplicatedAddress = router.lastDuplicatedAddress;
  std::memcpy(s.duplicatedCpuId, router.listDuplicatedCPUID, sizeof s.duplicatedCpuId);
  s.updateRateDeciHz = router.DEPRECATED_getUpdateRate_deciHz();
  takeMapMarks(s);
  s.rssiUnchecked = router.getWorkFlag(WORK_FLAG_RSSI_UNCHECKED);
  s.settingsDefault = cflash_checksums_default();
  return s;
}

}  // namespace

void mb_answer_read_device_state_params_modem(const MbRequest&) {
  mbBuildStateRecord(gatherState(), data());
  mb_slave_answer_read_generic(MB_STATE_SIZE, MB_MODE_BUFFERED);
}

// The host relies on zeros here: the device's own state record follows as its answer.
void mb_answer_read_device_state_params_device(const MbRequest&) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_STATE, MB_MODE_FROM_REQUEST);
  mb_slave_zero_out_data(MB_STATE_SIZE);
  mb_slave_answer_read_generic(MB_STATE_SIZE, mode);
}

void mb_answer_read_beacon_short_telemetry(const MbRequest& rq) {
  mbBuildShortTelemetry(*rq.device, router.requestMonitor, isInverseSystem(), data());
  router.setTelemetryUpdated(rq.device->address, false);
  mb_slave_answer_read_generic(MB_SHORT_TELEMETRY_SIZE, MB_MODE_BUFFERED);
}
