#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Device/device.h"
#include "Device/devices_list.h"
#include "support/index_check.h"

namespace {

std::vector<std::unique_ptr<Device>> makeDevices(unsigned n) {
  std::vector<std::unique_ptr<Device>> v;
  for (unsigned i = 0; i < n; ++i) {
    v.emplace_back(new Device());
    v.back()->address = static_cast<uint8_t>(i);
  }
  return v;
}

TEST(DevicesListTest, GrowsOneByOneAndLooksUpByAddress) {
  auto devs = makeDevices(6);
  DevicesList list;
  for (uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(list.add(devs[i].get()), i);
    EXPECT_EQ(list.getAllocatedCount(), i + 1);
  }
  EXPECT_EQ(list.getCount(), 6);
  EXPECT_EQ(list.getByAdr(4), devs[4].get());
  EXPECT_EQ(list.getByAdr(77), nullptr);
  EXPECT_EQ(list.findIndex(77), 255);
  EXPECT_EQ(list.getByIndex(6), nullptr);
  EXPECT_EQ(list.findByPointer(devs[5].get()), 5);
  EXPECT_TRUE(list.isInList(0));
}

TEST(DevicesListTest, SameAddressReplacesPointerAndKeepsCount) {
  auto devs = makeDevices(3);
  Device other;
  other.address = 1;
  DevicesList list;
  for (auto& d : devs) list.add(d.get());
  EXPECT_EQ(list.add(&other), 1);
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_EQ(list.getByAdr(1), &other);
}

TEST(DevicesListTest, RemoveShiftsAndShrinks) {
  auto devs = makeDevices(3);
  DevicesList list;
  for (auto& d : devs) list.add(d.get());
  EXPECT_EQ(list.remove(1), devs[1].get());  // returned, not deleted
  EXPECT_EQ(list.getByIndex(1), devs[2].get());
  EXPECT_EQ(list.getCount(), 2);
  EXPECT_EQ(list.getAllocatedCount(), 2);
  EXPECT_EQ(list.remove(1), nullptr);
  list.remove(0);
  list.remove(2);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getAllocatedCount(), 0);  // removing the last device
  EXPECT_EQ(devs[2]->address, 2);          // the list never deletes
}

TEST(DevicesListTest, AllocateCutsTheCountAndClearEmpties) {
  auto devs = makeDevices(5);
  DevicesList list;
  for (auto& d : devs) list.add(d.get());
  list.allocate(3);
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_EQ(list.getByIndex(2), devs[2].get());
  list.clear();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getAllocatedCount(), 0);
  EXPECT_EQ(list.add(devs[4].get()), 0);
}

// With an 8-bit count the 256th device used to wrap the count to 0 and lose them all.
TEST(DevicesListTest, FullListRefusesTheNextDevice) {
  auto devs = makeDevices(256);
  DevicesList list;
  for (unsigned i = 0; i < 255; ++i) ASSERT_EQ(list.add(devs[i].get()), i);
  testing::internal::CaptureStdout();
  EXPECT_EQ(list.add(devs[255].get()), 255);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("not added"), std::string::npos);
  EXPECT_EQ(list.getCount(), 255);
  EXPECT_EQ(list.getByIndex(254), devs[254].get());
  EXPECT_EQ(list.getByAdr(0), devs[0].get());
  Device again;
  again.address = 10;
  EXPECT_EQ(list.add(&again), 10);  // a listed address is still replaced
}

// The address index against a plain scan of the slots, after every step of a seeded
// mix of adds, replacements (same and other address), removals, reallocations and
// clears over a small address space, so that duplicates and reuse happen often. A stale
// entry shows as a wrong slot here, or as a read of a freed array under the sanitizers.
class DevicesListIndex : public ::testing::Test {
 protected:
  static constexpr unsigned kPool = 64;

  DevicesListIndex() : devs(makeDevices(kPool)) {
    for (unsigned i = 0; i < kPool; ++i) devs[i]->address = static_cast<uint8_t>(i % 40 == 0 ? 255 : i % 40);
  }

  ::testing::AssertionResult indexMatchesScan() const {
    return ::indexMatchesScan(
        list.getCount(), [&](unsigned i) { return list.getByIndex(static_cast<uint8_t>(i))->address; },
        [&](uint8_t a) {
          const uint8_t i = list.findIndex(a);
          return list.getByAdr(a) == list.getByIndex(i) ? i : 256u;
        });
  }

  Device* pick(std::mt19937& rng) { return devs[rng() % kPool].get(); }

  std::vector<std::unique_ptr<Device>> devs;
  DevicesList list;
};

TEST_F(DevicesListIndex, StaysInStepWithTheSlots) {
  std::mt19937 rng(20261231u);
  for (int step = 0; step < 4000; ++step) {
    const unsigned op = rng() % 16;
    if (op < 7) {
      list.add(pick(rng));
    } else if (op < 10) {
      list.remove(pick(rng)->address);
    } else if (op < 12 && list.getCount() > 0) {
      list.replaceAt(static_cast<uint8_t>(rng() % list.getCount()), pick(rng));
    } else if (op == 12) {
      list.allocate(static_cast<uint8_t>(rng() % (list.getCount() + 2)));
    } else if (op == 13) {
      list.reallocate();
    } else if (op == 14 && rng() % 8 == 0) {
      list.clear();
    }
    ASSERT_TRUE(indexMatchesScan()) << "after step " << step;
  }
}

TEST_F(DevicesListIndex, ReplacedSlotAnswersForTheNewAddressOnly) {
  for (unsigned i = 1; i <= 3; ++i) list.add(devs[i].get());
  Device other;
  other.address = 200;
  ASSERT_TRUE(list.replaceAt(1, &other));
  EXPECT_EQ(list.findIndex(2), 255);
  EXPECT_EQ(list.getByAdr(200), &other);
  // A second entry for an address: the first slot answers, and the other takes over
  // once the first is replaced.
  Device dup;
  dup.address = 3;
  ASSERT_TRUE(list.replaceAt(0, &dup));
  EXPECT_EQ(list.getByAdr(3), &dup);
  Device last;
  last.address = 9;
  ASSERT_TRUE(list.replaceAt(0, &last));
  EXPECT_EQ(list.getByAdr(3), devs[3].get());
  EXPECT_EQ(list.findIndex(3), 2);
}

}  // namespace
