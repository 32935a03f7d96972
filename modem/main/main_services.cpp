#include "main/main_services.h"

#include "main/files_ext_rw.h"
#include "main/network.h"
#include "main/wifi_scan.h"
#include "map/limiting_zones.h"
#include "soft_functions/zones_file.h"

namespace {

// Subsystems that do not exist yet: their slots do nothing and report "nothing to do".
void notBuilt() {}
bool notBuiltFalse() { return false; }
bool uartContextCreated() { return true; }

ModemServices defaults() {
  ModemServices s;
  s.sleep_net_init = notBuilt;
  s.cflash_init_map = notBuilt;
  s.cflash_load_zones = [] { cflash_load_zones(); };
  s.cflash_load_frozen_ranges = notBuilt;
  s.router_dev_com_init = notBuilt;
  s.mb_slave_init = notBuilt;
  s.createUart2f0 = uartContextCreated;
  s.destroyUart2f0 = notBuilt;
  s.network_init = network_init;
  s.load_ultomap_file = notBuilt;
  s.time_sync_init = notBuilt;
  s.api_udp_preinit = notBuilt;
  s.switch_to_map_radio_channel = notBuilt;

  s.stream_serial_service = notBuilt;
  s.api_udp_service = notBuilt;
  s.router_object_service = notBuilt;
  s.oscill_service = notBuilt;
  s.router_service = notBuilt;
  s.sleep_net_service = notBuilt;
  s.request_monitor_service = notBuilt;
  s.zones_service = [] { limitingZones.service(); };

  s.waitingForReplyOnBroadcast = notBuiltFalse;
  s.sleep_net_wakeup_if_needed = notBuiltFalse;
  s.router_dev_com_send_needed_radio_request = notBuiltFalse;

  s.network_updated_1sec = [] { return network_updated_1sec() != 0; };
  s.stream_udp_init = notBuilt;
  s.files_ext_rw_passed_1sec = files_ext_rw_passed_1sec;
  s.modbus_slave_service = notBuilt;

  s.check_wifi_nets_100ms = check_wifi_nets_100ms;
  s.fw_update_multi_passed_100ms = notBuilt;
  s.api_udp_passed_100ms = notBuilt;
  s.ultomap_passed_100ms = notBuilt;

  s.api_udp_stop = notBuilt;
  return s;
}

}  // namespace

ModemServices& modemServices() {
  static ModemServices live = defaults();
  return live;
}

void modemServicesReset() { modemServices() = defaults(); }
