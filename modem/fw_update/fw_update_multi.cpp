#include "fw_update/fw_update_multi.h"

#include <cstring>

#include "fw_update/fw_remote_update.h"
#include "main/localtime.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_master.h"
#include "router/router.h"

namespace {

constexpr uint8_t kUpdateNumbers = 255;  // 0 to 254
constexpr uint8_t kInitExtendedMark = 25;
constexpr size_t kInitSize = 3, kInitExtendedSize = 6, kPacketSize = 35;
constexpr uint8_t kPacketDataAt = 1, kPacketIndexAt = 33;
// Status frame layout.
constexpr uint8_t kStatusBlocksAt = 8, kStatusPerBlockAt = 10, kStatusDevicesAt = 12, kStatusStateAt = 76,
                  kStatusVersionAt = 77, kStatusPercentAt = 78;

struct MultiUpdate {
  uint8_t fwupdState = fwumNone;
  uint8_t fwDeviceType = 0;
  uint8_t fwDeviceUsecase = FW_ANY;
  uint8_t fwDeviceOptions = FW_ANY;
  uint16_t numPackets = 0;
  // The number the last init took; the one before the first init leads to 0.
  uint8_t fwUpdateNumber = kUpdateNumbers - 1;
  uint8_t fwUpdateIteration = 0;
  uint32_t fwUpdateFinishedBlocks = 0;
  double nextPacketTxTime_sec = 0.0;
};

MultiUpdate mu;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t blocks() { return getFwBlocksNumber(mu.numPackets); }

FwUpdateCmdResult init(const uint8_t* data, size_t size) {
  if (size < kInitSize) return fwc_Refused;
  const uint16_t count = le16(data + 1);
  if (count > FW_PACKETS_MAX) return fwc_Refused;
  const bool extended = size >= kInitExtendedSize && data[3] == kInitExtendedMark;
  mu.fwDeviceType = data[0];
  mu.numPackets = count;
  mu.fwupdState = fwumUploading;
  mu.fwUpdateNumber = static_cast<uint8_t>((mu.fwUpdateNumber + 1) % kUpdateNumbers);
  mu.fwUpdateIteration = 0;
  mu.fwUpdateFinishedBlocks = 0;
  mu.fwDeviceUsecase = extended ? data[4] : FW_ANY;
  mu.fwDeviceOptions = extended ? data[5] : FW_ANY;
  fw_remote_update_state_set();
  router.initFwUpdateActiveBeacons(mu.fwDeviceType, mu.fwDeviceUsecase, mu.fwDeviceOptions);
  return fwc_Ok;
}

void waitForPacketTime() {
  while (getCurrentTimeSec() < mu.nextPacketTxTime_sec) platform_sleep_us(FW_PACKET_WAIT_POLL_US);
}

// Each repeat is its own broadcast: a device that missed one may hear the next.
bool broadcastRepeated(const uint8_t* packet) {
  bool anySent = false;
  for (uint8_t i = 0; i < FW_PACKET_REPEATS; ++i) {
    if (i) platform_sleep_us(FW_PACKET_REPEAT_GAP_US);
    anySent = mb_master_send_multi_fw_update_packet(packet, FW_PACKET_SIZE) || anySent;
  }
  return anySent;
}

FwUpdateCmdResult packet(const uint8_t* data, size_t size) {
  if (size < kPacketSize || mu.fwupdState == fwumNone) return fwc_Refused;
  const uint16_t index = le16(data + kPacketIndexAt);
  if (index >= mu.numPackets) return fwc_Refused;
  FwMultiPacket p;
  p.deviceType = mu.fwDeviceType;
  p.updateNumber = mu.fwUpdateNumber;
  p.index = index;
  p.numPackets = mu.numPackets;
  p.data = data + kPacketDataAt;
  p.usecase = mu.fwDeviceUsecase;
  p.options = mu.fwDeviceOptions;
  uint8_t frame[FW_PACKET_SIZE];
  fw_update_multi_build_packet(p, frame);
  waitForPacketTime();
  const bool sent = broadcastRepeated(frame);
  mu.nextPacketTxTime_sec = getCurrentTimeSec() + fw_update_multi_gap_after(index);
  fw_remote_update_state_set();
  return sent ? fwc_Ok : fwc_Refused;
}

FwUpdateCmdResult endOfPackets() {
  if (mu.fwupdState == fwumNone) return fwc_Refused;
  mu.fwupdState = fwumReadStatus;
  router.initReadFwUpdateStatus(mu.fwDeviceType, mu.fwDeviceUsecase, mu.fwDeviceOptions, blocks(),
                                mu.fwUpdateIteration);
  return fwc_Ok;
}

void finishRound() {
  router.endReadFwUpdateStatus();
  const uint8_t n = blocks();
  mu.fwUpdateFinishedBlocks = router.fwUpdateFinishedBlocks(mu.fwDeviceType, mu.fwDeviceUsecase, mu.fwDeviceOptions, n);
  if (mu.fwUpdateFinishedBlocks == fw_update_blocks_mask(n)) {
    mu.fwupdState = fwumFinishedOk;
    return;
  }
  mu.fwUpdateIteration++;
  mu.fwupdState = mu.fwUpdateIteration >= FW_UPDATE_ROUNDS_MAX ? fwumFinishedFailed : fwumUploading;
}

// Percent of the taking-part devices holding block b, rounded down; 99 while one lacks it.
uint8_t blockPercent(uint8_t b) {
  unsigned taking = 0, holding = 0;
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* dev = router.getDevice(i);
    if (dev->transmitPacketsStatus == 0) continue;
    ++taking;
    if ((dev->transmitPacketBlocksMask >> b) & 1u) ++holding;
  }
  if (taking == 0) return 0;
  const unsigned pc = holding * 100u / taking;
  return static_cast<uint8_t>(pc == 100 && holding != taking ? 99 : pc);
}

void putDeviceStatuses(uint8_t* frame) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    const Device* dev = router.getDevice(i);
    const uint8_t a = dev->address;
    if (a == 0 || a == 255) continue;
    frame[kStatusDevicesAt + a / 4] |= static_cast<uint8_t>((dev->transmitPacketsStatus & 3u) << (2 * (a % 4)));
  }
}

}  // namespace

void fw_update_multi_build_packet(const FwMultiPacket& p, uint8_t* out) {
  out[0] = p.deviceType;
  out[1] = p.updateNumber;
  put16(out + 2, p.index);
  put16(out + 4, p.numPackets);
  std::memcpy(out + 6, p.data, FW_PACKET_DATA);
  out[6 + FW_PACKET_DATA] = p.usecase;
  out[7 + FW_PACKET_DATA] = p.options;
}

uint8_t getFwBlocksNumber(uint16_t numPackets) {
  return static_cast<uint8_t>((numPackets + FW_PACKETS_PER_BLOCK - 1u) / FW_PACKETS_PER_BLOCK);
}

uint32_t fw_update_blocks_mask(uint8_t blocks) {
  return blocks >= FW_BLOCKS_MAX ? 0xFFFFFFFFu : (1u << blocks) - 1u;
}

double fw_update_multi_gap_after(uint16_t index) {
  return index == 0 || index % 64 == 63 ? FW_PACKET_LONG_GAP_SEC : FW_PACKET_GAP_SEC;
}

FwUpdateCmdResult fw_update_multi_cmd(uint8_t command, const uint8_t* data, size_t size) {
  switch (command) {
    case fwcmdInit: return init(data, size);
    case fwcmdPacket: return packet(data, size);
    case fwcmdEndOfPackets: return endOfPackets();
    default: return fwc_Refused;
  }
}

void fw_update_multi_passed_100ms() {
  if (mu.fwupdState == fwumReadStatus && router.checkReadFwUpdateStatus()) finishRound();
}

void fw_update_multi_get_status(uint8_t* frame) {
  std::memset(frame, 0, FW_UPDATE_MULTI_STATUS_SIZE);
  const uint8_t n = blocks();
  put32(frame, mu.fwUpdateFinishedBlocks);
  put16(frame + kStatusBlocksAt, n);
  put16(frame + kStatusPerBlockAt, FW_PACKETS_PER_BLOCK);
  putDeviceStatuses(frame);
  frame[kStatusStateAt] = mu.fwupdState;
  frame[kStatusVersionAt] = 1;
  for (uint8_t b = 0; b < n && b < FW_BLOCKS_MAX; ++b) frame[kStatusPercentAt + b] = blockPercent(b);
}

FwUpdateMultiView fw_update_multi_view() {
  return {mu.fwupdState,       mu.fwDeviceType,      mu.fwDeviceUsecase,           mu.fwDeviceOptions,
          mu.numPackets,       mu.fwUpdateNumber,    mu.fwUpdateIteration,         mu.fwUpdateFinishedBlocks,
          mu.nextPacketTxTime_sec};
}

void fw_update_multi_reset() { mu = MultiUpdate(); }
