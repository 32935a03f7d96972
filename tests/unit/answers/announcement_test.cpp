// Device announcements: an embedded 0x0020 stream frame with a good CRC admits the
// sender, within the map's adding rules and outside the lock after an address change.
#include "main/localtime.h"
#include "sleep/sleep_net.h"
#include "unit/answers/answers_fixture.h"

namespace {

class AnnouncementTest : public AnswersTest {};

// Each case uses its own sender, so a device admitted by one row cannot affect the next. The
// result code is the same for all of them, so only the device table shows whether the sender was
// let in.
TEST_F(AnnouncementTest, AdmissionTable) {
  struct Case {
    const char* name;
    Bytes frame;
    bool admitted;
  };
  // announcement(74, 1, 4) is 16 bytes, with the embedded CRC at 12 and 13. Erasing those leaves
  // 14, so the embedded frame's CRC would now have to lie on the outer CRC.
  Bytes truncated = announcement(74, 1, 4);
  truncated.erase(truncated.end() - 4, truncated.end() - 2);  // the embedded CRC lost, outer kept
  // The outer CRC is computed again over the first 12 bytes, which leaves the embedded part as the
  // only damage.
  set_crc16(truncated.data(), static_cast<uint8_t>(truncated.size() - 2));
  const std::vector<Case> cases = {
      {"empty embedded frame", announcement(70), true},
      {"embedded frame with payload, found after any lead", announcement(71, 5, 3), true},
      {"bad embedded CRC", announcement(72, 1, 0, false), false},
      {"embedded frame running into the CRC", truncated, false},
      {"no embedded header", answerFrame(73, 91, {1, 2, 3, 4, 5, 6, 7, 8}), false},
      {"from the modem's own address", announcement(0), false},
      {"from 255", announcement(255), false},
  };
  for (const Case& c : cases) {
    const uint8_t sender = c.frame[0];
    EXPECT_EQ(inject(c.frame), MBA_ANNOUNCEMENT) << c.name;
    // Address 0 stands for the modem itself, so a table lookup says nothing about admission and
    // only the result code is checked.
    if (sender != 0) {
      EXPECT_EQ(router.findDevice(sender) != nullptr, c.admitted) << c.name;
    }
  }
}

TEST_F(AnnouncementTest, FrozenMapWithAddingOffAdmitsOnlyWokenAddresses) {
  router.setControlWord(RCW_MAP_FROZEN | RCW_ADDING_DEVICES_OFF);
  ASSERT_TRUE(router.isFrozenAddDevicesDisabled());
  EXPECT_EQ(inject(announcement(80)), MBA_ANNOUNCEMENT);
  EXPECT_EQ(router.findDevice(80), nullptr);
  Device* known = add(81);
  // Both announcement(81) calls build equal frames, so the size of one fits the data of the other.
  EXPECT_TRUE(mb_master_process_general_data(announcement(81).data(), static_cast<uint16_t>(announcement(81).size())))
      << "a listed device is asked for its versions again";
  // The same pointer shows that the existing record was kept and not replaced.
  EXPECT_EQ(router.findDevice(81), known);
  wakeup_needed_mask_set(82, true);
  ASSERT_TRUE(was_waking_address(82));
  EXPECT_EQ(inject(announcement(82)), MBA_ANNOUNCEMENT);
  EXPECT_NE(router.findDevice(82), nullptr);
  // Takes back the waking mark that let 82 past the frozen map.
  wakeup_needed_mask_set(82, false);
}

TEST_F(AnnouncementTest, IgnoredUntilTheAddressChangeLockEnds) {
  addModemLockTimeout = getCurrentTimeSec() + MB_ADDRESS_CHANGE_LOCK_SEC;
  inject(announcement(90));
  EXPECT_EQ(router.findDevice(90), nullptr);
  // The step past the end of the lock is small, so the same frame is now judged after it. The
  // expired timeout then reads 0.0.
  clock_.advance(MB_ADDRESS_CHANGE_LOCK_SEC + 0.01);
  inject(announcement(90));
  EXPECT_NE(router.findDevice(90), nullptr);
  EXPECT_EQ(addModemLockTimeout, 0.0);
}

}  // namespace
