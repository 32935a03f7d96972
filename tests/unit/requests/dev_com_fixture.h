// Tests of the device request layer: the layer and its FIFO start empty, the random
// draws are seeded, and the update-rate setting is restored.
#pragma once

#include <cstdlib>
#include <vector>

#include "../device/router_fixture.h"
#include "Device/device_requests.h"
#include "router/router_dev_com.h"
#include "soft_functions/cflash.h"

class DevComFixture : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    savedRate_ = saveable_data_cflash.router_saveable.updateRateIndex;
    router_dev_com_init();
    std::srand(7);
  }

  void TearDown() override {
    router_dev_com_init();
    saveable_data_cflash.router_saveable.updateRateIndex = savedRate_;
    RouterFixture::TearDown();
  }

  // The FIFO as (address, id) pairs from the head, read without changing it.
  static std::vector<std::pair<uint8_t, uint8_t>> fifoContents() {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    std::vector<DeviceRqFifoItem> taken;
    while (const DeviceRqFifoItem* it = currentFifoRequest()) {
      out.emplace_back(it->address, it->requestId);
      taken.push_back(*it);
      markFifoRequestProcessed();
    }
    for (const DeviceRqFifoItem& it : taken) addRequestToFifo(it.address, it.requestId, addToTail, it.priorityLevel);
    return out;
  }

  // Takes the next request as the radio driver would; false when none is sent.
  static bool dispatch(uint8_t* address = nullptr, uint8_t* id = nullptr) {
    uint8_t a = 0, r = 0;
    const bool sent = getNextDeviceRequest(&a, &r);
    if (address) *address = a;
    if (id) *id = r;
    return sent;
  }

  RemoteAccessStatus raiseInternal(Device* dev, uint8_t id, uint8_t options = 0) {
    return router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_NORMAL, drsInternal, options);
  }

 private:
  uint8_t savedRate_ = 0;
};
