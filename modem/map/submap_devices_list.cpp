/*
 * Keeps a submap's members in a heap array sized exactly to their count, with each address held
 * once. Adding a new address or removing a known one ends in allocate, which copies the kept
 * entries into a fresh block, so entry pointers taken earlier no longer hold.
 */
#include "map/submap_types.h"

SubmapDevice* SubmapDevicesList::add(uint8_t addr) {
  const uint8_t index = findIndex(addr);
  if (index != 255) return &devices[index];
  allocate(static_cast<uint8_t>(currentCount + 1));
  SubmapDevice* entry = &devices[currentCount - 1];
  entry->address = addr;
  return entry;
}

uint8_t SubmapDevicesList::remove(uint8_t addr) {
  const uint8_t index = findIndex(addr);
  if (index == 255) return 255;
  // The gap must close before allocate shrinks the array, since allocate keeps the leading
  // entries: removing B from A, B, C leaves A, C.
  for (uint8_t i = index; i + 1 < currentCount; i++) devices[i] = devices[i + 1];
  allocate(static_cast<uint8_t>(currentCount - 1));
  return addr;
}

uint8_t SubmapDevicesList::findIndex(uint8_t addr) const {
  for (uint8_t i = 0; i < currentCount; i++) {
    if (devices[i].address == addr) return i;
  }
  return 255;
}

SubmapDevice* SubmapDevicesList::getAnother(uint8_t addr) const {
  for (uint8_t i = 0; i < currentCount; i++) {
    if (devices[i].address != addr) return &devices[i];
  }
  return nullptr;
}

void SubmapDevicesList::allocate(uint8_t n) {
  SubmapDevice* fresh = n ? new SubmapDevice[n] : nullptr;
  const uint8_t keep = currentCount < n ? currentCount : n;
  for (uint8_t i = 0; i < keep; i++) fresh[i] = devices[i];
  delete[] devices;
  devices = fresh;
  currentCount = n;
}

void SubmapDevicesList::freeDynRam() {
  delete[] devices;
  devices = nullptr;
  currentCount = 0;
}
