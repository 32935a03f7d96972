// The robot's two remote files, read and written by the host line by line through a
// beacon: file 7, the lidar limits (in memory only), and file 8, the movement settings
// (stored in "./robot_movement_settings_v3" and sent to the motors board as pages 50
// and 51). Both records are guarded by the waypoint program lock (movement.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxrobot {

#pragma pack(push, 1)
struct LidarsFileLine1 {
  uint16_t lidars_limits[12];
  uint32_t reserved;
};
struct MovementSettingsFileLine1 {
  uint8_t max_power_per, target_distance_m, rotation_speed_dps, speed_ctrl_mode, start_power_per,
      power_time_quantum_x10ms;
  uint16_t power_up_coef_x100;
  uint8_t power_down_coef_x100, speed_hyst_coef_x10, rot_speed_ctrl_mode, rot_start_power_per,
      rot_power_time_quantum_x10ms, rot_n2_coef, rot_k2_coef_x100, rot_n1_coef, rot_p2_power_per, rot_n3_coef,
      rot_k3_coef_x100, rot_da3_deg, rot_da4_deg, motors_apply_rate, ange_ctrl_mode, angle_cor_time_x10ms,
      angle_cor_pwr, angle_cor_ang_err, angle_cor_road_width_cm, min_power_per, angle_ctrl_hi_angle_error,
      angle_ctrl_hi_angle_cor_time_x10ms, angle_ctrl_hi_angle_cor_pwr, moveFlags1;
};
#pragma pack(pop)
static_assert(sizeof(LidarsFileLine1) == 28, "file 7 line keeps 28 bytes");
static_assert(sizeof(MovementSettingsFileLine1) == 32, "file 8 line keeps 32 bytes");

constexpr size_t MOVEMENT_SETTINGS_SIZE = sizeof(MovementSettingsFileLine1);
constexpr size_t FILE_LINE_HEADER = 8;
// The largest line a read fills: header and the 32 bytes of file 8.
constexpr size_t FILE_ITEM_MAX = 48;

MovementSettingsFileLine1 movementSettingsDefaults();

// Start-up: zero lidar limits; loads the movement settings, or saves the defaults.
void robot_files_init();
bool loadMovementSettings();
bool saveMovementSettings();

// A written line: file index at 0, line index at 1 (16-bit), line header at 3, data
// from 11, size bytes in all. Stores line 0 of file 7 or 8 and returns the CRC-16 of the
// stored record; anything else (or a line cut short) stores nothing and gives 0.
uint16_t process_file_item(const uint8_t* item, size_t size);
// The 8-byte line header and the line's data into out (FILE_ITEM_MAX bytes at least);
// the bytes written. Files other than 7 and 8 give the empty header (count 0, size 0).
size_t fill_file_item(uint8_t file, uint16_t line, uint8_t* out);

// The movement settings record as the motors board takes it.
void movementSettingsCopy(uint8_t* out);
// The lidar limits record (file 7).
LidarsFileLine1 lidarsLimitsCopy();

}  // namespace qxrobot
