// The router's device list through a seeded run of arrivals, replacements by a mobile
// record (the old record deleted) and removals: after every step each lookup by
// address answers the listed record of that address. A stale index entry would hand
// out a deleted record, which the sanitizer run reports as a use after free.
#include <random>

#include "mobile_fixture.h"
#include "support/index_check.h"

namespace {

using MobileReplaceIndex = MobileTest;

constexpr unsigned kAddresses = 50;

::testing::AssertionResult lookupsAnswerListedRecords() {
  const DevicesList& list = router.devicesList;
  for (unsigned a = 1; a <= kAddresses; ++a) {
    const Device* d = router.findDevice(static_cast<uint8_t>(a));
    if (d && (d->address != a || list.findByPointer(d) == 255))
      return ::testing::AssertionFailure() << "address " << a << " answers a record not listed for it";
  }
  return ::indexMatchesScan(
      list.getCount(), [&](unsigned i) { return list.getByIndex(static_cast<uint8_t>(i))->address; },
      [&](uint8_t a) { return list.findIndex(a); });
}

TEST_F(MobileReplaceIndex, ArrivalsReplacementsAndRemovalsKeepLookupsRight) {
  std::mt19937 rng(123u);
  for (int step = 0; step < 600; ++step) {
    const uint8_t a = static_cast<uint8_t>(1 + rng() % kAddresses);
    Device* d = router.findDevice(a);
    if (!d) {
      addBeacon(a);
    } else if (rng() % 2) {
      ASSERT_NE(mobileDeviceReplace(d), nullptr) << step;
    } else {
      delete router.devicesList.remove(a);
      forget(a);
    }
    ASSERT_TRUE(lookupsAnswerListedRecords()) << "after step " << step;
  }
}

}  // namespace
