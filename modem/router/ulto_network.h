// The ulto network of several modems, as far as the host request protocol uses it:
// answers to host requests that came over RS485 go back through the multi-modem link.
#pragma once

#include <cstdint>

// Data code of a host answer relayed over RS485 (generic packet, motherboard command 30).
constexpr uint16_t ULTO_CODE_RS485_REPLY = 57;
// Largest answer that fits one generic packet after its 4-byte head.
constexpr uint8_t ULTO_RS485_REPLY_MAX = 248;

// Sends [request id][request mode][0][0][reply]; an answer over 248 bytes is not sent
// (console line). False when nothing was sent.
bool ulto_reply_rs485(const uint8_t* reply, uint8_t size);

// This modem's map id in the ulto map store; 255 = none (the start value).
uint8_t get_map_id_in_ulto_map();
// Stores a new map id. restart: the caller wants the program restarted to load the
// matching map; what a changed id sets off belongs to the multi-modem exchange.
void set_map_id_in_ulto_map(uint8_t id, bool restart);
