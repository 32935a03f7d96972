// The request tables of the host protocol: one row per request code (or family of
// codes under a mask) with its length rule and its two handlers.
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"

namespace {

constexpr uint16_t kFullCode = 0xFFFF;
constexpr uint16_t kHighByte = 0xFF00;

// Reads carry no data: their length rule is the fixed request layout. The families
// selected by the high byte alone come after the full codes.
const MbTableRow kReadRows[] = {
    {0x0001, kFullCode, 0, 0, mb_answer_read_device_state_params_modem, mb_answer_read_device_state_params_device},
    {0x0002, kFullCode, 0, 0, mb_answer_read_device_state_params_ext_modem,
     mb_answer_read_device_state_params_ext_device},
    {0x0003, kFullCode, 0, 0, mb_answer_refused, mb_answer_read_beacon_short_telemetry},
    {0x0004, kFullCode, 0, 0, mb_answer_read_user_payload_data, mb_answer_refused},
    {0x0102, kFullCode, 0, 0, mb_answer_read_cc1101_parameters_regs_modem, mb_answer_read_cc1101_parameters_regs_device},
    {0x0301, kFullCode, 0, 0, mb_answer_read_ultrasound_parameters_modem, mb_answer_read_ultrasound_parameters_device},
    {0x0806, kFullCode, 0, 0, mb_answer_read_zeros_gyro, mb_answer_read_zeros_gyro},
    {0x1000, kFullCode, 0, 0, mb_answer_read_robot_parameters_modem, mb_answer_read_robot_parameters_device},
    {0x1202, kFullCode, 0, 0, mb_answer_refused, mb_answer_read_selfcontrol_parameters_device},
    {0x1203, kFullCode, 0, 0, mb_answer_read_us_ampl_selfcal_state_modem, mb_answer_read_us_ampl_selfcal_state_device},
    {0x1210, kFullCode, 0, 0, mb_answer_read_zones, mb_answer_read_zones},
    {0x1212, kFullCode, 0, 0, mb_answer_read_zones, mb_answer_read_zones},
    {0x1320, kFullCode, 0, 0, mb_answer_read_imu_parameters_modem, mb_answer_read_imu_parameters_device},
    {0x1321, kFullCode, 0, 0, mb_answer_read_imu_via_modem, mb_answer_read_imu_via_modem},
    {0x4000, kFullCode, 0, 0, mb_answer_read_last_ultrasound_ranges, mb_answer_read_last_ultrasound_ranges},
    {0x4001, kFullCode, 0, 0, mb_answer_read_all_ultrasound_ranges, mb_answer_read_all_ultrasound_ranges},
    {0x4110, kFullCode, 0, 0, mb_answer_read_devices_coords_ext, mb_answer_read_devices_coords_ext},
    {0x4112, kFullCode, 0, 0, mb_answer_read_devices_coords_ext, mb_answer_read_devices_coords_ext},
    {0x4120, kFullCode, 0, 0, mb_answer_read_stream_log, mb_answer_read_stream_log},
    {0x4200, kFullCode, 0, 0, mb_answer_refused, mb_answer_read_ranges_adj},
    {0x5000, kFullCode, 0, 0, mb_answer_read_router_params, mb_answer_read_router_params},
    {0x5001, kFullCode, 0, 0, mb_answer_read_mask_devices_and_submaps, mb_answer_read_mask_devices_and_submaps},
    {0x5002, kFullCode, 0, 0, mb_answer_read_routed_device_params_modem, mb_answer_read_routed_device_params_device},
    {0x5003, kFullCode, 0, 0, mb_answer_read_routed_device_ext_params_modem,
     mb_answer_read_routed_device_ext_params_device},
    {0x5006, kFullCode, 0, 0, mb_answer_read_routed_device_ext2_params, mb_answer_read_routed_device_ext2_params},
    {0x5007, kFullCode, 0, 0, mb_answer_read_router_params2, mb_answer_read_router_params2},
    {0x5020, kFullCode, 0, 0, mb_answer_read_floors_params, mb_answer_read_floors_params},
    {0x5030, kFullCode, 0, 0, mb_answer_read_updates_mask, mb_answer_read_updates_mask},
    {0xFA08, kFullCode, 0, 0, mb_read_fw_update_multi_status, mb_read_fw_update_multi_status},
    {0xFA10, kFullCode, 0, 0, mb_readflashdump, mb_readflashdump},
    {0x1201, kFullCode, 0, 0, mb_answer_read_control_parameters_modem, mb_answer_read_control_parameters_device},
    {0xFE00, kFullCode, 0, 0, mb_answer_read_versions_modem, mb_answer_read_versions_device},
    {0xFE01, kFullCode, 0, 0, mb_answer_read_versions_and_id_modem, mb_answer_read_versions_and_id_device},
    {0x2300, kHighByte, 0, 0, mb_answer_no_answer, mb_answer_read_ultrasound_selfrcv_data_router},
    {0x3100, kHighByte, 0, 0, mb_answer_read_routed_devices2, mb_answer_read_routed_devices2},
    {0xF000, kHighByte, 0, 0, mb_answer_read_filet_modem, mb_answer_read_filet_device},
    {0x6000, kHighByte, 0, 0, mb_answer_read_submap_params, mb_answer_read_submap_params},
};

// The trace codes share their high byte with full codes (0x0301), so a predicate picks them.
const MbTableRow kTraceRow = {0x0300, kHighByte, 0, 0, mb_answer_no_answer, mb_answer_read_ultrasound_rcv_data_router};

const MbTableRow kWriteRows[] = {
    {0x1201, kFullCode, 8, 16, mb_write_control_parameters_modem, mb_write_control_parameters_device},
    {0x5000, kFullCode, 48, 48, mb_write_router_params, mb_write_router_params, MB_ROW_SYNC},
    {0x5001, kFullCode, 64, 255, mb_write_mask_devices_and_submaps, mb_write_mask_devices_and_submaps, MB_ROW_SYNC},
    {0x5007, kFullCode, 56, 56, mb_write_router_params2, mb_write_router_params2},
    {0x5020, kFullCode, 0, 255, mb_write_floors_params, mb_write_floors_params},
    {0x0004, kFullCode, 0, 255, mb_answer_no_answer, mb_write_user_payload_data_device},
    {0x0101, kFullCode, 0, 36, mb_write_cc1101_params_modem, mb_write_cc1101_params_device},
    {0x0301, kFullCode, 32, 46, mb_write_ultrasound_params_modem, mb_write_ultrasound_params_device},
    {0x0403, kFullCode, 4, 4, mb_answer_refused, mb_write_stop_movement_program_device},
    {0x1000, kFullCode, 0, 32, mb_write_move_ctrl_modem, mb_write_move_ctrl_device},
    {0x1202, kFullCode, 16, 16, mb_answer_refused, mb_write_selfcontrol_parameters_device},
    {0x1203, kFullCode, 10, 10, mb_write_us_ampl_selfcal_cmd, mb_write_us_ampl_selfcal_cmd},
    {0x1210, kFullCode, 37, 37, mb_write_zones_cmd_modem, mb_write_zones_cmd_device, MB_ROW_SYNC},
    {0x1320, kFullCode, 40, 40, mb_write_ack_only, mb_write_imu_parameters_device},
    {0x4200, kFullCode, 64, 64, mb_answer_refused, mb_write_ranges_adj_device, MB_ROW_SYNC},
    {0x5002, kFullCode, 28, 28, mb_write_routed_device_params_modem, mb_write_routed_device_params_device, MB_ROW_SYNC},
    {0x5006, kFullCode, 0, 128, mb_write_routed_device_ext2_params, mb_write_routed_device_ext2_params, MB_ROW_SYNC},
    {0x500A, kFullCode, 16, 16, mb_write_radio_scan_freq, mb_write_radio_scan_freq},
    {0xB000, kFullCode, 8, 8, mb_write_force_reset_modem, mb_write_force_reset_device},
    {0xB006, kFullCode, 8, 8, mb_write_force_sleep_modem, mb_write_force_sleep_device},
    {0x4003, kFullCode, 16, 16, mb_write_frozen_us_range, mb_write_frozen_us_range, MB_ROW_SYNC},
    {0x5003, kFullCode, 32, 32, mb_write_routed_device_ext_params, mb_write_routed_device_ext_params, MB_ROW_SYNC},
    {0x5004, kFullCode, 32, 32, mb_write_submaps_command, mb_write_submaps_command, MB_ROW_SYNC},
    {0xB007, kFullCode, 10, 255, mb_write_misc_commands_modem, mb_write_misc_commands_device},
    {0xFA00, kFullCode, 5, 36, mb_writeflashbuf32_modem, mb_writeflashbuf32_device},
    {0xFA01, kFullCode, 4, 4, mb_writeflashadr_modem, mb_writeflashadr_device},
    {0xFB00, kFullCode, 4, 4, mb_writeflash_start_modem, mb_writeflash_start_device},
    {0xFA10, kFullCode, 5, 255, mb_writeflashdump, mb_writeflashdump},
    {0xFA20, kFullCode, 128, 128, mb_write_multi_fw_update_cmd, mb_write_multi_fw_update_cmd},
    {0xF000, kHighByte, 0, 128, mb_write_filet_modem, mb_write_filet_device},
    {0x6000, kHighByte, 80, 100, mb_write_submap_params, mb_write_submap_params, MB_ROW_SYNC},
};

// Function 73: the user payload for a device, its size in request byte 4.
const MbTableRow kUserDeviceRow = {0x0200, kFullCode, 0, 255, mb_answer_no_answer, mb_write_user_payload_data_device};

template <size_t N>
const MbTableRow* findRow(const MbTableRow (&rows)[N], uint16_t code) {
  for (const MbTableRow& r : rows)
    if ((code & r.mask) == r.code) return &r;
  return nullptr;
}

bool run(const MbTableRow* row, const MbRequest& rq) {
  if (!row) return false;
  mb_slave_run_row(*row, rq);
  return true;
}

}  // namespace

bool mb_slave_dispatch_read(const MbRequest& rq) {
  if (mb_slave_is_oscill_trace_code(rq.code)) return run(&kTraceRow, rq);
  return run(findRow(kReadRows, rq.code), rq);
}

const MbTableRow* mb_slave_find_write_row(uint16_t code) { return findRow(kWriteRows, code); }

// Any other code of function 73 gets no answer.
bool mb_slave_dispatch_user_device(const MbRequest& rq) {
  return rq.code == kUserDeviceRow.code && run(&kUserDeviceRow, rq);
}
