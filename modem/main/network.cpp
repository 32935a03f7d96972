#include "main/network.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/localtime.h"
#include "main/net/wpa_helpers.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/durable_file.h"

namespace {

constexpr const char* WLAN = "wlan0";
constexpr const char* OPTIONS_FILE = "/boot/network_options";
constexpr const char* OPTIONS_FILE_LOCAL = "./network_options";
constexpr const char* DHCPCD_CONF = "/etc/dhcpcd.conf";
constexpr const char* DHCPD_LOCK = "./dhcpd.lock";
constexpr size_t OPTION_LINE_MAX = 299;
constexpr size_t OPTION_TEXT_MAX = 299;
constexpr size_t OPTION_ADDRESS_MAX = 63;
constexpr uint16_t TIMEOUT_MIN_SEC = 10;
constexpr int32_t CHECK_PERIOD_SEC = 60;
constexpr int32_t IP_WATCH_STEPS = 30;
constexpr uint32_t FAIL_TIME_MAX_SEC = 60000;
constexpr double REOPEN_DELAY_SEC = 5.0;
constexpr uint8_t IWCONFIG_PERIOD = 10;
constexpr size_t IWCONFIG_NAME_MAX = 47;
constexpr size_t SIGNAL_RUN_MAX = 9;
constexpr size_t STATUS_NAME_BYTES = 32;
constexpr size_t STATUS_IP_BYTES = 40;

const char* const DHCPCD_PROLOGUE =
    "hostname\n\n"
    "clientid\n\n"
    "persistent\n\n"
    "option rapid_commit\n\n"
    "option domain_name_servers, domain_name, domain_search, host_name\n"
    "option classless_static_routes\n\n"
    "option interface_mtu\n\n"
    "require dhcp_server_identifier\n\n"
    "slaac private\r\n\r\n";
const char* const DHCPCD_RESTART_COMMANDS[] = {
    "sudo systemctl stop dhcpcd.service",
    "sudo ip addr flush dev wlan0",
    "sudo systemctl start dhcpcd.service",
    "sudo /etc/init.d/networking restart",
};

struct NetState {
  NetworkOptions opts;
  bool ready = false;
  bool ok = false;
  uint32_t failTimeSec = 0;
  double reopenWifiTime = 0;
  char ipAddress[64] = {};
  IwconfigStatus iw;
  int32_t tretry = CHECK_PERIOD_SEC;
  uint8_t decimator = IWCONFIG_PERIOD;
  int32_t tremain = IP_WATCH_STEPS;
};
NetState net;

const char* const OPTION_KEYS[] = {"wifi_network",        "wifi_password",         "wifi_connect",
                                   "wifi_timeout",        "wifi_timeout_enable",   "wifi_static_ip_enable",
                                   "wifi_static_ip",      "wifi_static_ip_router"};

int parseInt(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  if (errno == ERANGE || v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// An address goes into the dhcpcd configuration only as a dotted IPv4 address.
std::string dottedAddress(const std::string& value) {
  in_addr addr;
  if (inet_pton(AF_INET, value.c_str(), &addr) == 1) return value;
  std::printf("Not an IPv4 address, ignored: '%s' \r\n", value.c_str());
  return "";
}

uint16_t timeoutFrom(int v) {
  if (v <= TIMEOUT_MIN_SEC) return TIMEOUT_MIN_SEC;
  return v > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(v);  // never wraps to a short one
}

void storeOption(NetworkOptionKey key, const std::string& value, NetworkOptions& o) {
  switch (key) {
    case NetworkOptionKey::network: o.wifiNetwork = value.substr(0, OPTION_TEXT_MAX); break;
    case NetworkOptionKey::password: o.wifiPassword = value.substr(0, OPTION_TEXT_MAX); break;
    case NetworkOptionKey::connect: o.enabled = parseInt(value) != 0; break;
    case NetworkOptionKey::timeout:
      o.timeoutSec = timeoutFrom(parseInt(value));
      std::printf("Network reconnect timeout: %d \r\n", o.timeoutSec);
      break;
    case NetworkOptionKey::timeoutEnable:
      o.timeoutEnable = parseInt(value) != 0;
      std::printf("Network reconnect timeout enabled: %d \r\n", o.timeoutEnable ? 1 : 0);
      break;
    case NetworkOptionKey::staticIpEnable:
      o.staticIpNeeded = parseInt(value) != 0;
      std::printf("Static IP enabled: %d  \r\n", o.staticIpNeeded ? 1 : 0);
      break;
    case NetworkOptionKey::staticIp: o.staticIp = dottedAddress(value.substr(0, OPTION_ADDRESS_MAX)); break;
    case NetworkOptionKey::staticIpRouter:
      o.staticIpRouter = dottedAddress(value.substr(0, OPTION_ADDRESS_MAX));
      break;
    case NetworkOptionKey::none: break;
  }
}

FILE* openOptions(const char*& shownPath) {
  shownPath = OPTIONS_FILE;
  FILE* f = std::fopen(platform_path(OPTIONS_FILE).c_str(), "r");
  if (f) return f;
  shownPath = OPTIONS_FILE_LOCAL;
  return std::fopen(OPTIONS_FILE_LOCAL, "r");
}

// The static block is written only with both addresses valid.
bool staticAddressUsable() {
  return net.opts.staticIpNeeded && !net.opts.staticIp.empty() && !net.opts.staticIpRouter.empty();
}

std::string dhcpcdContent() {
  std::string text = DHCPCD_PROLOGUE;
  if (!staticAddressUsable()) return text;
  text += "interface wlan0\n";
  text += "static ip_address=" + net.opts.staticIp + "/24\n";
  text += "static routers=" + net.opts.staticIpRouter + "\n";
  text += "static domain_name_servers=" + net.opts.staticIpRouter + "\n\n";
  return text;
}

// Reads the configuration: whether it holds a "#" line and whether a static address.
bool scanDhcpcd(bool& hasHash, bool& hasStatic) {
  FILE* f = std::fopen(platform_path(DHCPCD_CONF).c_str(), "r");
  if (!f) return false;
  char* line = nullptr;
  size_t cap = 0;
  hasHash = hasStatic = false;
  while (getline(&line, &cap, f) > 0) {
    if (std::strchr(line, '#')) hasHash = true;
    if (std::strstr(line, "static ip")) hasStatic = true;
  }
  std::free(line);
  std::fclose(f);
  return true;
}

bool rewriteDhcpcd() {
  std::printf("***Rewriting /etc/dhcpcd.conf\n");
  const std::string text = dhcpcdContent();
  if (!durable_file_write(platform_path(DHCPCD_CONF).c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                          text.size())) {
    std::printf("***Can't write /etc/dhcpcd.conf \r\n");
    return false;
  }
  platform_sync();
  for (const char* cmd : DHCPCD_RESTART_COMMANDS) platform_shell_run(cmd);
  return true;
}

void restartInterfaceIfDue() {
  if (!net.opts.timeoutEnable) return;
  std::printf("Network fail time %d/%d \r\n", static_cast<int>(net.failTimeSec), net.opts.timeoutSec);
  if (net.reopenWifiTime != 0 || net.failTimeSec < net.opts.timeoutSec) return;
  net.failTimeSec = 0;
  std::printf("Restarting wlan0: down... \r");
  platform_shell_run("sudo ifconfig wlan0 down");
  net.reopenWifiTime = getCurrentTimeSec() + REOPEN_DELAY_SEC;
}

bool checkAddress(int timeout) { return check_ip_addr(WLAN, timeout, net.ipAddress, sizeof net.ipAddress) == 0; }

// The name after `SSID:"`; it counts as found once a closing quote comes within 47
// characters (a later unclosed name line does not take that back).
void takeName(const char* at, IwconfigStatus& st) {
  size_t i = 0;
  for (; i < IWCONFIG_NAME_MAX && at[i] != '"' && at[i] != '\0'; i++) st.name[i] = at[i];
  st.name[i] = '\0';
  if (at[i] == '"') st.found = true;
}

void takeSignal(const char* at, IwconfigStatus& st) {
  for (size_t j = 1; j <= SIGNAL_RUN_MAX && at[j - 1] != '\0'; j++) {
    if (at[j] != ' ' && at[j] != 'd') continue;
    const long v = std::strtol(std::string(at, j).c_str(), nullptr, 10);
    st.rssi = static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
    return;
  }
}

}  // namespace

NetworkOptionKey network_option_line(const char* line, NetworkOptions& opts) {
  const char* eq = std::strchr(line, '=');
  if (eq == nullptr) return NetworkOptionKey::none;
  const std::string key(line, eq);
  const char* value = eq + 1;
  const std::string text(value, std::strcspn(value, "\r\n"));
  for (size_t k = 0; k < sizeof OPTION_KEYS / sizeof OPTION_KEYS[0]; k++) {
    if (key != OPTION_KEYS[k]) continue;
    const NetworkOptionKey id = static_cast<NetworkOptionKey>(k);
    storeOption(id, text, opts);
    return id;
  }
  return NetworkOptionKey::none;
}

IwconfigStatus parse_iwconfig(const std::string& output) {
  IwconfigStatus st;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    const size_t ssid = line.find("SSID:\"");
    if (ssid != std::string::npos) {
      takeName(line.c_str() + ssid + 6, st);
      continue;
    }
    const size_t level = line.find("Signal level=");
    if (st.found && st.rssi == 0 && level != std::string::npos) takeSignal(line.c_str() + level + 13, st);
  }
  return st;
}

bool readNetworkOptions() {
  const char* shown = nullptr;
  FILE* f = openOptions(shown);
  if (!f) {
    std::printf("Network settings file not found \r");
    return false;
  }
  std::printf("Reading network settings from %s \r\n", shown);
  bool hasName = false, hasPassword = false;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    if (static_cast<size_t>(n) > OPTION_LINE_MAX) line[OPTION_LINE_MAX] = '\0';
    const NetworkOptionKey key = network_option_line(line, net.opts);
    hasName = hasName || key == NetworkOptionKey::network;
    hasPassword = hasPassword || key == NetworkOptionKey::password;
  }
  std::free(line);
  std::fclose(f);
  return hasName && hasPassword;
}

void network_init_main() {
  net.iw.name[0] = '\0';
  net.ipAddress[0] = '\0';
  if (!readNetworkOptions()) return;
  if (!net.opts.enabled) {
    std::printf("WiFi network connection is not enabled \r");
    return;
  }
  remove_own_networks(WLAN);
  const int id = add_network(WLAN);
  if (id < 0) {
    std::printf("WPA connect failed \r");
    return;
  }
  std::printf("WPA connected %d\r\n", id);
  net.ready = true;
  net.reopenWifiTime = 0;
  set_network_quoted(WLAN, id, "id_str", WPA_OWN_ID_STR);
  set_network_quoted(WLAN, id, "ssid", net.opts.wifiNetwork.c_str());
  set_network_quoted(WLAN, id, "psk", net.opts.wifiPassword.c_str());
  enable_network(WLAN, id);
  std::printf("\r\n");
}

void check_dhcpcd() {
  std::printf("***Check /etc/dhcpcd.conf \r");
  bool hasHash = false, hasStatic = false;
  if (!scanDhcpcd(hasHash, hasStatic)) {
    std::printf("***Can't open\r");
    return;
  }
  if (net.opts.staticIpNeeded && !staticAddressUsable()) {
    std::printf("Static IP wanted without a valid address and router \r\n");
  }
  const bool rewrite = hasHash || (hasStatic != staticAddressUsable());
  if (!rewrite || !rewriteDhcpcd()) return;
  if (exist_dhcpcd_lock_file()) return;
  create_dhcpd_lock_file();
  platform_exit(NETWORK_DHCPCD_RESTART_STATUS);
}

void network_init() {
  network_init_main();
  check_dhcpcd();
  if (exist_dhcpcd_lock_file()) delete_dhcpd_lock_file();
}

int network_updated_1sec() {
  if (!net.ready) return 0;
  if (net.reopenWifiTime == 0) {
    checkNetworkStatus_1sec(false);
  } else if (getCurrentTimeSec() > net.reopenWifiTime) {
    std::printf("Restarting wlan0: up... \r");
    platform_shell_run("sudo ifconfig wlan0 up");
    net.reopenWifiTime = 0;
    net.tremain = IP_WATCH_STEPS;
  }
  if (net.tremain > 0) {
    if (checkAddress(net.tremain)) {
      net.ok = true;
      net.tremain = 0;
      return 1;
    }
    net.tremain--;
    return 0;
  }
  if (connection_changed()) net.tremain = IP_WATCH_STEPS;
  return 0;
}

int connection_changed() {
  if (--net.tretry >= 0) return 0;
  const bool shortTimeout = net.opts.timeoutEnable && net.opts.timeoutSec >= 1 && net.opts.timeoutSec <= 59;
  const int32_t period = shortTimeout ? net.opts.timeoutSec : CHECK_PERIOD_SEC;
  net.tretry = period;
  const bool good = checkAddress(period);
  if (good) {
    net.failTimeSec = 0;
  } else {
    net.failTimeSec += static_cast<uint32_t>(period);
    restartInterfaceIfDue();
    if (net.failTimeSec > FAIL_TIME_MAX_SEC) net.failTimeSec = FAIL_TIME_MAX_SEC;
  }
  if (!net.ok) return good ? 1 : 0;
  if (good) return 0;
  net.ok = false;
  return 1;
}

void checkNetworkStatus_1sec(bool force) {
  if (force) net.decimator = IWCONFIG_PERIOD;
  if (++net.decimator <= IWCONFIG_PERIOD - 1) return;
  net.decimator = 0;
  std::string output;
  if (!platform_shell_capture("iwconfig wlan0", output)) return;
  net.iw = parse_iwconfig(output);
  std::printf("iwconfig res: %d %s %d\r\n", net.iw.found ? 1 : 0, net.iw.name, net.iw.rssi);
}

uint8_t fillNetworkStatus(uint8_t* buf) {
  std::memset(buf, 0, NETWORK_STATUS_BUFFER_SIZE);
  const uint16_t rssi = static_cast<uint16_t>(net.iw.rssi);
  buf[0] = static_cast<uint8_t>(rssi & 0xFF);
  buf[1] = static_cast<uint8_t>(rssi >> 8);
  buf[2] = static_cast<uint8_t>((net.iw.found ? 1 : 0) | (net.ok ? 2 : 0));
  std::memcpy(buf + 3, net.iw.name, strnlen(net.iw.name, STATUS_NAME_BYTES));
  std::memcpy(buf + 3 + STATUS_NAME_BYTES, net.ipAddress, strnlen(net.ipAddress, STATUS_IP_BYTES));
  return NETWORK_STATUS_RECORD_SIZE;
}

bool create_dhcpd_lock_file() {
  FILE* f = std::fopen(DHCPD_LOCK, "w");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void delete_dhcpd_lock_file() { std::remove(DHCPD_LOCK); }

bool exist_dhcpcd_lock_file() {
  FILE* f = std::fopen(DHCPD_LOCK, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool network_ok() { return net.ok; }
const NetworkOptions& network_options() { return net.opts; }

void network_reset() { net = NetState(); }
