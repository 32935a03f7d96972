// Multi-device update tests: the in-process board takes the broadcasts on the fake clock,
// pauses move that clock instead of sleeping, and the update and its busy window start
// from scratch.
#pragma once

#include <vector>

#include "fw_update/fw_remote_update.h"
#include "fw_update/fw_update_multi.h"
#include "platform/seams/qx_platform.h"
#include "unit/radioreq/mb_master_fixture.h"

class FwMultiTest : public MbMasterTest {
 protected:
  void SetUp() override {
    MbMasterTest::SetUp();
    platform_set_sleep_hook([this](uint32_t us) { clock_.advance(us / 1e6); });
    fw_update_multi_reset();
    fw_remote_update_reset();
  }
  void TearDown() override {
    fw_update_multi_reset();
    fw_remote_update_reset();
    platform_set_sleep_hook(nullptr);
    MbMasterTest::TearDown();
  }

  // The host's 127 data bytes after the command id.
  using Data = std::vector<uint8_t>;
  static Data initData(uint8_t type, uint16_t packets, int usecase = -1, int options = -1) {
    Data d(FW_UPDATE_MULTI_STATUS_SIZE - 1, 0);
    d[0] = type;
    d[1] = static_cast<uint8_t>(packets);
    d[2] = static_cast<uint8_t>(packets >> 8);
    if (usecase >= 0) {
      d[3] = 25;
      d[4] = static_cast<uint8_t>(usecase);
      d[5] = static_cast<uint8_t>(options);
    }
    return d;
  }
  static Data packetData(uint16_t index, uint8_t fill) {
    Data d(FW_UPDATE_MULTI_STATUS_SIZE - 1, 0);
    for (uint8_t i = 0; i < FW_PACKET_DATA; ++i) d[1 + i] = static_cast<uint8_t>(fill + i);
    d[33] = static_cast<uint8_t>(index);
    d[34] = static_cast<uint8_t>(index >> 8);
    return d;
  }
  static FwUpdateCmdResult cmd(uint8_t command, const Data& d) { return fw_update_multi_cmd(command, d.data(), d.size()); }
  static FwUpdateCmdResult init(uint8_t type, uint16_t packets, int usecase = -1, int options = -1) {
    return cmd(fwcmdInit, initData(type, packets, usecase, options));
  }
  static FwUpdateCmdResult packet(uint16_t index, uint8_t fill = 0) { return cmd(fwcmdPacket, packetData(index, fill)); }
  static FwUpdateCmdResult endOfPackets() { return cmd(fwcmdEndOfPackets, Data(FW_UPDATE_MULTI_STATUS_SIZE - 1, 0)); }

  static std::vector<uint8_t> status() {
    std::vector<uint8_t> frame(FW_UPDATE_MULTI_STATUS_SIZE, 0xEE);
    fw_update_multi_get_status(frame.data());
    return frame;
  }
  static uint8_t state() { return fw_update_multi_view().fwupdState; }
  static bool statusAsked(const Device* dev) { return router_dev_com_get_access_needed(dev, DEV_RQ_FW_UPDATE_STATUS); }
  // A device's 119 answer as the answer handler takes it, and the exchange's end.
  static void answers(Device* dev, uint32_t mask) {
    router.processFwUpdateStatus(dev->address, mask);
    router_dev_com_clear_access_needed(dev, DEV_RQ_FW_UPDATE_STATUS);
  }
};
