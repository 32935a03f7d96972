// The modem computer's WiFi connection: the options file "/boot/network_options", the
// network handed to the wpa_supplicant daemon, the once-a-second watch of the link and
// its address with the interface restart, the dhcpcd configuration for a static
// address, and the network status record of the stream log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t NETWORK_STATUS_RECORD_SIZE = 75;
constexpr size_t NETWORK_STATUS_BUFFER_SIZE = 128;
constexpr int NETWORK_DHCPCD_RESTART_STATUS = 11;

struct NetworkOptions {
  std::string wifiNetwork;   // at most 299 characters
  std::string wifiPassword;  // at most 299 characters
  bool enabled = false;
  uint16_t timeoutSec = 120;
  bool timeoutEnable = false;
  bool staticIpNeeded = false;
  std::string staticIp;        // dotted IPv4, or empty
  std::string staticIpRouter;  // dotted IPv4, or empty
};

enum class NetworkOptionKey : int8_t {
  none = -1,
  network,
  password,
  connect,
  timeout,
  timeoutEnable,
  staticIpEnable,
  staticIp,
  staticIpRouter,
};
// Applies one line "key=value" of the options file (a line end is not part of the
// value); prints what the line sets where the system shows it. Other lines: none.
NetworkOptionKey network_option_line(const char* line, NetworkOptions& opts);

// What an "iwconfig wlan0" output says about the association.
struct IwconfigStatus {
  bool found = false;
  char name[48] = {};
  int16_t rssi = 0;
};
IwconfigStatus parse_iwconfig(const std::string& output);

bool readNetworkOptions();
void network_init_main();
void check_dhcpcd();
// Start-up step: network initialisation, the dhcpcd check, then the lock removed. May
// end the process with status 11 after a rewrite of the dhcpcd configuration.
void network_init();
// 1 s watch: 1 exactly when an address has just been obtained.
int network_updated_1sec();
int connection_changed();
void checkNetworkStatus_1sec(bool force);
// Fills the 75-byte status record into buf (NETWORK_STATUS_BUFFER_SIZE bytes, cleared).
uint8_t fillNetworkStatus(uint8_t* buf);

bool create_dhcpd_lock_file();
void delete_dhcpd_lock_file();
bool exist_dhcpcd_lock_file();

// An address (not link-local) was obtained and the last check has not found it lost.
bool network_ok();
const NetworkOptions& network_options();

// Process-start state of the whole module (the in-process restart keeps the state).
void network_reset();
