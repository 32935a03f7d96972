/*
 * Exercises RangesContainer, a table of range entries keyed by the one-byte address in their to
 * field: adding, replacing, freezing, removing, filling it up, exchanging flags with the host and
 * copying. Entries are built by the tuple helper and read back through find or getByIndex. The
 * last test drives the same operations at random and compares lookup by address with the entries
 * after each step.
 */
#include <gtest/gtest.h>

#include <random>

#include "Device/ranges_container.h"
#include "support/index_check.h"

namespace {

RangeTuple tuple(uint8_t to, uint32_t mm, uint8_t flags = 0) {
  RangeTuple t;
  t.to = to;
  t.range3d = mm;
  t.flags = flags;
  return t;
}

TEST(RangesContainerTest, AddMarksUpdatedAndReplaces) {
  RangesContainer r;
  EXPECT_TRUE(r.add(tuple(5, 1000)));
  EXPECT_TRUE(r.add(tuple(7, 2000, 0x01)));
  EXPECT_EQ(r.find(5)->flags, RANGE_FLAG_CYCLE_UPDATED);
  EXPECT_TRUE(r.add(tuple(5, 1500, 0x04)));
  EXPECT_EQ(r.getCount(), 2);
  EXPECT_EQ(r.find(5)->range3d, 1500u);
  // The new tuple's 0x04 is stored with the cycle bit 0x10 added, giving 0x14, and the count stays
  // at 2.
  EXPECT_EQ(r.find(5)->flags, 0x14);
  EXPECT_TRUE(r.isRangeUnuseful(7));
  EXPECT_FALSE(r.isRangeUnuseful(5));
  EXPECT_FALSE(r.isRangeUnuseful(9));
  EXPECT_EQ(r.findId(7), 1);
  // 255 means not found; it can't be a real index, since a full table ends at index 254.
  EXPECT_EQ(r.findId(9), 255);
  EXPECT_FALSE(r.isCleared());
}

TEST(RangesContainerTest, FrozenRangeOnlyMarkedUpdated) {
  RangesContainer r;
  r.add(tuple(5, 1000, RANGE_FLAG_FROZEN | RANGE_FLAG_NOT_UPDATED));
  // add sets the cycle bit itself, so it is cleared here to prove that addIfNotFrozen sets it
  // again even when it refuses the new distance.
  r.forceCycleUpdated(false);
  EXPECT_FALSE(r.addIfNotFrozen(tuple(5, 1234)));
  EXPECT_EQ(r.find(5)->range3d, 1000u);
  EXPECT_EQ(r.find(5)->flags, RANGE_FLAG_FROZEN | RANGE_FLAG_NOT_UPDATED | RANGE_FLAG_CYCLE_UPDATED);

  r.add(tuple(6, 10, RANGE_FLAG_NOT_UPDATED));
  EXPECT_TRUE(r.addIfNotFrozen(tuple(6, 20, RANGE_FLAG_NOT_UPDATED)));
  EXPECT_EQ(r.find(6)->flags, RANGE_FLAG_CYCLE_UPDATED);  // a new measurement clears 0x08
  EXPECT_EQ(r.find(6)->range3d, 20u);
}

TEST(RangesContainerTest, RemoveSelectAndCycleFlags) {
  RangesContainer r;
  for (uint8_t a = 1; a <= 4; ++a) r.add(tuple(a, a * 100u, RANGE_FLAG_UNSELECTED));
  EXPECT_TRUE(r.remove(2));
  EXPECT_FALSE(r.remove(2));
  ASSERT_EQ(r.getCount(), 3);
  EXPECT_EQ(r.getByIndex(1)->to, 3);  // later entries moved down
  r.selectAll();
  r.forceCycleUpdated(false);
  // Zero needs both calls above: selectAll drops the unselected bit and forceCycleUpdated(false)
  // the one left by add.
  for (uint8_t i = 0; i < r.getCount(); ++i) EXPECT_EQ(r.getByIndex(i)->flags, 0);
  r.forceCycleUpdated(true);
  EXPECT_EQ(r.getByIndex(2)->flags, RANGE_FLAG_CYCLE_UPDATED);
  r.clear();
  EXPECT_EQ(r.getCount(), 0);
  EXPECT_EQ(r.find(1), nullptr);
}

TEST(RangesContainerTest, FullTableTakesNoNewAddress) {
  RangesContainer r;
  for (unsigned a = 0; a < 255; ++a) ASSERT_TRUE(r.add(tuple(static_cast<uint8_t>(a), a)));
  // Addresses 0 to 254 fill all 255 entries, so 255 is the one address still unlisted.
  EXPECT_FALSE(r.add(tuple(255, 1)));
  EXPECT_EQ(r.getCount(), 255);
  EXPECT_TRUE(r.add(tuple(17, 99)));  // an existing address is still replaced
  EXPECT_EQ(r.find(17)->range3d, 99u);
}

TEST(RangesContainerTest, HostFlagBuffers) {
  RangesContainer r;
  r.add(tuple(10, 1, RANGE_FLAG_FROZEN));
  r.add(tuple(11, 1));
  uint8_t out[64];
  std::fill(std::begin(out), std::end(out), 0xEE);
  r.fillFlagsBuffer(out);
  EXPECT_EQ(out[0], 10);
  // Entries go out as address and flags pairs: frozen 0x02 plus the cycle bit 0x10 gives 0x12.
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 11);
  EXPECT_EQ(out[3], 0x10);
  EXPECT_EQ(out[4], 0xEE);  // the rest is untouched

  uint8_t in[64] = {};
  in[0] = 10;
  in[1] = 0x01;  // frozen bit cleared by the host
  in[2] = 11;
  in[3] = 0x10;  // unchanged
  in[4] = 99;    // unknown address
  in[5] = 0x02;
  EXPECT_TRUE(r.setFlagsFromBuffer(in));
  // The host's byte replaces the old flags, so 0x12 becomes 0x01, and 0x08 is added; entry 11 came
  // back with its current flags and gains nothing.
  EXPECT_EQ(r.find(10)->flags, 0x01 | RANGE_FLAG_NOT_UPDATED);
  EXPECT_EQ(r.find(11)->flags, 0x10);
}

TEST(RangesContainerTest, CopyIsIndependent) {
  RangesContainer a;
  a.add(tuple(3, 300));
  RangesContainer b(a);
  b.add(tuple(3, 999));
  b.add(tuple(4, 400));
  EXPECT_EQ(a.find(3)->range3d, 300u);
  EXPECT_EQ(a.getCount(), 1);
}

// The address index against a plain scan of the entries, after every step of a seeded
// mix of adds, frozen-aware adds, removals, shrinks and regrowths (which bring old
// entries back, repeated addresses included), clears and copies.
::testing::AssertionResult indexMatchesScan(const RangesContainer& c) {
  // The global qualifier is needed because this function hides the shared helper of the same name.
  return ::indexMatchesScan(
      c.getCount(), [&](unsigned i) { return c.getByIndex(static_cast<uint8_t>(i))->to; },
      [&](uint8_t a) {
        const uint8_t i = c.findId(a);
        // 256 fits no uint8_t, so a disagreement between find and findId can never pass as a valid
        // slot.
        return c.find(a) == c.getByIndex(i) ? i : 256u;
      });
}

TEST(RangesContainerIndex, StaysInStepWithTheEntries) {
  std::mt19937 rng(31122026u);
  RangesContainer c;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 16;
    // Small addresses collide often, and 255 is mixed in because it equals the not-found index.
    const uint8_t addr = static_cast<uint8_t>(rng() % 40 == 0 ? 255 : rng() % 40);
    if (op < 6) {
      c.add(tuple(addr, static_cast<uint32_t>(rng() % 100000u), rng() % 4 == 0 ? RANGE_FLAG_FROZEN : 0));
    } else if (op < 8) {
      c.addIfNotFrozen(tuple(addr, static_cast<uint32_t>(rng() % 100000u)));
    } else if (op < 11) {
      c.remove(addr);
    } else if (op < 13) {
      c.allocate(static_cast<uint8_t>(rng() % 48));
    } else if (op == 13 && rng() % 4 == 0) {
      c.clear();
    } else if (op == 14) {
      const RangesContainer copy(c);
      c = copy;
    }
    ASSERT_TRUE(indexMatchesScan(c)) << "after step " << step;
  }
}

}  // namespace
