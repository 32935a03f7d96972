// State shared by the ulto network's files (time reset, multi-modem replies, files).
#pragma once

#include <cstdint>
#include <vector>

#include "router/ulto_frames.h"
#include "router/ulto_network.h"

struct UltoNetState {
  UltoNetworkStatus ultoNetworkStatus = snet_not_entered;
  uint8_t modemMap = 255;
  int32_t my_modem_index = -1;
  bool ulto_tr_active = false;
  UltoTimeReset lastTimeReset;
  UltoTelemetryNimbetPos nimbetsPosBuf[ULTO_POS_QUEUE_SIZE];
  uint8_t nimbetsPosNum = 0;
  uint8_t map_cs_iterator = 0;
  ModemFileTransmitHeader last_file_head;
  std::vector<uint8_t> rcv_file_buffer;
  ModemFileTransmitHeader last_get_file_head;
  std::vector<uint8_t> send_file_buffer;
};

UltoNetState& ulto_state();

// Enters the network (console line the first time).
void ulto_enter_network();
// A file item (code 52) and a file request (code 54), payload of n bytes.
void ulto_receive_file_item(const uint8_t* payload, uint8_t n);
void ulto_serve_file_request(const uint8_t* payload, uint8_t n);
