// Handlers of the host request tables, each in its modem and device form.
#pragma once

#include "protocols/mb_slave_internal.h"

// Reads.
void mb_answer_read_control_parameters_modem(const MbRequest& rq);
void mb_answer_read_control_parameters_device(const MbRequest& rq);
void mb_answer_read_versions_modem(const MbRequest& rq);
void mb_answer_read_versions_device(const MbRequest& rq);
void mb_answer_read_versions_and_id_modem(const MbRequest& rq);
void mb_answer_read_versions_and_id_device(const MbRequest& rq);
// Oscilloscope: trace parts of a device under the codes the predicate accepts, the
// self-oscillogram request; a request for the modem itself gets no answer.
bool mb_slave_is_oscill_trace_code(uint16_t code);
void mb_answer_no_answer(const MbRequest& rq);
void mb_answer_read_ultrasound_rcv_data_router(const MbRequest& rq);
void mb_answer_read_ultrasound_selfrcv_data_router(const MbRequest& rq);
void mb_answer_read_zeros_gyro(const MbRequest& rq);
void mb_answer_read_cc1101_parameters_regs_modem(const MbRequest& rq);
void mb_answer_read_cc1101_parameters_regs_device(const MbRequest& rq);
void mb_answer_read_ultrasound_parameters_modem(const MbRequest& rq);
void mb_answer_read_ultrasound_parameters_device(const MbRequest& rq);
void mb_answer_read_robot_parameters_modem(const MbRequest& rq);
void mb_answer_read_robot_parameters_device(const MbRequest& rq);
void mb_answer_read_selfcontrol_parameters_device(const MbRequest& rq);
void mb_answer_read_us_ampl_selfcal_state_modem(const MbRequest& rq);
void mb_answer_read_us_ampl_selfcal_state_device(const MbRequest& rq);
void mb_answer_read_imu_parameters_modem(const MbRequest& rq);
void mb_answer_read_imu_parameters_device(const MbRequest& rq);
void mb_answer_read_last_ultrasound_ranges(const MbRequest& rq);
void mb_answer_read_mask_devices_and_submaps(const MbRequest& rq);
void mb_answer_read_updates_mask(const MbRequest& rq);
void mb_answer_read_routed_devices2(const MbRequest& rq);
void mb_readflashdump(const MbRequest& rq);
void mb_answer_read_user_payload_data(const MbRequest& rq);
void mb_answer_read_stream_log(const MbRequest& rq);
void mb_answer_read_imu_via_modem(const MbRequest& rq);
void mb_answer_read_zones(const MbRequest& rq);
void mb_answer_read_devices_coords_ext(const MbRequest& rq);
void mb_answer_read_floors_params(const MbRequest& rq);
void mb_answer_read_router_params2(const MbRequest& rq);
void mb_answer_read_routed_device_params_modem(const MbRequest& rq);
void mb_answer_read_routed_device_params_device(const MbRequest& rq);
void mb_answer_read_submap_params(const MbRequest& rq);
void mb_answer_read_all_ultrasound_ranges(const MbRequest& rq);
void mb_answer_read_routed_device_ext_params_modem(const MbRequest& rq);
void mb_answer_read_routed_device_ext_params_device(const MbRequest& rq);
void mb_answer_read_device_state_params_modem(const MbRequest& rq);
void mb_answer_read_device_state_params_device(const MbRequest& rq);
void mb_answer_read_beacon_short_telemetry(const MbRequest& rq);
void mb_answer_read_device_state_params_ext_modem(const MbRequest& rq);
void mb_answer_read_device_state_params_ext_device(const MbRequest& rq);
void mb_answer_read_routed_device_ext2_params(const MbRequest& rq);
void mb_answer_read_ranges_adj(const MbRequest& rq);
void mb_answer_read_router_params(const MbRequest& rq);
void mb_answer_read_filet_modem(const MbRequest& rq);
void mb_answer_read_filet_device(const MbRequest& rq);
void mb_read_fw_update_multi_status(const MbRequest& rq);
// Error 3: a code the modem itself (or a device) does not serve.
void mb_answer_refused(const MbRequest& rq);

// Writes.
void mb_write_control_parameters_modem(const MbRequest& rq);
void mb_write_control_parameters_device(const MbRequest& rq);
void mb_write_router_params(const MbRequest& rq);
void mb_write_router_params2(const MbRequest& rq);
void mb_write_mask_devices_and_submaps(const MbRequest& rq);
void mb_write_floors_params(const MbRequest& rq);
// Acknowledged, nothing to change (a device write addressed to the modem itself).
void mb_write_ack_only(const MbRequest& rq);
void mb_write_user_payload_data_device(const MbRequest& rq);
void mb_write_cc1101_params_modem(const MbRequest& rq);
void mb_write_cc1101_params_device(const MbRequest& rq);
void mb_write_ultrasound_params_modem(const MbRequest& rq);
void mb_write_ultrasound_params_device(const MbRequest& rq);
void mb_write_stop_movement_program_device(const MbRequest& rq);
void mb_write_move_ctrl_modem(const MbRequest& rq);
void mb_write_move_ctrl_device(const MbRequest& rq);
void mb_write_selfcontrol_parameters_device(const MbRequest& rq);
void mb_write_us_ampl_selfcal_cmd(const MbRequest& rq);
void mb_write_zones_cmd_modem(const MbRequest& rq);
void mb_write_zones_cmd_device(const MbRequest& rq);
void mb_write_imu_parameters_device(const MbRequest& rq);
void mb_write_radio_scan_freq(const MbRequest& rq);
void mb_write_routed_device_params_modem(const MbRequest& rq);
void mb_write_routed_device_params_device(const MbRequest& rq);
void mb_write_ranges_adj_device(const MbRequest& rq);
void mb_write_routed_device_ext2_params(const MbRequest& rq);
void mb_write_force_reset_modem(const MbRequest& rq);
void mb_write_force_reset_device(const MbRequest& rq);
void mb_write_force_sleep_modem(const MbRequest& rq);
void mb_write_force_sleep_device(const MbRequest& rq);
void mb_write_frozen_us_range(const MbRequest& rq);
void mb_write_routed_device_ext_params(const MbRequest& rq);
void mb_write_submaps_command(const MbRequest& rq);
void mb_write_submap_params(const MbRequest& rq);
void mb_write_misc_commands_modem(const MbRequest& rq);
void mb_write_misc_commands_device(const MbRequest& rq);
void mb_writeflashdump(const MbRequest& rq);
void mb_write_multi_fw_update_cmd(const MbRequest& rq);
void mb_write_filet_modem(const MbRequest& rq);
void mb_write_filet_device(const MbRequest& rq);
void mb_writeflashbuf32_modem(const MbRequest& rq);
void mb_writeflashbuf32_device(const MbRequest& rq);
void mb_writeflashadr_modem(const MbRequest& rq);
void mb_writeflashadr_device(const MbRequest& rq);
void mb_writeflash_start_modem(const MbRequest& rq);
void mb_writeflash_start_device(const MbRequest& rq);
