// The multi-device firmware update: the host broadcasts one image, packet by packet, to
// every device of one product (function 118), then asks each device which blocks of 256
// packets it holds (request 46, answered by function 119), round after round, until every
// taking-part device holds every block or 8 rounds have failed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t FW_UPDATE_MULTI_STATUS_SIZE = 128;
constexpr uint16_t FW_PACKETS_PER_BLOCK = 256;
constexpr uint8_t FW_BLOCKS_MAX = 32;  // one bit each in a device's blocks mask
constexpr uint16_t FW_PACKETS_MAX = FW_PACKETS_PER_BLOCK * FW_BLOCKS_MAX;
constexpr uint8_t FW_PACKET_DATA = 32;
constexpr uint8_t FW_PACKET_SIZE = 40;  // the broadcast after the function code
constexpr uint8_t FW_UPDATE_ROUNDS_MAX = 8;
constexpr uint8_t FW_ANY = 255;  // usecase or options matching every device

enum FWUpdateMultiState : uint8_t {
  fwumNone = 0,
  fwumUploading = 1,
  fwumReadStatus = 2,
  fwumFinishedOk = 3,
  fwumFinishedFailed = 4,
};

// fwc_Busy is part of the host's vocabulary but never given: a command waits its turn.
enum FwUpdateCmdResult : uint8_t { fwc_Ok = 0, fwc_Busy = 1, fwc_Refused = 2 };

enum FwUpdateMultiCommand : uint8_t { fwcmdInit = 1, fwcmdPacket = 2, fwcmdEndOfPackets = 3 };

// Packet pacing: each packet goes out three times 2 ms apart; the next may follow 5 ms
// later, or 30 ms later after packet 0 and after each packet ending a run of 64.
constexpr uint8_t FW_PACKET_REPEATS = 3;
constexpr uint32_t FW_PACKET_REPEAT_GAP_US = 2000;
constexpr double FW_PACKET_GAP_SEC = 0.005;
constexpr double FW_PACKET_LONG_GAP_SEC = 0.030;
constexpr uint32_t FW_PACKET_WAIT_POLL_US = 100;

// The fields of one function-118 broadcast.
struct FwMultiPacket {
  uint8_t deviceType = 0;
  uint8_t updateNumber = 0;
  uint16_t index = 0;
  uint16_t numPackets = 0;
  const uint8_t* data = nullptr;  // FW_PACKET_DATA bytes
  uint8_t usecase = FW_ANY;
  uint8_t options = FW_ANY;
};

// The broadcast's FW_PACKET_SIZE bytes (after the function code) into out.
void fw_update_multi_build_packet(const FwMultiPacket& p, uint8_t* out);
// Blocks of numPackets: rounded up.
uint8_t getFwBlocksNumber(uint16_t numPackets);
// The mask with a bit for each of the first blocks (all 32 from 32 on).
uint32_t fw_update_blocks_mask(uint8_t blocks);
// The pause before the packet after index.
double fw_update_multi_gap_after(uint16_t index);

// The host's command: command id, then size bytes of its data. Refused (state as it
// was): an init above FW_PACKETS_MAX packets, a command too short for its data, a packet
// or end before any init, a packet index beyond the count, an unknown command, or a
// packet the radio took none of.
FwUpdateCmdResult fw_update_multi_cmd(uint8_t command, const uint8_t* data, size_t size);
// The main loop's 100 ms tick: ends a status round once no device still owes its mask.
void fw_update_multi_passed_100ms();
// The status frame for the host (FW_UPDATE_MULTI_STATUS_SIZE bytes, all written).
void fw_update_multi_get_status(uint8_t* frame);

// Read-only views of the state, for the status frame, the console and tests.
struct FwUpdateMultiView {
  uint8_t fwupdState;
  uint8_t fwDeviceType;
  uint8_t fwDeviceUsecase;
  uint8_t fwDeviceOptions;
  uint16_t numPackets;
  uint8_t fwUpdateNumber;
  uint8_t fwUpdateIteration;
  uint32_t fwUpdateFinishedBlocks;
  double nextPacketTxTime_sec;
};
FwUpdateMultiView fw_update_multi_view();
// Process start and tests: no update has run; the first init takes update number 0.
void fw_update_multi_reset();
