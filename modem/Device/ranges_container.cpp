/*
 * Keeps one distance entry per address in a packed array, with slotOf giving the entry for each
 * address. New entries go to the end, and functions that move entries or restore a count rebuild
 * the index, so a lookup never searches. Flag bits decide whether a measurement may replace an
 * entry.
 */
#include "Device/ranges_container.h"

#include <cstring>

bool RangesContainer::add(RangeTuple t) {
  t.flags |= RANGE_FLAG_CYCLE_UPDATED;
  if (RangeTuple* e = find(t.to)) {
    e->range3d = t.range3d;
    e->flags = t.flags;
    return true;
  }
  if (currentCount >= kMaxEntries) return false;
  slotOf[t.to] = currentCount;
  tuplesArray[currentCount++] = t;
  return true;
}

bool RangesContainer::addIfNotFrozen(RangeTuple t) {
  if (RangeTuple* e = find(t.to)) {
    // A frozen entry keeps its distance and is only marked as seen in this cycle.
    if (e->flags & RANGE_FLAG_FROZEN) {
      e->flags |= RANGE_FLAG_CYCLE_UPDATED;
      return false;
    }
  }
  t.flags &= static_cast<uint8_t>(~RANGE_FLAG_NOT_UPDATED);
  return add(t);
}

const RangeTuple* RangesContainer::find(uint8_t address) const {
  const uint8_t i = findId(address);
  return i == 255 ? nullptr : &tuplesArray[i];
}

RangeTuple* RangesContainer::find(uint8_t address) {
  const uint8_t i = findId(address);
  return i == 255 ? nullptr : &tuplesArray[i];
}

void RangesContainer::reindex() {
  std::memset(slotOf, 255, sizeof slotOf);
  // Runs from the last entry to the first, so if an address occurs twice the lower entry wins.
  for (uint8_t i = currentCount; i-- > 0;) slotOf[tuplesArray[i].to] = i;
}

void RangesContainer::clear() {
  // Only addresses in use need resetting, which spares refilling the whole index.
  for (uint8_t i = 0; i < currentCount; ++i) slotOf[tuplesArray[i].to] = 255;
  currentCount = 0;
}

bool RangesContainer::remove(uint8_t address) {
  const uint8_t i = findId(address);
  if (i == 255) return false;
  for (uint8_t k = i; k + 1 < currentCount; ++k) tuplesArray[k] = tuplesArray[k + 1];
  --currentCount;
  // Every entry behind the removed one has moved down a place, so their index values are out of
  // date.
  reindex();
  return true;
}

// The entries up to n come back as they were left (a shrink and regrow shows the old
// ones again), so the index is built from them.
void RangesContainer::allocate(uint8_t n) {
  currentCount = n > kMaxEntries ? kMaxEntries : n;
  reindex();
}

void RangesContainer::selectAll() {
  for (uint8_t i = 0; i < currentCount; ++i) tuplesArray[i].flags &= static_cast<uint8_t>(~RANGE_FLAG_UNSELECTED);
}

void RangesContainer::forceCycleUpdated(bool v) {
  for (uint8_t i = 0; i < currentCount; ++i) {
    if (v)
      tuplesArray[i].flags |= RANGE_FLAG_CYCLE_UPDATED;
    else
      tuplesArray[i].flags &= static_cast<uint8_t>(~RANGE_FLAG_CYCLE_UPDATED);
  }
}

bool RangesContainer::isRangeUnuseful(uint8_t address) const {
  const RangeTuple* e = find(address);
  return e && (e->flags & RANGE_FLAG_NOT_USEFUL);
}

void RangesContainer::fillFlagsBuffer(uint8_t* buf) const {
  for (uint8_t i = 0; i < currentCount && i < RANGES_FLAGS_BUFFER_PAIRS; ++i) {
    buf[2 * i] = tuplesArray[i].to;
    buf[2 * i + 1] = tuplesArray[i].flags;
  }
}

bool RangesContainer::setFlagsFromBuffer(const uint8_t* buf) {
  bool changed = false;
  for (uint8_t i = 0; i < RANGES_FLAGS_BUFFER_PAIRS; ++i) {
    RangeTuple* e = find(buf[2 * i]);
    uint8_t flags = buf[2 * i + 1];
    if (!e || e->flags == flags) continue;
    // An entry released from freezing still has its old distance and is marked so: 0x02
    // overwritten with 0x00 is stored as 0x08. addIfNotFrozen drops that mark with the next
    // measurement.
    if ((e->flags & RANGE_FLAG_FROZEN) && !(flags & RANGE_FLAG_FROZEN)) flags |= RANGE_FLAG_NOT_UPDATED;
    e->flags = flags;
    changed = true;
  }
  return changed;
}
