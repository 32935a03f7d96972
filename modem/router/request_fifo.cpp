// The ring of queued device requests. Positions are taken modulo the slot count; one
// slot always stays free, so equal positions mean empty.
#include "Device/device.h"
#include "router/router.h"
#include "router/router_dev_com_state.h"

namespace {

constexpr uint8_t kSlotMask = DEVICE_RQ_FIFO_SLOTS - 1;
static_assert((DEVICE_RQ_FIFO_SLOTS & kSlotMask) == 0, "the ring size is a power of two");

uint8_t next(uint8_t pos) { return static_cast<uint8_t>((pos + 1) & kSlotMask); }
uint8_t prev(uint8_t pos) { return static_cast<uint8_t>((pos + kSlotMask) & kSlotMask); }

// Shifts the entries after pos one slot towards the head and steps the fill back.
void closeGapAt(RouterDevComState& s, uint8_t pos) {
  for (uint8_t i = pos; next(i) != s.deviceRqFifoFillPos; i = next(i)) s.deviceRqFifo[i] = s.deviceRqFifo[next(i)];
  s.deviceRqFifoFillPos = prev(s.deviceRqFifoFillPos);
}

}  // namespace

bool requestFifoEmpty() { return devComState().deviceRqFifoFillPos == devComState().deviceRqFifoProcessPos; }

bool requestFifoFilled() {
  return next(devComState().deviceRqFifoFillPos) == devComState().deviceRqFifoProcessPos;
}

uint8_t requestFifoCount() {
  const RouterDevComState& s = devComState();
  return static_cast<uint8_t>((s.deviceRqFifoFillPos - s.deviceRqFifoProcessPos) & kSlotMask);
}

uint8_t requestFifoPriority(uint8_t requestId) {
  return (requestId == 1 || requestId == 2 || requestId == DEV_RQ_RANGE_RESULT) ? 0 : 1;
}

bool addRequestToFifo(uint8_t address, uint8_t requestId, RqFifoAddMode mode, uint8_t priority) {
  RouterDevComState& s = devComState();
  const DeviceRqFifoItem item{address, requestId, priority};
  if (mode == addToTail) {
    if (requestFifoFilled()) return false;  // the flag stays raised: queued again later
    s.deviceRqFifo[s.deviceRqFifoFillPos] = item;
    s.deviceRqFifoFillPos = next(s.deviceRqFifoFillPos);
    return true;
  }
  if (mode != addToHead) return false;
  // A head insert must not close the ring: equal positions would read as empty and
  // every queued request would be lost. The tail entry gives way instead; its flag
  // stays raised, so the delayed step queues it again.
  if (requestFifoFilled()) s.deviceRqFifoFillPos = prev(s.deviceRqFifoFillPos);
  s.deviceRqFifoProcessPos = prev(s.deviceRqFifoProcessPos);
  s.deviceRqFifo[s.deviceRqFifoProcessPos] = item;
  return true;
}

bool removeRequestFromFifo(uint8_t address, uint8_t requestId) {
  RouterDevComState& s = devComState();
  for (uint8_t i = s.deviceRqFifoProcessPos; i != s.deviceRqFifoFillPos; i = next(i)) {
    const DeviceRqFifoItem& it = s.deviceRqFifo[i];
    if (it.requestId != requestId || (address != 255 && it.address != address)) continue;
    closeGapAt(s, i);
    return true;
  }
  return false;
}

const DeviceRqFifoItem* currentFifoRequest() {
  if (requestFifoEmpty()) return nullptr;
  return &devComState().deviceRqFifo[devComState().deviceRqFifoProcessPos];
}

void markFifoRequestProcessed() {
  if (requestFifoEmpty()) return;
  devComState().deviceRqFifoProcessPos = next(devComState().deviceRqFifoProcessPos);
}

void moveFifoRequestToEndOfQueue() {
  RouterDevComState& s = devComState();
  if (requestFifoCount() < 2) return;
  const DeviceRqFifoItem head = s.deviceRqFifo[s.deviceRqFifoProcessPos];
  closeGapAt(s, s.deviceRqFifoProcessPos);
  s.deviceRqFifo[s.deviceRqFifoFillPos] = head;
  s.deviceRqFifoFillPos = next(s.deviceRqFifoFillPos);
}

void terminateCurrenFifoRequest() {
  const DeviceRqFifoItem* head = currentFifoRequest();
  if (!head) return;
  const DeviceRqFifoItem item = *head;
  // Taken out first, so clearing the request cannot take out a second entry.
  markFifoRequestProcessed();
  router_dev_com_clear_access_needed(router.findDevice(item.address), item.requestId);
}
