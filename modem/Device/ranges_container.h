// Table of distances measured from one device to the others: one entry per other
// address, unordered, at most 255 entries. The storage is part of the record, so a
// copied table is a full, independent copy. An address index (address to entry) makes
// every lookup constant time; only this class's functions change the entries, and an
// entry's address is never changed in place.
#pragma once

#include <cstdint>

constexpr uint8_t RANGE_FLAG_NOT_USEFUL = 0x01;
constexpr uint8_t RANGE_FLAG_FROZEN = 0x02;
constexpr uint8_t RANGE_FLAG_UNSELECTED = 0x04;
constexpr uint8_t RANGE_FLAG_NOT_UPDATED = 0x08;
constexpr uint8_t RANGE_FLAG_CYCLE_UPDATED = 0x10;

// Host range-flag read and write: 32 pairs {address, flags}.
constexpr uint8_t RANGES_FLAGS_BUFFER_PAIRS = 32;

struct RangeTuple {
  uint8_t to = 0;
  uint32_t range3d = 0;  // mm
  uint8_t flags = 0;
};

class RangesContainer {
 public:
  static constexpr uint8_t kMaxEntries = 255;

  RangesContainer() { reindex(); }
  RangesContainer(const RangesContainer&) = default;
  RangesContainer& operator=(const RangesContainer&) = default;
  virtual ~RangesContainer() = default;

  // Replaces the entry of the same address (flags become the tuple's plus 0x10) or
  // appends one with 0x10 added. False when the table is full and the address is new.
  bool add(RangeTuple t);
  // A frozen entry only gets 0x10 (result false); otherwise add() without 0x08.
  bool addIfNotFrozen(RangeTuple t);
  RangeTuple* find(uint8_t address);
  const RangeTuple* find(uint8_t address) const;
  uint8_t findId(uint8_t address) const { return slotOf[address]; }  // 255 when absent
  bool remove(uint8_t address);
  void clear();
  void freeDynRam() { clear(); }
  void allocate(uint8_t n);
  void reallocate() {}
  void selectAll();
  void forceCycleUpdated(bool v);
  bool isRangeUnuseful(uint8_t address) const;
  bool isCleared() const { return false; }
  // Writes {to, flags} of the first min(count, 32) entries; the rest of buf is untouched.
  void fillFlagsBuffer(uint8_t* buf) const;
  // Reads 32 {address, flags} pairs; true when any entry changed.
  bool setFlagsFromBuffer(const uint8_t* buf);

  uint8_t getCount() const { return currentCount; }
  const RangeTuple* getByIndex(uint8_t index) const { return index < currentCount ? &tuplesArray[index] : nullptr; }
  RangeTuple* getByIndex(uint8_t index) { return index < currentCount ? &tuplesArray[index] : nullptr; }

 private:
  // The first entry holding each address, as a scan from entry 0 would find it.
  void reindex();

  RangeTuple tuplesArray[256] = {};
  uint8_t currentCount = 0;
  uint8_t slotOf[256];
};
