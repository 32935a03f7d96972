// Files between modems: items received into a buffer (acknowledged one by one) that
// replace the ulto map or one of its maps when complete, and this modem's live map
// served item by item on request.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "map/ulto_map.h"
#include "protocols/pi2mboard.h"
#include "router/ulto_network.h"
#include "router/ulto_network_internal.h"

namespace {

constexpr uint8_t kCpuIdSize = 3;

void sendAck(const ModemFileTransmitHeader& h) {
  uint8_t packet[kCpuIdSize + ULTO_FILE_HEAD_SIZE];
  ulto_put_cpu_id(packet, motherboard_cpu_id());
  ulto_put_file_header(packet + kCpuIdSize, h);
  pi2m_send_multi_modem_generic_packet(ULTO_CODE_FILE_ACK, packet, sizeof packet);
}

// A file that is empty, too large or from a modem outside the network is not taken.
bool acceptableFile(const ModemFileTransmitHeader& h) {
  return modemInUltoNetwork() && h.file_size != 0 && h.file_size <= ULTO_FILE_MAX_SIZE;
}

// Where the item belongs; false when it is not part of the file being received.
bool placeItem(UltoNetState& s, const ModemFileTransmitHeader& h, uint32_t len) {
  if (h.file_pos == 0) {
    s.last_file_head = h;
    s.rcv_file_buffer.assign(h.file_size, 0);
  } else if (h.file_id != s.last_file_head.file_id || h.file_size != s.last_file_head.file_size) {
    return false;
  }
  return s.rcv_file_buffer.size() == h.file_size && h.file_pos <= h.file_size && len <= h.file_size - h.file_pos;
}

// A store from the bytes it was built from, as it was before a file replaced it.
void restoreStore(const std::vector<uint8_t>& before) {
  ultoMap.processUltoMapFile(before.data(), static_cast<uint32_t>(before.size()));
  ultoMap.createUltoMapBuffer();
}

struct CompleteFile {
  uint16_t id;
  const char* savedLine;
  const char* failLine;
  int status;
};

const CompleteFile kCompleteFiles[] = {
    {ULTO_FILE_ULTO_MAP, "Ultomap saved\r", "Ultomap save fail\r", ULTO_EXIT_ULTO_MAP},
    {ULTO_FILE_ONE_MAP, "Ultomap saved (map)\r", "Ultomap save fail (map)\r", ULTO_EXIT_ONE_MAP},
};

bool applyFile(uint16_t id, const std::vector<uint8_t>& file) {
  const uint32_t size = static_cast<uint32_t>(file.size());
  if (id == ULTO_FILE_ULTO_MAP) {
    ultoMap.processUltoMapFile(file.data(), size);
    return true;
  }
  return ultoMap.processUltoMapFile_1map(file.data(), size);
}

void completeFile(UltoNetState& s) {
  const CompleteFile* kind = nullptr;
  for (const CompleteFile& c : kCompleteFiles)
    if (c.id == s.last_file_head.file_id) kind = &c;
  if (!kind) return;
  ultoMap.createUltoMapBuffer();
  const std::vector<uint8_t> before(ultoMap.ultoMapBuffer, ultoMap.ultoMapBuffer + ultoMap.ultoMapBufferSize);
  const std::vector<uint8_t> file = std::move(s.rcv_file_buffer);
  s.rcv_file_buffer.clear();
  const UltoSaveResult saved = applyFile(kind->id, file) ? ultoMap.saveIfDiff() : UltoSaveResult::Failed;
  if (saved == UltoSaveResult::Unchanged) return;  // the same store: nothing to restart for
  if (saved == UltoSaveResult::Failed) {
    std::printf("%s", kind->failLine);
    restoreStore(before);
    return;
  }
  std::printf("%s", kind->savedLine);
  ulto_restart_with_store_map(kind->status);
}

}  // namespace

void ulto_receive_file_item(const uint8_t* payload, uint8_t n) {
  ModemFileTransmitHeader h;
  if (!ulto_read_file_header(payload, n, &h) || !acceptableFile(h)) return;
  UltoNetState& s = ulto_state();
  const uint32_t len = n - ULTO_FILE_DATA_AT;
  if (!placeItem(s, h, len)) return;
  if (len) std::memcpy(s.rcv_file_buffer.data() + h.file_pos, payload + ULTO_FILE_DATA_AT, len);
  std::printf("File item %d %d %d  SZ=%d\r\n", h.file_id, static_cast<int>(h.file_size), static_cast<int>(h.file_pos),
              static_cast<int>(len));
  sendAck(h);
  if (h.file_pos + len == h.file_size) completeFile(s);
}

namespace {

void buildLiveMapBuffer(UltoNetState& s, uint8_t mapId) {
  uint8_t* buf = nullptr;
  const uint32_t size = ultoMap.createModemMapBuffer(&buf, mapId);
  s.send_file_buffer.assign(buf, buf + size);
  delete[] buf;
}

void sendItem(const UltoNetState& s, uint32_t pos) {
  const uint32_t len = std::min<uint32_t>(ULTO_FILE_ITEM_DATA, static_cast<uint32_t>(s.send_file_buffer.size()) - pos);
  std::printf("Send file item size= %d %d\r\n", kCpuIdSize + ULTO_FILE_HEAD_SIZE, static_cast<int>(len));
  uint8_t packet[kCpuIdSize + ULTO_FILE_HEAD_SIZE + ULTO_FILE_ITEM_DATA];
  ulto_put_cpu_id(packet, motherboard_cpu_id());
  ModemFileTransmitHeader h = s.last_get_file_head;
  h.file_size = static_cast<uint32_t>(s.send_file_buffer.size());
  h.file_pos = pos;
  ulto_put_file_header(packet + kCpuIdSize, h);
  std::memcpy(packet + kCpuIdSize + ULTO_FILE_HEAD_SIZE, s.send_file_buffer.data() + pos, len);
  pi2m_send_multi_modem_generic_packet(ULTO_CODE_FILE_SENT, packet,
                                       static_cast<uint8_t>(kCpuIdSize + ULTO_FILE_HEAD_SIZE + len));
}

}  // namespace

void ulto_serve_file_request(const uint8_t* payload, uint8_t n) {
  ModemFileTransmitHeader h;
  if (!ulto_read_file_header(payload, n, &h)) return;
  UltoNetState& s = ulto_state();
  if (h.file_pos == 0)
    s.last_get_file_head = h;
  else if (h.file_id != s.last_get_file_head.file_id)
    return;
  std::printf("Get file item %d %d %d  SZ=%d\r\n", h.file_id, static_cast<int>(h.file_size),
              static_cast<int>(h.file_pos), n - ULTO_FILE_DATA_AT);
  if (h.file_id != ULTO_FILE_LIVE_MAP) return;
  if (h.file_pos == 0) {
    // The map id the live map is to carry follows the header.
    if (n <= ULTO_FILE_DATA_AT) {
      std::printf("File request without map id \r\n");
      s.send_file_buffer.clear();
      return;
    }
    buildLiveMapBuffer(s, payload[ULTO_FILE_DATA_AT]);
  }
  if (h.file_pos < s.send_file_buffer.size()) sendItem(s, h.file_pos);
}
