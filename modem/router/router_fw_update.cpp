// The router's side of the multi-device firmware update: which devices take part, the
// status rounds over request 46, and the blocks every device holds.
#include "Device/device_kinds.h"
#include "Device/device_requests.h"
#include "fw_update/fw_remote_update.h"
#include "fw_update/fw_update_multi.h"
#include "router/router.h"
#include "router/router_dev_com.h"

namespace {

enum FwDeviceStatus : uint8_t { fwdNotTaking = 0, fwdTaking = 1, fwdHasAll = 2, fwdFirstReadDue = 3 };

// Internal, retried on failure; no host waits for the answer.
constexpr uint8_t kStatusRequestMode = 3;

bool ofProduct(const Device* dev, uint8_t type, uint8_t usecase, uint8_t options) {
  const DeviceVersion& v = dev->version;
  return deviceIsSameProduct(v.device_type, v.usecase, v.options, type, usecase, options);
}

bool visibleOfProduct(const Device* dev, uint8_t type, uint8_t usecase, uint8_t options) {
  return dev->isActiveVisible() && ofProduct(dev, type, usecase, options);
}

}  // namespace

void Router::initFwUpdateActiveBeacons(uint8_t type, uint8_t usecase, uint8_t options) {
  for (uint8_t i = 1; i < getDevicesCount(); ++i) {
    Device* dev = getDevice(i);
    dev->transmitPacketsStatus = visibleOfProduct(dev, type, usecase, options) ? fwdTaking : fwdNotTaking;
  }
}

void Router::initReadFwUpdateStatus(uint8_t type, uint8_t usecase, uint8_t options, uint8_t blocks,
                                    uint8_t iteration) {
  for (uint8_t i = 1; i < getDevicesCount(); ++i) {
    Device* dev = getDevice(i);
    if (dev->transmitPacketsStatus == fwdNotTaking) continue;
    dev->transmitPacketsStatus = fwdTaking;
    if (!visibleOfProduct(dev, type, usecase, options)) continue;
    if (iteration == 0) {
      dev->transmitPacketBlocksMask = 0;
      dev->transmitPacketsStatus = fwdFirstReadDue;
    }
    if (dev->transmitPacketBlocksOk(blocks)) continue;
    fw_remote_update_state_set();
    router_dev_com_set_access_needed(dev, DEV_RQ_FW_UPDATE_STATUS, kStatusRequestMode, drsInternal, 0);
  }
}

uint32_t Router::fwUpdateFinishedBlocks(uint8_t type, uint8_t usecase, uint8_t options, uint8_t blocks) {
  uint32_t finished = fw_update_blocks_mask(blocks);
  for (uint8_t i = 1; i < getDevicesCount(); ++i) {
    Device* dev = getDevice(i);
    if (dev->transmitPacketsStatus == fwdNotTaking || !visibleOfProduct(dev, type, usecase, options)) continue;
    finished &= dev->transmitPacketBlocksMask;
    if (dev->transmitPacketBlocksOk(blocks)) dev->transmitPacketsStatus = fwdHasAll;
  }
  return finished;
}

bool Router::checkReadFwUpdateStatus() const {
  for (uint8_t i = 1; i < getDevicesCount(); ++i) {
    const Device* dev = getDevice(i);
    if (dev->isActiveVisible() && getDeviceRequestFlag(dev, DEV_RQ_FW_UPDATE_STATUS)) return false;
  }
  return true;
}

void Router::processFwUpdateStatus(uint8_t address, uint32_t mask) {
  if (Device* dev = findDevice(address)) dev->transmitPacketBlocksMask = mask;
}

// A lost device that is kept in its frozen submap would otherwise be asked for its mask
// for ever, each retry taking the radio for the busy window long after the update ended.
// The next round asks again every device it needs.
void Router::endReadFwUpdateStatus() {
  for (uint8_t i = 1; i < getDevicesCount(); ++i) router_dev_com_clear_access_needed(getDevice(i), DEV_RQ_FW_UPDATE_STATUS);
}
