// Array of device pointers, looked up by address, grown and shrunk by reallocation.
// The list never owns the devices: its destructor frees only the pointer array.
// At most 255 entries (the count is 8-bit): an add beyond that is refused.
// An address index (address to slot) makes every lookup by address constant time; each
// function that changes the list keeps it in step, so nothing else may edit the slots,
// and a listed device's address is set before it is added and never changed in place.
#pragma once

#include <cstdint>

class Device;

class DevicesList {
 public:
  static constexpr uint8_t kMaxDevices = 255;

  DevicesList();
  DevicesList(const DevicesList&) = delete;
  DevicesList& operator=(const DevicesList&) = delete;
  virtual ~DevicesList();

  // Replaces the pointer of an entry with the same address, else appends. Returns the
  // entry's index, or 255 when the list is full (a console line says so).
  uint8_t add(Device* dev);
  // Takes the entry out (later entries move down one place); null when absent.
  Device* remove(uint8_t address);
  uint8_t findIndex(uint8_t address) const { return slotOf[address]; }  // 255 when absent
  bool isInList(uint8_t address) const { return findIndex(address) != 255; }
  Device* getByIndex(uint8_t index) const { return index < currentCount ? devices[index] : nullptr; }
  Device* getByAdr(uint8_t address) const { return getByIndex(slotOf[address]); }
  uint8_t findByPointer(const Device* dev) const;  // index, 255 when absent
  // Puts another object into the slot at index (the slot keeps its place).
  bool replaceAt(uint8_t index, Device* dev);
  // Storage for n pointers (rounded up to a multiple of 4, 4 for 0); the count is cut to n.
  void allocate(uint8_t n);
  void reallocate() { allocate(currentCount); }
  void clear();

  uint8_t getCount() const { return currentCount; }
  uint8_t getAllocatedCount() const { return allocatedCount; }

 private:
  // The first slot holding the address, as a scan from slot 0 would find it.
  uint8_t scanFor(uint8_t address) const;
  void reindex();

  Device** devices = nullptr;
  uint8_t currentCount = 0;
  uint8_t allocatedCount = 0;
  uint8_t slotOf[256];
};
