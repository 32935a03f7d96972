#include "main/main_services.h"

#include "dev_functions/oscill.h"
#include "fw_update/fw_update_multi.h"
#include "main/files_ext_rw.h"
#include "main/network.h"
#include "main/uart2f0_main.h"
#include "main/wifi_scan.h"
#include "map/limiting_zones.h"
#include "map/ulto_map.h"
#include "protocols/api_udp.h"
#include "protocols/mb_slave.h"
#include "protocols/stream_serial.h"
#include "protocols/stream_udp.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/time_sync.h"
#include "sleep/sleep_net.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"
#include "soft_functions/zones_file.h"

namespace {

ModemServices defaults() {
  ModemServices s;
  s.sleep_net_init = sleep_net_init;
  s.cflash_init_map = [] { cflash_init_map(); };
  s.cflash_load_zones = [] { cflash_load_zones(); };
  s.cflash_load_frozen_ranges = [] { cflash_load_frozen_ranges(); };
  s.router_dev_com_init = router_dev_com_init;
  s.mb_slave_init = mb_slave_init;
  s.createUart2f0 = uart2f0_main_create;
  s.destroyUart2f0 = uart2f0_main_destroy;
  s.network_init = network_init;
  s.load_ultomap_file = [] { ultoMap.load_ultomap_file(); };
  s.time_sync_init = time_sync_init;
  s.api_udp_preinit = [] {
    api_udp_preinit();
    stream_udp_note_restart(network_ok());
  };
  s.switch_to_map_radio_channel = [] { ultoMap.switch_to_map_radio_channel(); };

  s.stream_serial_service = stream_serial_service;
  s.api_udp_service = api_udp_service;
  s.router_object_service = [] { router.service(); };
  s.oscill_service = oscill_service;
  s.router_service = router_service;
  s.sleep_net_service = sleep_net_service;
  s.request_monitor_service = [] { router.requestMonitor.service(); };
  s.zones_service = [] { limitingZones.service(); };

  s.waitingForReplyOnBroadcast = waitingForReplyOnBroadcast;
  s.sleep_net_wakeup_if_needed = sleep_net_wakeup_if_needed;
  s.router_dev_com_send_needed_radio_request = router_dev_com_send_needed_radio_request;

  s.network_updated_1sec = [] { return network_updated_1sec() != 0 || stream_udp_take_restart_due(); };
  s.stream_udp_init = stream_udp_init;
  s.files_ext_rw_passed_1sec = files_ext_rw_passed_1sec;
  s.modbus_slave_service = modbus_slave_service;

  s.check_wifi_nets_100ms = check_wifi_nets_100ms;
  s.fw_update_multi_passed_100ms = fw_update_multi_passed_100ms;
  s.api_udp_passed_100ms = api_udp_passed_100ms;
  s.ultomap_passed_100ms = [] { ultoMap.passed_100ms(); };

  s.api_udp_stop = api_udp_stop;
  return s;
}

}  // namespace

ModemServices& modemServices() {
  static ModemServices live = defaults();
  return live;
}

void modemServicesReset() { modemServices() = defaults(); }
