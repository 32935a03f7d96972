// Arrays of submap pointers grown one entry at a time and shrunk to the exact count.
// SubmapsList owns its submaps (removing one deletes it); SubmapsLinkList only points.
#pragma once

#include <cstdint>

class Submap;

// Shared storage of both lists: the array, its use and its size.
class SubmapPointerArray {
 public:
  static constexpr uint8_t kMaxSubmaps = 254;

  SubmapPointerArray() { allocate(4); }
  virtual ~SubmapPointerArray();
  SubmapPointerArray(const SubmapPointerArray&) = delete;
  SubmapPointerArray& operator=(const SubmapPointerArray&) = delete;

  // Appends; null (nothing added) once the list holds 254 entries.
  Submap* add(Submap* submap);
  // A new array of exactly n pointers with the first entries kept.
  virtual void allocate(uint8_t n);
  Submap* getSubmap(uint8_t index) const;
  uint8_t getCount() const { return currentCount; }

  Submap** submaps = nullptr;
  uint8_t currentCount = 0;
  uint8_t allocatedCount = 0;
};

// Submaps are found by id through an index (id to slot) that add, remove and every
// reallocation keep in step.
class SubmapsList : public SubmapPointerArray {
 public:
  SubmapsList() { reindex(); }

  Submap* add(Submap* submap);
  void allocate(uint8_t n) override;
  uint8_t findSubmapIndex(uint8_t id) const { return slotOfId[id]; }  // 255 when absent
  Submap* findSubmap(uint8_t id) const { return getSubmap(slotOfId[id]); }
  // Deletes the submap and closes the gap keeping the order.
  void remove(uint8_t id);
  void removeAll();
  // Keeps only the first entry.
  void removeAllExcept0();

 private:
  // The first slot holding each id, as a scan from slot 0 would find it.
  void reindex();

  uint8_t slotOfId[256];
};

class SubmapsLinkList : public SubmapPointerArray {
 public:
  void clear() {
    currentCount = 0;
    allocate(4);
  }
};
