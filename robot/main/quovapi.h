// The positioning API library's C interface, as the robot program binds it by name and
// as our stand-in library defines it. Every function returns true on success. Buffers
// are packed little-endian; an out-buffer handed over holds QUOVAPI_BUFFER_SIZE bytes.
//
// QUOVAPI_FUNCTIONS lists the names in the order in which the program binds them, each
// with its calling form:
//   ADDR  bool f(uint8_t address, uint8_t* buf)
//   BUF   bool f(uint8_t* buf)
//   NAME  bool f(const char* name)
//   VOID  bool f(void)
#pragma once

#include <stdint.h>

#define QUOVAPI_FUNCTIONS(X)                                                                         \
  X(qx_api_version, BUF) X(qx_open_port, VOID) X(qx_open_port_by_name, NAME) X(qx_close_port, VOID)   \
  X(qx_get_device_version_and_id, ADDR) X(qx_get_devices_list, BUF) X(qx_wake_device, ADDR)          \
  X(qx_send_to_sleep_device, ADDR) X(qx_get_beacon_telemetry, ADDR) X(qx_get_last_locations, BUF)    \
  X(qx_get_last_locations2, BUF) X(qx_get_last_distances, BUF) X(qx_get_update_rate_setting, BUF)    \
  X(qx_set_update_rate_setting, BUF) X(qx_add_submap, BUF) X(qx_delete_submap, BUF)                  \
  X(qx_freeze_submap, BUF) X(qx_unfreeze_submap, BUF) X(qx_get_submap_settings, BUF)                 \
  X(qx_set_submap_settings, BUF) X(qx_get_ultrasound_settings, ADDR)                                 \
  X(qx_set_ultrasound_settings, ADDR) X(qx_erase_map, VOID) X(qx_set_default_settings, ADDR)         \
  X(qx_freeze_map, VOID) X(qx_unfreeze_map, VOID) X(qx_beacons_to_axes, BUF)                         \
  X(qx_read_flash_dump, BUF) X(qx_write_flash_dump, BUF) X(qx_reset_device, ADDR)                    \
  X(qx_get_air_temperature, BUF) X(qx_set_air_temperature, BUF) X(qx_set_beacon_location, ADDR)      \
  X(qx_set_beacons_distance, BUF) X(qx_set_robot_motors_control, ADDR)                               \
  X(qx_set_robot_motors_control2, ADDR) X(qx_set_robot_program_item, ADDR)                           \
  X(qx_set_robot_program_item2, ADDR) X(qx_set_robot_command, ADDR) X(qx_set_robot_position, ADDR)   \
  X(qx_get_robot_telemetry, ADDR) X(qx_get_robot_settings, ADDR) X(qx_set_robot_settings, ADDR)      \
  X(qx_write_fw_address, BUF) X(qx_write_fw_buffer, BUF) X(qx_write_fw_start_update, VOID)           \
  X(qx_robotq7_get_power, BUF) X(qx_robotq7_get_encoders, BUF) X(qx_robotq7_get_lidars, BUF)         \
  X(qx_robotq7_get_location, BUF) X(qx_robotq7_get_raw_imu, BUF) X(qx_robotq7_set_motors, BUF)       \
  X(qx_device_is_modem, BUF) X(qx_device_is_beacon, BUF) X(qx_device_is_nimbet, BUF)                 \
  X(qx_device_is_robot, BUF)

#define QUOVAPI_BUFFER_SIZE 64
#define QUOVAPI_PORT_NAME_MAX 254

#define QUOVAPI_PARAMS_ADDR (uint8_t address, uint8_t * buf)
#define QUOVAPI_PARAMS_BUF (uint8_t * buf)
#define QUOVAPI_PARAMS_NAME (const char* name)
#define QUOVAPI_PARAMS_VOID (void)

#ifdef __cplusplus
extern "C" {
#endif

#define QUOVAPI_DECLARE(name, kind) bool name QUOVAPI_PARAMS_##kind;
QUOVAPI_FUNCTIONS(QUOVAPI_DECLARE)
#undef QUOVAPI_DECLARE

#ifdef __cplusplus
}
#endif
