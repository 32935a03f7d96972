#include "main/net/wpa_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/seams/qx_platform.h"

namespace {

constexpr size_t CTRL_PATH_SIZE = 128;
constexpr size_t REPLY_SIZE = 128;
constexpr size_t STATUS_REPLY_SIZE = 4096;
constexpr size_t SHORT_REPLY_SIZE = 30;
constexpr size_t IP_VALUE_SIZE = 30;
constexpr int ID_MAX_DIGITS = 9;  // ids fit a 32-bit int on every board

// Fields whose values are secrets: never printed.
const char* const SECRET_FIELDS[] = {"psk", "password", "wep_key0", "sae_password"};

void ctrlPath(const char* ifname, char* out) {
  std::snprintf(out, CTRL_PATH_SIZE, "%s%s", "/var/run/wpa_supplicant/", ifname);
}

// Sends cmd and takes the reply (terminated) into resp; -1 when the request failed.
int request(const char* ifname, const char* cmd, char* resp, size_t resp_size) {
  std::printf("wpa_command(ifname='%s', cmd='%s')\n", ifname, wpa_command_shown(cmd).c_str());
  char path[CTRL_PATH_SIZE];
  ctrlPath(ifname, path);
  std::string reply;
  resp[0] = '\0';
  const int r = platform_ctrl_request(platform_path(path).c_str(), cmd, reply, resp_size - 1);
  if (r == PLATFORM_CTRL_NO_SOCKET) {
    std::printf("wpa_command: wpa_ctrl_open(%s) failed\n", path);
    return -1;
  }
  if (r != PLATFORM_CTRL_OK) {
    std::printf("wpa_command: wpa_ctrl_request failed\n");
    return -1;
  }
  const size_t n = reply.size() < resp_size - 1 ? reply.size() : resp_size - 1;
  std::memcpy(resp, reply.data(), n);
  resp[n] = '\0';
  return 0;
}

bool isSecretField(const std::string& field) {
  for (const char* f : SECRET_FIELDS) {
    if (field == f) return true;
  }
  return false;
}

}  // namespace

bool wpa_open_ctrl(const char* ifname) {
  char path[CTRL_PATH_SIZE];
  ctrlPath(ifname, path);
  std::string none;
  if (platform_ctrl_request(platform_path(path).c_str(), "", none, 0) == PLATFORM_CTRL_OK) return true;
  std::printf("wpa_command: wpa_ctrl_open(%s) failed\n", path);
  return false;
}

int wpa_command_resp(const char* ifname, const char* cmd, char* resp, size_t resp_size) {
  if (resp == nullptr || resp_size == 0) return -1;
  return request(ifname, cmd, resp, resp_size);
}

int wpa_command(const char* ifname, const char* cmd) {
  char reply[REPLY_SIZE];
  if (request(ifname, cmd, reply, sizeof reply) < 0) return -1;
  if (std::strncmp(reply, "FAIL", 4) == 0) {
    std::printf("wpa_command: Command failed (FAIL received)\n");
    return -1;
  }
  return 0;
}

int get_wpa_status(const char* ifname, const char* field, char* obuf, size_t obuf_size) {
  static char reply[STATUS_REPLY_SIZE];
  if (wpa_command_resp(ifname, "STATUS-NO_EVENTS", reply, sizeof reply) < 0) return -1;
  return wpa_status_value(reply, field, obuf, obuf_size);
}

int add_network(const char* ifname) {
  char reply[SHORT_REPLY_SIZE];
  if (wpa_command_resp(ifname, "ADD_NETWORK", reply, sizeof reply) < 0) return -1;
  return wpa_parse_network_id(reply);
}

int set_network_quoted(const char* ifname, int id, const char* field, const char* value) {
  // Built to the length of its values: a long name or passphrase is neither cut nor
  // written past a fixed buffer.
  const std::string cmd = "SET_NETWORK " + std::to_string(id) + " " + field + " \"" + value + "\"";
  return wpa_command(ifname, cmd.c_str());
}

void enable_network(const char* ifname, int id) {
  char reply[SHORT_REPLY_SIZE];
  const std::string cmd = "ENABLE_NETWORK " + std::to_string(id);
  (void)wpa_command_resp(ifname, cmd.c_str(), reply, sizeof reply);
}

void remove_own_networks(const char* ifname) {
  static char list[STATUS_REPLY_SIZE];
  if (wpa_command_resp(ifname, "LIST_NETWORKS", list, sizeof list) < 0) return;
  const std::string own = std::string("\"") + WPA_OWN_ID_STR + "\"";
  for (int id : wpa_parse_network_list(list)) {
    char value[REPLY_SIZE];
    const std::string get = "GET_NETWORK " + std::to_string(id) + " id_str";
    if (wpa_command_resp(ifname, get.c_str(), value, sizeof value) < 0) continue;
    if (own != value) continue;
    (void)wpa_command(ifname, ("REMOVE_NETWORK " + std::to_string(id)).c_str());
  }
}

int check_ip_addr(const char* ifname, int timeout, char* ipres, size_t ipres_size) {
  std::printf("%s: ifname='%s' - %d seconds remaining\n", "check_ip_addr", ifname, timeout);
  char ip[IP_VALUE_SIZE] = {};
  if (get_wpa_status(ifname, "ip_address", ip, sizeof ip) == 0 && ip[0] != '\0') {
    std::printf("IP address found: '%s'\n", ip);
    std::snprintf(ipres, ipres_size, "%s", ip);
    return std::strncmp(ip, "169.254.", 8) == 0 ? -1 : 0;
  }
  if (wpa_open_ctrl(ifname)) {
    std::printf("%s: Could not get IP address for ifname='%s'", "check_ip_addr", ifname);
  }
  return -1;
}

int wpa_status_value(const char* reply, const char* field, char* obuf, size_t obuf_size) {
  const size_t flen = std::strlen(field);
  for (const char* line = reply; *line != '\0';) {
    const char* nl = std::strchr(line, '\n');
    if (nl == nullptr) return -1;  // a value must end with its line feed
    if (std::strncmp(line, field, flen) == 0 && line[flen] == '=') {
      const char* value = line + flen + 1;
      const size_t n = static_cast<size_t>(nl - value);
      if (n + 1 > obuf_size) return -1;
      std::memcpy(obuf, value, n);
      obuf[n] = '\0';
      return 0;
    }
    line = nl + 1;
  }
  return -1;
}

int wpa_parse_network_id(const char* reply) {
  int id = 0, digits = 0;
  const char* p = reply;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (++digits > ID_MAX_DIGITS) return -1;
    id = id * 10 + (*p - '0');
  }
  if (digits == 0) return -1;
  if (*p == '\n') p++;
  return *p == '\0' ? id : -1;
}

std::vector<int> wpa_parse_network_list(const char* reply) {
  std::vector<int> ids;
  const char* line = std::strchr(reply, '\n');  // the header line is skipped
  while (line != nullptr && *++line != '\0') {
    const char* tab = std::strchr(line, '\t');
    const char* nl = std::strchr(line, '\n');
    if (tab != nullptr && (nl == nullptr || tab < nl)) {
      const std::string head(line, tab);
      const int id = wpa_parse_network_id(head.c_str());
      if (id >= 0) ids.push_back(id);
    }
    line = nl;
  }
  return ids;
}

std::string wpa_command_shown(const char* cmd) {
  // "SET_NETWORK <id> <field> <value>" and "SET_CRED <id> <field> <value>"
  std::string text(cmd);
  if (text.rfind("SET_NETWORK ", 0) != 0 && text.rfind("SET_CRED ", 0) != 0) return text;
  const size_t idEnd = text.find(' ', text.find(' ') + 1);
  if (idEnd == std::string::npos) return text;
  const size_t fieldEnd = text.find(' ', idEnd + 1);
  if (fieldEnd == std::string::npos) return text;
  if (!isSecretField(text.substr(idEnd + 1, fieldEnd - idEnd - 1))) return text;
  return text.substr(0, fieldEnd);
}
