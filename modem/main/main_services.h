// The services that start-up and the main loop call in subsystems that plug into the
// loop. Each slot starts with its subsystem's entry point, or with a placeholder until
// that subsystem exists; a subsystem plugs in by changing its slot's default in
// main_services.cpp, never by editing the loop. Tests may replace a slot to observe or
// drive the loop.
#pragma once

#include <functional>

struct ModemServices {
  // ---- start-up, in order ----
  std::function<void()> sleep_net_init;
  std::function<void()> cflash_init_map;
  std::function<void()> cflash_load_zones;
  std::function<void()> cflash_load_frozen_ranges;
  std::function<void()> router_dev_com_init;
  std::function<void()> mb_slave_init;
  std::function<bool()> createUart2f0;  // false: the UART link context could not be created
  std::function<void()> destroyUart2f0;
  std::function<void()> network_init;
  std::function<void()> load_ultomap_file;
  std::function<void()> time_sync_init;
  std::function<void()> api_udp_preinit;
  std::function<void()> switch_to_map_radio_channel;

  // ---- every pass, in order ----
  std::function<void()> stream_serial_service;
  std::function<void()> api_udp_service;
  std::function<void()> router_object_service;  // Router::service
  std::function<void()> oscill_service;
  std::function<void()> router_service;
  std::function<void()> sleep_net_service;
  std::function<void()> request_monitor_service;  // RequestMonitor::service
  std::function<void()> zones_service;            // LimitingZones::service

  // ---- radio step ----
  std::function<bool()> waitingForReplyOnBroadcast;
  std::function<bool()> sleep_net_wakeup_if_needed;  // true while a wake-up period runs
  std::function<bool()> router_dev_com_send_needed_radio_request;  // true when one was sent

  // ---- 1 s tick ----
  std::function<bool()> network_updated_1sec;  // true when the network has just come up
  std::function<void()> stream_udp_init;
  std::function<void()> files_ext_rw_passed_1sec;
  std::function<void()> modbus_slave_service;

  // ---- 100 ms tick ----
  std::function<void()> check_wifi_nets_100ms;
  std::function<void()> fw_update_multi_passed_100ms;
  std::function<void()> api_udp_passed_100ms;
  std::function<void()> ultomap_passed_100ms;  // UltoMap::passed_100ms

  // ---- end of the loop ----
  std::function<void()> api_udp_stop;
};

// The live set; starts with the defaults.
ModemServices& modemServices();
// Puts every slot back to its default.
void modemServicesReset();
