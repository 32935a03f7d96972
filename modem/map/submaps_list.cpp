/*
 * Stores submap pointers in an array that grows by one entry when full, and keeps an id index
 * beside it for direct lookup. Every reallocation of a SubmapsList goes through the virtual
 * allocate, which copies the pointers and then rebuilds the index. Removal deletes the submap,
 * closes the gap and shrinks the array, which also renumbers the slots.
 */
#include "map/submaps_list.h"

#include <cstring>

#include "map/submap.h"

SubmapPointerArray::~SubmapPointerArray() { delete[] submaps; }

Submap* SubmapPointerArray::add(Submap* submap) {
  if (currentCount >= kMaxSubmaps) return nullptr;
  if (currentCount >= allocatedCount) allocate(static_cast<uint8_t>(allocatedCount + 1));
  submaps[currentCount++] = submap;
  return submap;
}

void SubmapPointerArray::allocate(uint8_t n) {
  Submap** fresh = n ? new Submap*[n]() : nullptr;
  const uint8_t keep = currentCount < n ? currentCount : n;
  if (keep) std::memcpy(fresh, submaps, keep * sizeof(Submap*));
  delete[] submaps;
  submaps = fresh;
  allocatedCount = n;
  currentCount = keep;
}

Submap* SubmapPointerArray::getSubmap(uint8_t index) const {
  return index < currentCount ? submaps[index] : nullptr;
}

Submap* SubmapsList::add(Submap* submap) {
  if (!SubmapPointerArray::add(submap)) return nullptr;
  // Without a reallocation nothing rebuilds the index, so the new slot is entered here; an id
  // already present keeps its first slot.
  if (submap && slotOfId[submap->id] == 255) slotOfId[submap->id] = static_cast<uint8_t>(currentCount - 1);
  return submap;
}

void SubmapsList::allocate(uint8_t n) {
  SubmapPointerArray::allocate(n);
  reindex();
}

void SubmapsList::reindex() {
  std::memset(slotOfId, 255, sizeof slotOfId);
  // Runs downwards so that the lowest slot is written last and wins for a repeated id.
  for (uint8_t i = currentCount; i-- > 0;)
    if (submaps[i]) slotOfId[submaps[i]->id] = i;
}

void SubmapsList::remove(uint8_t id) {
  const uint8_t index = findSubmapIndex(id);
  if (index == 255) return;
  delete submaps[index];
  for (uint8_t i = index; i + 1 < currentCount; i++) submaps[i] = submaps[i + 1];
  currentCount--;
  allocate(currentCount);
}

void SubmapsList::removeAll() {
  for (uint8_t i = 0; i < currentCount; i++) delete submaps[i];
  // Zeroed before allocate, whose reindex would otherwise read the deleted submaps.
  currentCount = 0;
  allocate(1);
}

void SubmapsList::removeAllExcept0() {
  for (uint8_t i = 1; i < currentCount; i++) delete submaps[i];
  if (currentCount > 1) currentCount = 1;
  allocate(1);
}
