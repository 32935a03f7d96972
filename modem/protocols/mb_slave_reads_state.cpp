// Host reads of what the modem gathers for the host: user payload and stream log
// records, the IMU cache, zone download packets, device coordinates and the settings
// records, the same for any address; and the routed-device record.
#include <cstdio>
#include <cstring>

#include "Device/device.h"
#include "fw_update/fw_update_multi.h"
#include "main/adjust_sys.h"
#include "map/limiting_zones.h"
#include "map/submap.h"
#include "map/map_host_coord.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_read_records.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/stream_imu_record.h"
#include "protocols/stream_log.h"
#include "protocols/user_payload.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t USER_PAYLOAD_SIZE = 132;
constexpr uint8_t USER_PAYLOAD_OFS_ITEM = 4;
constexpr uint8_t IMU_VIA_MODEM_SIZE = 40;
constexpr uint8_t ZONES_SIZE = 42;
constexpr uint16_t CODE_ZONES_FIRST = 0x1210;
constexpr uint16_t CODE_COORDS_SHORT = 0x4110;
constexpr uint8_t COORDS_SHORT_STRIDE = 16;
constexpr uint8_t COORDS_SHORT_OFS_FLAGS = 96;
constexpr uint8_t COORDS_EXT_OFS_FLAGS = 132;
constexpr uint8_t DEV_RQ_ROUTED_WRITE = 21;

uint8_t* data() { return mb_slave_buffer() + MB_OFS_READ_DATA; }

void answer(uint8_t n) { mb_slave_answer_read_generic(n, MB_MODE_BUFFERED); }

}  // namespace

void mb_answer_read_user_payload_data(const MbRequest&) {
  mb_slave_zero_out_data(USER_PAYLOAD_SIZE);
  uint8_t* d = data();
  d[0] = userPayloadReadBuffer(d + USER_PAYLOAD_OFS_ITEM);
  d[3] = 1;  // the host tells this layout by it, also with nothing received
  answer(USER_PAYLOAD_SIZE);
}

void mb_answer_read_stream_log(const MbRequest&) {
  mb_slave_zero_out_data(STREAM_LOG_ANSWER_SIZE);
  streamLogPlaceToBuffer(data());
  answer(STREAM_LOG_ANSWER_SIZE);
}

void mb_answer_read_imu_via_modem(const MbRequest&) {
  mb_slave_zero_out_data(IMU_VIA_MODEM_SIZE);
  const StreamIMUData record = router.getImuDataCache();
  std::memcpy(data(), &record, sizeof record);
  answer(IMU_VIA_MODEM_SIZE);
}

void mb_answer_read_zones(const MbRequest& rq) {
  mb_slave_zero_out_data(ZONES_SIZE);
  limitingZones.fillDownloadingPacket(data(), rq.code == CODE_ZONES_FIRST);
  answer(ZONES_SIZE);
}

// The records come first and the flags byte last: in the short form it overlaps the
// last record, and the host reads the flags there.
void mb_answer_read_devices_coords_ext(const MbRequest& rq) {
  const bool shortForm = rq.code == CODE_COORDS_SHORT;
  const uint8_t n = shortForm ? MB_COORDS_SHORT_SIZE : MB_COORDS_EXT_SIZE;
  const uint8_t stride = shortForm ? COORDS_SHORT_STRIDE : MAP_HOST_COORD_RECORD_SIZE;
  mb_slave_zero_out_data(n);
  uint8_t* d = data();
  const uint8_t nimbets = router.getNimbetsCount();
  for (uint8_t i = 0; i < MB_COORDS_RECORDS; ++i) {
    uint8_t record[MAP_HOST_COORD_RECORD_SIZE] = {};
    CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(record, i, nimbets);
    const uint8_t at = static_cast<uint8_t>(i * stride);
    const uint8_t room = static_cast<uint8_t>(n - at);
    std::memcpy(d + at, record, room < sizeof record ? room : sizeof record);
  }
  d[shortForm ? COORDS_SHORT_OFS_FLAGS : COORDS_EXT_OFS_FLAGS] = mbCoordsFlagsByte({userPayloadDataReady(), router.lastUsRangesUpdated, router.notEmptyImuDataCache(),
                                router.submapWasUpdated, streamLogDataReady()});
  answer(n);
}

void mb_answer_read_floors_params(const MbRequest&) {
  mbBuildFloors(saveable_data_cflash.floors_saveable, data());
  answer(MB_FLOORS_SIZE);
}

void mb_answer_read_router_params2(const MbRequest&) {
  mbBuildRouterParams2(saveable_data_cflash.router_saveable2, data());
  answer(MB_ROUTER2_SIZE);
}

void mb_answer_read_routed_device_params_modem(const MbRequest&) {
  mbBuildModemRoutedParams(saveable_data_cflash.router_saveable, data());
  answer(MB_ROUTED_SIZE);
}

void mb_answer_read_routed_device_params_device(const MbRequest& rq) {
  // A routed-parameters exchange still under way would be answered with stale bytes.
  const bool pending = router_dev_com_get_access_needed(rq.device, DEV_RQ_ROUTED_PARAMS) ||
                       router_dev_com_get_access_needed(rq.device, DEV_RQ_ROUTED_WRITE);
  if (pending && rq.mode != MB_MODE_PRELIMINARY) return mb_slave_answer_err(MBE_BUSY);
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_ROUTED_PARAMS, MB_MODE_FROM_REQUEST);
  if (mode == MB_MODE_PRELIMINARY) unfreezeIfNeeded(mode);
  mbBuildRoutedDeviceRecord(*rq.device, beaconsCombinations, data());
  mb_slave_answer_read_generic(MB_ROUTED_SIZE, mode);
}

void mb_answer_read_routed_device_ext_params_modem(const MbRequest&) {
  mb_slave_zero_out_data(MB_POSITIONS_SIZE);
  answer(MB_POSITIONS_SIZE);
}

void mb_answer_read_routed_device_ext_params_device(const MbRequest& rq) {
  mbBuildPositions(*rq.device, rq.option, router.map.findSubmapByID(rq.option), data());
  answer(MB_POSITIONS_SIZE);
}

// A battery test keeps only the devices of its window; the host sees the list it leaves.
void mb_answer_read_router_params(const MbRequest&) {
  if (router.anyBatteryTestMode()) router.removeNotAcceptableDevices();
  const trouter_saveable& r = saveable_data_cflash.router_saveable;
  mbBuildRouterParams(r, router.map, isInverseSystem(), data());
  std::printf("      Return update rate: %d \r\n", r.updateRateIndex);
  answer(MB_ROUTER_PARAMS_SIZE);
}

void mb_read_fw_update_multi_status(const MbRequest&) {
  mb_slave_zero_out_data(FW_UPDATE_MULTI_STATUS_SIZE);
  fw_update_multi_get_status(data());
  answer(FW_UPDATE_MULTI_STATUS_SIZE);
}
