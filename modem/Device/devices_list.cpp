/*
 * Keeps device pointers in a packed array, in the order they were added, with slotOf as an index
 * from radio address to slot. Whatever moves or replaces pointers must bring slotOf up to date,
 * either for single addresses or through reindex. The list does not own the records: removing,
 * clearing and destroying it free at most the pointer array.
 */
#include "Device/devices_list.h"

#include <cstdio>
#include <cstring>

#include "Device/device.h"

DevicesList::DevicesList() { reindex(); }

DevicesList::~DevicesList() { delete[] devices; }

uint8_t DevicesList::add(Device* dev) {
  if (!dev) return 255;
  const uint8_t existing = findIndex(dev->address);
  if (existing != 255) {
    // A known address keeps its slot and gets the new pointer; the old record is not deleted.
    devices[existing] = dev;
    return existing;
  }
  if (currentCount >= kMaxDevices) {
    printf("Devices list full (%u), device %u not added\r\n", static_cast<unsigned>(currentCount),
           static_cast<unsigned>(dev->address));
    return 255;
  }
  if (currentCount >= allocatedCount || !devices) allocate(static_cast<uint8_t>(currentCount + 1));
  devices[currentCount] = dev;
  // Needed even after allocate, whose re-indexing ran before the new pointer was stored.
  slotOf[dev->address] = currentCount;
  return currentCount++;
}

// Hands the record back to the caller, still alive, or null for an unknown address.
Device* DevicesList::remove(uint8_t address) {
  const uint8_t i = findIndex(address);
  if (i == 255) return nullptr;
  Device* dev = devices[i];
  for (uint8_t k = i; k + 1 < currentCount; ++k) devices[k] = devices[k + 1];
  --currentCount;
  reallocate();  // re-indexes the slots that moved down
  return dev;
}

uint8_t DevicesList::scanFor(uint8_t address) const {
  for (uint8_t i = 0; i < currentCount; ++i)
    if (devices[i] && devices[i]->address == address) return i;
  return 255;
}

void DevicesList::reindex() {
  std::memset(slotOf, 255, sizeof slotOf);
  // Runs from the last slot down, so when two records share an address the lower slot is written
  // last and wins, as in scanFor.
  for (uint8_t i = currentCount; i-- > 0;)
    if (devices[i]) slotOf[devices[i]->address] = i;
}

uint8_t DevicesList::findByPointer(const Device* dev) const {
  for (uint8_t i = 0; i < currentCount; ++i)
    if (devices[i] == dev) return i;
  return 255;
}

bool DevicesList::replaceAt(uint8_t index, Device* dev) {
  if (index >= currentCount || !dev) return false;
  // Read before the slot is overwritten, since the old address is needed to correct its index
  // entry.
  const uint8_t oldAddress = devices[index]->address;
  devices[index] = dev;
  // Another address in the slot (no caller does this today): both addresses are looked
  // up again, so a duplicate keeps answering with its first slot.
  if (dev->address != oldAddress) {
    slotOf[oldAddress] = scanFor(oldAddress);
    slotOf[dev->address] = scanFor(dev->address);
  }
  return true;
}

void DevicesList::allocate(uint8_t n) {
  // Rounds up to a multiple of four: 5 gives 8 slots, and 0 still gives 4. allocatedCount keeps
  // the requested number, not the rounded one.
  const unsigned slots = n == 0 ? 4u : (n + 3u) / 4u * 4u;
  Device** fresh = new Device*[slots]();
  // A smaller n cuts the list; the pointers beyond it are dropped without deleting their records.
  const uint8_t keep = n < currentCount ? n : currentCount;
  for (uint8_t i = 0; i < keep; ++i) fresh[i] = devices[i];
  delete[] devices;
  devices = fresh;
  allocatedCount = n;
  currentCount = keep;
  reindex();
}

void DevicesList::clear() {
  delete[] devices;
  devices = nullptr;
  currentCount = 0;
  allocatedCount = 0;
  reindex();
}
