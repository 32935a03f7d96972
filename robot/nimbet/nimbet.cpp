#include "nimbet/nimbet.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "nimbet/nimbet_link.h"

namespace qxrobot {

std::atomic<int> selectedPorts[2] = {{100}, {101}};
std::atomic<bool> nimbetRadioChanged{false};

QuorvantixNimbet* nimbetCreate(uint8_t index) {
  QuorvantixNimbet* n = new (std::nothrow) QuorvantixNimbet;
  if (!n) {
    std::printf("Not enough memory");
    return nullptr;
  }
  n->searchPortIndex = index;
  n->ownIndex = index;
  return n;
}

void nimbetStart(QuorvantixNimbet* n) {
  n->positionBuffer = new (std::nothrow) PositionValue;
  if (!n->positionBuffer) {
    if (n->verbose) std::printf("Not enough memory");
    n->terminationRequired.store(true);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    n->positionsBeacons = StationaryBeaconsPositions{};
    n->totalBytesReceived = 0;
  }
  n->thread_ = std::thread(nimbet_reader_thread, n);
}

PositionValue nimbetGetLatestPosition(QuorvantixNimbet* n, int address) {
  std::lock_guard<std::mutex> guard(n->lock_);
  PositionValue* p = n->positionBuffer;
  if (!p || !p->ready || p->processed || (address >= 0 && p->address != address)) return PositionValue{};
  p->processed = true;
  PositionValue out = *p;
  out.ready = true;
  return out;
}

void nimbetQueueUserData(QuorvantixNimbet* n, const uint8_t* buf, uint8_t size) {
  std::lock_guard<std::mutex> guard(n->lock_);
  std::memcpy(n->userData4Nimbet.buf, buf, size);
  n->userData4Nimbet.size = size;
  n->userData4Nimbet.sendNeeded = true;
}

uint32_t nimbetTotalBytes(QuorvantixNimbet* n) {
  std::lock_guard<std::mutex> guard(n->lock_);
  return n->totalBytesReceived;
}

void nimbetJoin(QuorvantixNimbet* n) {
  if (!n) return;
  n->terminationRequired.store(true);
  if (n->thread_.joinable()) n->thread_.join();
}

void nimbetDestroy(QuorvantixNimbet* n) {
  if (!n) return;
  delete n->positionBuffer;
  delete n;
}

}  // namespace qxrobot
