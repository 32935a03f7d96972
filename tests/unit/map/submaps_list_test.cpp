// The submap list's id index against a plain scan of its slots, after every step of a
// seeded mix of adds (repeated ids included), removals, clears and reallocations.
#include <gtest/gtest.h>

#include <random>

#include "map/submap.h"
#include "map/submaps_list.h"

namespace {

void expectIndexMatchesScan(const SubmapsList& list, int step) {
  for (unsigned id = 0; id < 256; ++id) {
    uint8_t first = 255;
    for (uint8_t i = 0; i < list.getCount() && first == 255; ++i)
      if (list.getSubmap(i)->id == id) first = i;
    ASSERT_EQ(list.findSubmapIndex(static_cast<uint8_t>(id)), first) << "id " << id << " after step " << step;
    ASSERT_EQ(list.findSubmap(static_cast<uint8_t>(id)), list.getSubmap(first)) << id;
  }
}

TEST(SubmapsListIndex, StaysInStepWithTheSlots) {
  std::mt19937 rng(1231u);
  SubmapsList list;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 20;
    const uint8_t id = static_cast<uint8_t>(rng() % 48);
    if (op < 11) {
      auto* sm = new Submap(id);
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
    expectIndexMatchesScan(list, step);
    if (testing::Test::HasFatalFailure()) break;
  }
  list.removeAll();
}

TEST(SubmapsListIndex, FullListRefusesAndKeepsItsIndex) {
  SubmapsList list;
  for (unsigned id = 0; id < SubmapPointerArray::kMaxSubmaps; ++id)
    ASSERT_NE(list.add(new Submap(static_cast<uint8_t>(id))), nullptr);
  Submap extra(254);
  EXPECT_EQ(list.add(&extra), nullptr);
  EXPECT_EQ(list.findSubmap(254), nullptr);
  EXPECT_EQ(list.findSubmapIndex(253), 253);
  list.remove(0);
  EXPECT_EQ(list.findSubmapIndex(253), 252);
  EXPECT_EQ(list.findSubmap(0), nullptr);
  list.removeAll();
}

}  // namespace
