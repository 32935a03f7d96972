/*
 * Manages a beacon reader's life and gives other threads access to what it received. The order is
 * nimbetCreate, nimbetStart, then nimbetStop or nimbetJoin, and nimbetDestroy last. While the
 * thread runs, received records are read under lock_, mostly by copying them out.
 */
#include "nimbet/nimbet.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "nimbet/nimbet_reader.h"

namespace qxrobot {

// Both start values lie outside the table's slots 0 to 9 and differ from each other, so they match
// no real port and not one another.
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
    // No thread is started in this case; nimbetJoin then finds nothing joinable and returns at
    // once.
    n->terminationRequired.store(true);
    return;
  }
  {
    // Cleared before the thread exists, so its first data cannot be wiped by this reset.
    std::lock_guard<std::mutex> guard(n->lock_);
    n->positionsBeacons = StationaryBeaconsPositions{};
    n->totalBytesReceived = 0;
  }
  n->thread_ = std::thread(nimbet_reader_thread, n);
}

// Asking for address 5 while the record holds 7 returns an empty record and leaves 7 undelivered
// for a later call. A match is marked processed under the same lock, so two callers cannot both
// get it.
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
  // size is a uint8_t, so at most 255 bytes reach the 256-byte buffer. The flag is set under the
  // same lock, so a holder of lock_ sees block, size and flag together.
  std::memcpy(n->userData4Nimbet.buf, buf, size);
  n->userData4Nimbet.size = size;
  n->userData4Nimbet.sendNeeded = true;
}

uint32_t nimbetTotalBytes(QuorvantixNimbet* n) {
  std::lock_guard<std::mutex> guard(n->lock_);
  return n->totalBytesReceived;
}

namespace {

// The return value is made before the guard is released, so the copy is whole. field must belong
// to n, whose lock is the one taken.
template <class T>
T copyUnderLock(QuorvantixNimbet* n, const T& field) {
  std::lock_guard<std::mutex> guard(n->lock_);
  return field;
}

}  // namespace

// Printing does not mark the position as processed, so it can still be delivered. An x of 1234 mm
// shows as 1.234 in high resolution and 1.23 otherwise.
void nimbetPrintLatestPosition(QuorvantixNimbet* n) {
  std::lock_guard<std::mutex> guard(n->lock_);
  const PositionValue* p = n->positionBuffer;
  if (!p) return;
  const char* line = p->highResolution ? "Address: %d, X: %.3f, Y: %.3f, Z: %.3f, Angle: %.1f  at time T: %u\n"
                                       : "Address: %d, X: %.2f, Y: %.2f, Z: %.2f, Angle: %.1f at time T: %u\n";
  std::printf(line, p->address, p->x / 1000.0, p->y / 1000.0, p->z / 1000.0, p->angle,
              static_cast<unsigned>(p->timestamp));
}

StationaryBeaconsPositions nimbetGetStationaryBeacons(QuorvantixNimbet* n) {
  return copyUnderLock(n, n->positionsBeacons);
}

void nimbetPrintStationaryBeacons(QuorvantixNimbet* n) {
  // Works on a copy, so lock_ is not held during the console output.
  const StationaryBeaconsPositions st = nimbetGetStationaryBeacons(n);
  for (uint8_t i = 0; i < st.numBeacons; i++) {
    const StationaryBeaconPosition& b = st.beacons[i];
    std::printf(b.highResolution ? "Stationary beacon: address: %d, X: %.3f, Y: %.3f, Z: %.3f \n"
                                 : "Stationary beacon: address: %d, X: %.2f, Y: %.2f, Z: %.2f \n",
                b.address, b.x / 1000.0, b.y / 1000.0, b.z / 1000.0);
  }
}

RawDistances nimbetGetRawDistances(QuorvantixNimbet* n) { return copyUnderLock(n, n->rawDistances); }

RawIMUValue nimbetGetRawImu(QuorvantixNimbet* n) { return copyUnderLock(n, n->rawIMU); }

void nimbetPrintRawImu(QuorvantixNimbet* n) { std::printf("Raw Yaw: %05d \n", nimbetGetRawImu(n).gyro_z); }

FusionIMUValue nimbetGetFusionImu(QuorvantixNimbet* n) { return copyUnderLock(n, n->fusionIMU); }

void nimbetStop(QuorvantixNimbet* n) {
  std::printf("Stop Quorvantix nimbet \r");
  nimbetJoin(n);
}

// The flag must be set before the wait, as it is the request to end. A second call, or one for a
// reader that never started, finds no joinable thread. The reader thread must not call this on
// itself.
void nimbetJoin(QuorvantixNimbet* n) {
  if (!n) return;
  n->terminationRequired.store(true);
  if (n->thread_.joinable()) n->thread_.join();
}

// Destroying a std::thread that is still joinable ends the whole program, hence the join
// beforehand.
void nimbetDestroy(QuorvantixNimbet* n) {
  if (!n) return;
  delete n->positionBuffer;
  delete n;
}

}  // namespace qxrobot
