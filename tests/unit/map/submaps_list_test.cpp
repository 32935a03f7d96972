// The submap list's id index against a plain scan of its slots, after every step of a
// seeded mix of adds (repeated ids included), removals, clears and reallocations.
#include <gtest/gtest.h>

#include <random>

#include "map/submap.h"
#include "map/submaps_list.h"
#include "support/index_check.h"

namespace {

::testing::AssertionResult indexMatchesScan(const SubmapsList& list) {
  // The leading :: selects the shared helper, as this function has the same name. It gets the slot
  // count, the id in a slot and the lookup under test.
  return ::indexMatchesScan(
      list.getCount(), [&](unsigned i) { return list.getSubmap(static_cast<uint8_t>(i))->id; },
      [&](uint8_t id) {
        const uint8_t i = list.findSubmapIndex(id);
        // The two lookups must agree; if not, 256 is returned, which no uint8_t slot index can
        // equal.
        return list.findSubmap(id) == list.getSubmap(i) ? i : 256u;
      });
}

TEST(SubmapsListIndex, StaysInStepWithTheSlots) {
  // The fixed seed repeats the same steps on every run.
  std::mt19937 rng(1231u);
  SubmapsList list;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 20;
    const uint8_t id = static_cast<uint8_t>(rng() % 48);
    if (op < 11) {
      auto* sm = new Submap(id);
      // A refused submap still belongs to the caller and would leak here.
      if (!list.add(sm)) delete sm;
    } else if (op < 17) {
      list.remove(id);
    } else if (op == 17) {
      list.allocate(list.getCount());
    } else if (op == 18 && rng() % 4 == 0) {
      list.removeAllExcept0();
    } else if (op == 19 && rng() % 4 == 0) {
      list.removeAll();
    }
    ASSERT_TRUE(indexMatchesScan(list)) << "after step " << step;
  }
  list.removeAll();
}

TEST(SubmapsListIndex, FullListRefusesAndKeepsItsIndex) {
  SubmapsList list;
  for (unsigned id = 0; id < SubmapPointerArray::kMaxSubmaps; ++id)
    ASSERT_NE(list.add(new Submap(static_cast<uint8_t>(id))), nullptr);
  // Lives on the stack, so the list must refuse it and not take ownership.
  Submap extra(254);
  EXPECT_EQ(list.add(&extra), nullptr);
  EXPECT_EQ(list.findSubmap(254), nullptr);
  EXPECT_EQ(list.findSubmapIndex(253), 253);
  list.remove(0);
  // Removing slot 0 moves the others down, so their index entries must drop by one.
  EXPECT_EQ(list.findSubmapIndex(253), 252);
  EXPECT_EQ(list.findSubmap(0), nullptr);
  list.removeAll();
}

}  // namespace
