// Requests to the wpa_supplicant daemon over its control socket
// "/var/run/wpa_supplicant/<ifname>" (taken under the sandbox root when one is set).
// Each request opens a connection, sends one command, takes the reply and closes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The id_str this program gives the network entry it adds, so that a later start can
// find and remove it instead of piling entries up.
constexpr const char* WPA_OWN_ID_STR = "orbinode";

// Opens and closes a connection: true when the daemon's socket is there. (Every
// request below opens a connection of its own through the platform seam.)
bool wpa_open_ctrl(const char* ifname);
// 0, or -1 when the connection or the request fails or the reply begins with "FAIL".
int wpa_command(const char* ifname, const char* cmd);
// 0 with the reply (at most resp_size - 1 bytes, terminated) in resp, or -1.
int wpa_command_resp(const char* ifname, const char* cmd, char* resp, size_t resp_size);
// The value of "field=" in the daemon's status, or -1 (no such line, no room).
int get_wpa_status(const char* ifname, const char* field, char* obuf, size_t obuf_size);
// The new entry's id, or -1 (also for a reply that is not a number).
int add_network(const char* ifname);
int set_network_quoted(const char* ifname, int id, const char* field, const char* value);
void enable_network(const char* ifname, int id);
// Removes every entry marked with WPA_OWN_ID_STR; a failed listing removes nothing.
void remove_own_networks(const char* ifname);
// 0 when the daemon reports an address that is not link-local ("169.254."); the
// reported address (or nothing) is copied to ipres (ipres_size bytes).
int check_ip_addr(const char* ifname, int timeout, char* ipres, size_t ipres_size);

// ---- the daemon's text replies, as pure functions ----------------------------------
// Looks for a line "field=value\n" in a status reply; copies the value when it fits.
int wpa_status_value(const char* reply, const char* field, char* obuf, size_t obuf_size);
// The decimal entry id of an ADD_NETWORK reply ("3\n"), -1 when it is not one.
int wpa_parse_network_id(const char* reply);
// The entry ids of a LIST_NETWORKS reply (header line, then "id\tssid\tbssid\tflags").
std::vector<int> wpa_parse_network_list(const char* reply);
// A command as the console may show it: the value of a passphrase is left out.
std::string wpa_command_shown(const char* cmd);
