// The multi-device update's host commands: the input is cut into commands of up to 128
// bytes, [command][data...]; bit 7 of a command byte also answers every raised status
// request with the mask in data bytes 0-3 and runs the 100 ms tick. Pauses move a clock
// of the target's own, so pacing costs no time. Checked after each command: a refused
// command changes neither the update nor any device's part in it; the state stays 0 to 4,
// the image at most 8192 packets and the update number at most 254; the status frame
// writes its 128 bytes and no more, with 1 at byte 77, zeros at 4-7 and after the
// blocks' percents, and no percent above 100; every broadcast carries 40 bytes with an
// index inside its count.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_host_board.h"
#include "fw_update/fw_remote_update.h"
#include "fw_update/fw_update_multi.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "soft_functions/cc_radio.h"

namespace {

using fuzzscratch::require;

qxsim::SimMotherboard* board = nullptr;
double clockSec = 1000.0;
constexpr uint8_t kDevices[][2] = {{5, 22}, {6, 23}, {7, 30}, {9, 22}};
constexpr uint8_t kAnswerFlag = 0x80;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  board = fuzzhost::startBoard("qx_fuzz_fw_multi");
  platform_set_monotonic_clock([](timespec* ts) {
    ts->tv_sec = static_cast<time_t>(clockSec);
    ts->tv_nsec = static_cast<long>((clockSec - static_cast<double>(ts->tv_sec)) * 1e9);
    return 0;
  });
  platform_set_sleep_hook([](uint32_t us) { clockSec += us / 1e6; });
  ccRadioSettings.radioBitRate = 500000;  // the link's own pauses last a frame's air time
  for (const auto& d : kDevices) router.addDevice(d[0], amActiveVisible, nullptr)->version.device_type = d[1];
}

struct Snapshot {
  FwUpdateMultiView view;
  uint8_t status[sizeof kDevices / sizeof kDevices[0]];
  uint32_t mask[sizeof kDevices / sizeof kDevices[0]];
  bool asked[sizeof kDevices / sizeof kDevices[0]];
};

Snapshot snapshot() {
  Snapshot s{};
  s.view = fw_update_multi_view();
  for (size_t i = 0; i < sizeof kDevices / sizeof kDevices[0]; ++i) {
    const Device* d = router.findDevice(kDevices[i][0]);
    s.status[i] = d->transmitPacketsStatus;
    s.mask[i] = d->transmitPacketBlocksMask;
    s.asked[i] = router_dev_com_get_access_needed(d, DEV_RQ_FW_UPDATE_STATUS);
  }
  return s;
}

bool same(const Snapshot& a, const Snapshot& b) {
  const FwUpdateMultiView &x = a.view, &y = b.view;
  return x.fwupdState == y.fwupdState && x.fwDeviceType == y.fwDeviceType && x.fwDeviceUsecase == y.fwDeviceUsecase &&
         x.fwDeviceOptions == y.fwDeviceOptions && x.numPackets == y.numPackets &&
         x.fwUpdateNumber == y.fwUpdateNumber && x.fwUpdateIteration == y.fwUpdateIteration &&
         x.fwUpdateFinishedBlocks == y.fwUpdateFinishedBlocks && std::memcmp(a.status, b.status, sizeof a.status) == 0 &&
         std::memcmp(a.mask, b.mask, sizeof a.mask) == 0 && std::memcmp(a.asked, b.asked, sizeof a.asked) == 0;
}

void answerAll(uint32_t mask) {
  for (const auto& d : kDevices) {
    Device* dev = router.findDevice(d[0]);
    if (!router_dev_com_get_access_needed(dev, DEV_RQ_FW_UPDATE_STATUS)) continue;
    router.processFwUpdateStatus(d[0], mask);
    router_dev_com_clear_access_needed(dev, DEV_RQ_FW_UPDATE_STATUS);
  }
}

void checkStatusFrame() {
  uint8_t frame[FW_UPDATE_MULTI_STATUS_SIZE + 1];
  std::memset(frame, 0xA5, sizeof frame);
  fw_update_multi_get_status(frame);
  require(frame[FW_UPDATE_MULTI_STATUS_SIZE] == 0xA5);
  require(frame[76] <= fwumFinishedFailed && frame[77] == 1);
  for (int i = 4; i < 8; ++i) require(frame[i] == 0);
  const uint8_t blocks = frame[8];
  require(frame[9] == 0 && blocks <= FW_BLOCKS_MAX);
  for (int i = 78; i < FW_UPDATE_MULTI_STATUS_SIZE; ++i) require(i - 78 < blocks ? frame[i] <= 100 : frame[i] == 0);
}

void checkBroadcasts() {
  for (const qxsim::SimRadioTx& tx : board->radioTx()) {
    if (tx.data.empty() || tx.data[0] != 118) continue;
    require(tx.data.size() == 1u + FW_PACKET_SIZE && tx.address == 0);
    const unsigned index = tx.data[3] | tx.data[4] << 8, count = tx.data[5] | tx.data[6] << 8;
    require(index < count && count <= FW_PACKETS_MAX);
  }
  board->clearCaptures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  setUp();
  fw_update_multi_reset();
  fw_remote_update_reset();
  router_dev_com_init();
  for (const auto& d : kDevices) {
    Device* dev = router.findDevice(d[0]);
    dev->transmitPacketsStatus = 0;
    dev->transmitPacketBlocksMask = 0;
  }
  for (size_t at = 0; at < size; at += FW_UPDATE_MULTI_STATUS_SIZE) {
    const size_t n = size - at < FW_UPDATE_MULTI_STATUS_SIZE ? size - at : FW_UPDATE_MULTI_STATUS_SIZE;
    // The command's data in a buffer of exactly its size, so a read past it shows.
    const std::vector<uint8_t> cmd(data + at + 1, data + at + n);
    const Snapshot before = snapshot();
    const FwUpdateCmdResult r = fw_update_multi_cmd(data[at] & ~kAnswerFlag, cmd.data(), cmd.size());
    require(r == fwc_Ok || r == fwc_Refused);
    if (r != fwc_Ok) require(same(before, snapshot()));
    const FwUpdateMultiView v = fw_update_multi_view();
    require(v.fwupdState <= fwumFinishedFailed && v.numPackets <= FW_PACKETS_MAX && v.fwUpdateNumber <= 254);
    if ((data[at] & kAnswerFlag) && cmd.size() >= 4) {
      uint32_t mask = 0;
      std::memcpy(&mask, cmd.data(), 4);
      answerAll(mask);
      fw_update_multi_passed_100ms();
    }
    checkStatusFrame();
    checkBroadcasts();
  }
  return 0;
}
