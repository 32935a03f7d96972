/*
 * Checks the router's small caches: the two rings of last ultrasound ranges, the cache of IMU
 * records and the ranges kept in device records. One call feeds both range rings, which take a new
 * pair by the receiver's submap and the kind of transmitter, but update a known pair wherever it
 * already stands. The IMU cache is filled through the pointer that the add call returns and is
 * emptied by reading.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router_core_fixture.h"

namespace {

using RouterCachesTest = RouterCoreTest;

// Looks through the whole ring without regard to the iterator, so it also finds pairs written
// before a wrap; null means that no slot holds the pair.
const tdevices_us_range_simple* findIn(const tdevices_us_range_simple* ring, uint8_t rx, uint8_t tx) {
  for (uint8_t i = 0; i < LAST_US_RANGES_RING; ++i)
    if (ring[i].rx_adr == rx && ring[i].tx_adr == tx) return &ring[i];
  return nullptr;
}

TEST_F(RouterCachesTest, RingsTakeListedReceiversOfUnfrozenSubmapsOrMobileTransmitters) {
  struct Case {
    const char* name;
    uint8_t rx;
    bool txIsMobile;
    bool added;
  };
  beaconIn(5, 0);
  beaconIn(6, 4);
  sm(4).setFrozen(true);
  add(7);  // in no submap
  const Case cases[] = {
      {"unfrozen submap", 5, false, true},    {"frozen submap, stationary tx", 6, false, false},
      {"frozen submap, mobile tx", 6, true, true}, {"in no submap, stationary tx", 7, false, false},
      {"unlisted receiver", 99, true, false},
  };
  // The ring is kept between the cases, so their order counts: receiver 6 must be refused with a
  // stationary transmitter before the mobile one adds the pair (6, 40), which would from then on
  // be updated in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router.lastUsRangesUpdated = false;
    router.setLastUsRange(c.rx, 40, 1234, c.txIsMobile);
    // The flag is raised even when the range is not taken into the rings.
    EXPECT_TRUE(router.lastUsRangesUpdated);
    EXPECT_EQ(findIn(router.router_last_us_ranges_pc, c.rx, 40) != nullptr, c.added);
    EXPECT_EQ(findIn(router.router_last_us_ranges_stream, c.rx, 40) != nullptr, c.added);
  }
  // A listed pair is updated in place, even where it could not be added now.
  const uint8_t it = router.router_last_us_ranges_iterator_pc;
  // The same call was refused above while the pair was not listed. Now the slot's 1234 becomes 999
  // and the iterator does not move, so no second entry appears.
  router.setLastUsRange(6, 40, 999, false);
  const tdevices_us_range_simple* kept = findIn(router.router_last_us_ranges_pc, 6, 40);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->range_mm, 999u);
  EXPECT_EQ(router.router_last_us_ranges_iterator_pc, it);
}

TEST_F(RouterCachesTest, RingWrapsAfterSixteenEntries) {
  beaconIn(5, 0);
  for (uint8_t tx = 1; tx <= 17; ++tx) router.setLastUsRange(5, tx, tx * 10u, false);
  // The seventeenth range goes back to slot 0 over transmitter 1 and leaves the iterator at 1,
  // where the oldest entry, transmitter 2, is next to be replaced.
  EXPECT_EQ(router.router_last_us_ranges_iterator_pc, 1);
  EXPECT_EQ(router.router_last_us_ranges_pc[0].tx_adr, 17);
  EXPECT_EQ(router.router_last_us_ranges_pc[1].tx_adr, 2);
  EXPECT_EQ(findIn(router.router_last_us_ranges_pc, 5, 1), nullptr);
}

TEST_F(RouterCachesTest, ImuCacheOrderAndOverwrite) {
  EXPECT_FALSE(router.notEmptyImuDataCache());
  EXPECT_EQ(router.getImuDataCache().address, 0);
  for (uint8_t a = 1; a <= 6; ++a) {
    StreamIMUData* rec = router.addImuDataCache();
    // A record is handed out with address 0 and the caller fills it in; address 0 is also what
    // reading an empty cache returns.
    EXPECT_EQ(rec->address, 0);
    rec->address = a;
  }
  EXPECT_TRUE(router.notEmptyImuDataCache());
  StreamIMUData* seventh = router.addImuDataCache();  // overwrites slot 1
  EXPECT_EQ(seventh->address, 0);
  EXPECT_EQ(router.imuDataCachePos, 1);
  seventh->address = 7;
  seventh->data[32] = 0x5A;
  // The seventh record replaced address 2. Reading starts just behind the newest record, at 3,
  // wraps round to 1 and ends with 7.
  const uint8_t expected[] = {3, 4, 5, 6, 1, 7};
  for (uint8_t a : expected) {
    const StreamIMUData rec = router.getImuDataCache();
    EXPECT_EQ(rec.address, a);
    EXPECT_EQ(rec.data[32], a == 7 ? 0x5A : 0);
  }
  EXPECT_FALSE(router.notEmptyImuDataCache());
  EXPECT_EQ(router.getImuDataCache().address, 0);
}

// Beacon 5 is in the unfrozen submap 0 and keeps its range, even though the other end, 6, is in no
// submap. What decides is the device that holds the range.
TEST_F(RouterCachesTest, UnusefulRangesOfBeaconsOutsideUnfrozenSubmapsAreFreed) {
  Device* inUse = beaconIn(5, 0);
  Device* idle = add(6);
  ASSERT_TRUE(inUse->addRange(6, 1000));
  ASSERT_TRUE(idle->addRange(5, 1000));
  router.freeUnusefuleRanges();
  EXPECT_NE(inUse->rangesContainer.find(6), nullptr);
  EXPECT_EQ(idle->rangesContainer.find(5), nullptr);
}

}  // namespace
