// Force reset and force sleep or wake: their guards, what the modem does to itself after
// the answer, and the requests and wake-ups for devices.
#include "host_writes_fixture.h"
#include "protocols/radio_guards.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"

namespace {

// These tests send force-reset and force-sleep writes and check the answer, the exit status or
// reboot count, and the state left in the router and the sleep module. guarded() builds the data,
// which write() or writeUntilExit() sends, the latter returning -1 when the program goes on.
// Address 0xFF means the modem itself, 0 a broadcast through the modem's record, and another
// address a device. A device command shows up as a raised access request, a buffered sleep mode or
// a wake mark, so each test looks there and not at the radio.
constexpr uint8_t kDev = 0x21;
constexpr uint16_t RESET = 0xB000;
constexpr uint16_t SLEEP = 0xB006;
constexpr uint8_t kResetId = 13;

// The guard is taken as a reference to an array of four, so a guard of another size does not
// compile. The result has eight bytes: the guard, the sleep mode in byte 4 and three zeros. Mode
// 2, for example, gives g0 g1 g2 g3 02 00 00 00.
Bytes guarded(const uint8_t (&guard)[4], uint8_t sleepMode = 0) {
  return {guard[0], guard[1], guard[2], guard[3], sleepMode, 0, 0, 0};
}

class PowerWriteTest : public HostWriteTest {
 protected:
  // The tests change wake marks through free functions, not through the fixture, so the sleep
  // module is initialised again to keep one test's marks out of the next.
  void TearDown() override {
    sleep_net_init();
    HostWriteTest::TearDown();
  }
};

TEST_F(PowerWriteTest, TheModemAcknowledgesAResetAndThenReboots) {
  EXPECT_EQ(writeUntilExit(0xFF, RESET, guarded(RADIO_GUARD_FORCE_RESET)), -1);
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_TRUE(acknowledged(usbAnswers()[0].answer, 0xFF, RESET));
  EXPECT_EQ(reboots_, 1);
}

TEST_F(PowerWriteTest, TheModemAcknowledgesSleepAndThenEndsWithStatusElevenButNotForAWake) {
  struct Case {
    uint8_t mode;
    int status;
  };
  for (const Case& c : {Case{0, 11}, Case{1, 11}, Case{2, -1}, Case{3, -1}}) {
    // The answers pile up over the loop, so each case checks that exactly one was added and then
    // looks at the last.
    const size_t before = usbAnswers().size();
    EXPECT_EQ(writeUntilExit(0xFF, SLEEP, guarded(RADIO_GUARD_FORCE_SLEEP, c.mode)), c.status) << int(c.mode);
    ASSERT_EQ(usbAnswers().size(), before + 1);
    EXPECT_TRUE(acknowledged(usbAnswers().back().answer, 0xFF, SLEEP));
  }
  EXPECT_EQ(reboots_, 0);
}

TEST_F(PowerWriteTest, AWrongGuardOrLengthIsRefusedAndNothingHappens) {
  ASSERT_NE(addKnown(kDev), nullptr);
  Bytes swapped = guarded(RADIO_GUARD_FORCE_SLEEP);  // the other command's guard
  Bytes shortReset = guarded(RADIO_GUARD_FORCE_RESET);
  // The guard stays correct and the length drops from eight to seven, so this case is about the
  // length alone.
  shortReset.pop_back();
  struct Case {
    uint8_t address;
    uint16_t code;
    Bytes data;
  };
  for (const Case& c : {Case{0xFF, RESET, swapped}, Case{kDev, RESET, swapped}, Case{0xFF, RESET, shortReset},
                        Case{0xFF, SLEEP, guarded(RADIO_GUARD_FORCE_RESET)},
                        Case{kDev, SLEEP, guarded(RADIO_GUARD_FORCE_RESET, 2)}}) {
    // The FIFO is compared before and after each write, because a refused command must leave
    // nothing there.
    const auto fifo = fifoContents();
    const size_t before = usbAnswers().size();
    EXPECT_EQ(writeUntilExit(c.address, c.code, c.data), -1);
    ASSERT_EQ(usbAnswers().size(), before + 1);
    EXPECT_EQ(errorOf(usbAnswers().back().answer), MBE_REFUSED);
    EXPECT_EQ(fifoContents(), fifo);
  }
  EXPECT_EQ(reboots_, 0);
  EXPECT_FALSE(router_dev_com_get_access_needed(router.findDevice(kDev), kResetId));
}

TEST_F(PowerWriteTest, ADeviceResetRaisesItsRequestAfterAnUnfreeze) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // With the end time cleared, the unfrozen state checked below can come only from the write.
  router.unfreezeEndTimeSec = 0.0;
  EXPECT_TRUE(acknowledged(write(kDev, RESET, guarded(RADIO_GUARD_FORCE_RESET)), kDev, RESET));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, kResetId));
  EXPECT_TRUE(router.isTmpUnfrozen());
  EXPECT_EQ(reboots_, 0);
}

// Every modem on the bus hears a broadcast: none of them answers it.
TEST_F(PowerWriteTest, ABroadcastResetGoesThroughTheModemsRecordAndIsNotAnswered) {
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_TRUE(write(0, RESET, guarded(RADIO_GUARD_FORCE_RESET)).empty());
  EXPECT_TRUE(router_dev_com_get_access_needed(router.getDevice(0), kResetId));
  EXPECT_EQ(reboots_, 0);
  // The suppression lasts one request only.
  EXPECT_FALSE(write(0, 0x1201, Bytes(8, 0)).empty());
}

TEST_F(PowerWriteTest, SleepingADeviceBuffersTheModeAndMarksItSent) {
  Device* dev = addKnown(kDev);
  Device* other = addKnown(0x22);
  ASSERT_TRUE(dev && other);
  // The wake bit is set first so that the sleep command has something to clear. Address 0x21 is
  // 33, which the check below finds in word 1 (33 / 32) at bit 1 (33 % 32).
  wakeup_needed_mask_set(kDev, true);
  EXPECT_TRUE(acknowledged(write(kDev, SLEEP, guarded(RADIO_GUARD_FORCE_SLEEP, 1)), kDev, SLEEP));
  // The mode lies in one global buffer, while the request and the sent-to-sleep flag belong to the
  // device; the second device shows that a single address leaves its neighbour unmarked.
  EXPECT_EQ(general_devices_buffered_rw_data.w_sleep_mode, 1);
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, DEV_RQ_FORCED_SLEEP));
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_SENT_TO_SLEEP));
  EXPECT_FALSE(other->getDeviceFlag(DEV_FLAG_SENT_TO_SLEEP));
  EXPECT_EQ(waking_mask_word(kDev / 32) & (1u << (kDev % 32)), 0u);
  // Through address 0 every device is marked.
  write(0, SLEEP, guarded(RADIO_GUARD_FORCE_SLEEP, 0));
  EXPECT_TRUE(other->getDeviceFlag(DEV_FLAG_SENT_TO_SLEEP));
}

TEST_F(PowerWriteTest, WakingASleepingDeviceMakesItActiveAndWakesItByTheWakePackets) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // The device is put to sleep first, so that the active mode found afterwards is the work of the
  // wake command.
  router_dev_enter_sleep(dev);
  EXPECT_TRUE(acknowledged(write(kDev, SLEEP, guarded(RADIO_GUARD_FORCE_SLEEP, 2)), kDev, SLEEP));
  EXPECT_EQ(dev->activity_mode, amActiveVisible);
  EXPECT_TRUE(was_waking_address(kDev));
  EXPECT_TRUE(wakeup_sending_period());
  // The wake goes by the wake-up packets: the sleep request is not left raised.
  EXPECT_FALSE(router_dev_com_get_access_needed(router.getDevice(0), DEV_RQ_FORCED_SLEEP));
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, DEV_RQ_FORCED_SLEEP));
}

TEST_F(PowerWriteTest, AWakeForAnUnknownAddressGoesThroughTheModemsRecord) {
  EXPECT_TRUE(acknowledged(write(0x45, SLEEP, guarded(RADIO_GUARD_FORCE_SLEEP, 2)), 0x45, SLEEP));
  EXPECT_TRUE(was_waking_address(0x45));
  // The address is also kept as the remote access wake address, although no device record was
  // added for 0x45.
  EXPECT_EQ(mb_get_remote_access_wake_address(), 0x45);
}

}  // namespace
