// Admission of devices that answer the anybody-home broadcast, through the modem's
// motherboard link against the simulated board and radio world.
#include <cstring>
#include <string>

#include "Device/device_requests.h"
#include "router/router_dev_com.h"
#include "protocols/mb_master.h"
#include "router/devices_buffered_data.h"
#include "router/router_mb.h"
#include "sleep/sleep_net.h"
#include "sim/radio/sim_radio_world.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class AnybodyHomeTest : public MbMasterWorldTest {
 protected:

  void pollFor(int ms) {
    for (int i = 0; i < ms; i++) {
      clock_.advance(0.001);
      pi2m_poll_status();
    }
  }

  // A device of the world answering from address with this CPU id.
  void worldDevice(uint8_t address, uint8_t idByte) {
    qxsim::SimDeviceIdentity id;
    id.address = address;
    id.hardwareType = 22;
    id.major = 7;
    id.minor = 3;
    std::memset(id.cpuId, idByte, sizeof id.cpuId);
    world.addDevice(id);
  }

  // The anybody-home record the board delivers, built directly.
  static std::vector<uint8_t> record(uint8_t address, uint8_t idByte, uint8_t flags = 0) {
    std::vector<uint8_t> a(PI2M_AH_ANSWER_SIZE, 0);
    a[0] = 20;
    a[3] = address;
    a[4] = 7;
    a[6] = 22;
    a[7] = flags;
    std::memset(a.data() + 8, idByte, DEVICE_ID_SIZE);
    return a;
  }

  static std::vector<uint8_t> replyTo(const std::vector<uint8_t>& a) {
    std::vector<uint8_t> reply = {dahFailed, 2, 0};
    router_mb_anybody_home_answer(a.data(), reply.data());
    return reply;
  }
};

TEST_F(AnybodyHomeTest, AnAnsweringDeviceIsAddedAndItsReadsRaised) {
  worldDevice(5, 0x5A);
  set_device_enabled_flag(5);
  std::string out = console([&] {
    ASSERT_TRUE(pi2m_anybodyHomeTransmit(0));
    pollFor(50);
  });
  EXPECT_NE(out.find("Device ADDED: 5 \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Anybody home reply for device: 5\r\n"), std::string::npos) << out;
  const std::vector<qxsim::SimRequest> replies = sim.requestsOf(5);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].payload, hexBytes("02 00 01"));
  Device* dev = router.findDevice(5);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->version.major_version, 7);
  EXPECT_EQ(dev->dev_id_arr[0], 0x5A);
  for (uint8_t id : {11, 22, 4, 9}) EXPECT_TRUE(router_dev_com_get_access_needed(dev, id)) << int(id);
  EXPECT_EQ(router.rssiCheckAddress, 5);
}

// Answers the router must not take keep the start reply and change nothing: no record,
// no map save.
TEST_F(AnybodyHomeTest, RefusedAnswersKeepTheStartReply) {
  set_device_enabled_flag(6);
  set_device_enabled_flag(7);
  add(7)->setDeviceFlag(DEV_FLAG_SENT_TO_SLEEP, true);
  struct Case {
    const char* name;
    uint8_t address;
  } cases[] = {{"address 0", 0}, {"address 255", 255}, {"disabled address", 8}, {"sent to sleep", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t count = router.getDevicesCount();
    router.saveMapDelayedTimeSec = 0;
    const uint8_t modemId0 = router.getDevice(0)->dev_id_arr[0];
    EXPECT_EQ(replyTo(record(c.address, 0x11)), hexBytes("00 02 00"));
    EXPECT_EQ(router.getDevicesCount(), count);
    EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
    EXPECT_EQ(router.getDevice(0)->dev_id_arr[0], modemId0) << "not the modem's record";
  }
}

// The router refuses the address (outside the battery-test group): no record is made.
TEST_F(AnybodyHomeTest, AnAnswerTheRouterCannotAddKeepsTheStartReply) {
  router.testModes = 0x80;  // battery test of addresses 1-25
  set_device_enabled_flag(30);
  router.saveMapDelayedTimeSec = 0;
  const std::string out = console([&] { EXPECT_EQ(replyTo(record(30, 0x22)), hexBytes("00 02 00")); });
  EXPECT_EQ(router.findDevice(30), nullptr);
  EXPECT_EQ(out.find("Device ADDED"), std::string::npos);
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(AnybodyHomeTest, ALostDeviceComesBackVisible) {
  set_device_enabled_flag(5);
  uint8_t id[DEVICE_ID_SIZE];
  std::memset(id, 0x33, sizeof id);
  Device* dev = router.addDevice(5, amActiveLost, id);
  dev->setDeviceFlag(DEV_FLAG_REMOVED_KEPT, true);
  EXPECT_EQ(replyTo(record(5, 0x33)), hexBytes("02 00 01"));
  dev = router.findDevice(5);
  EXPECT_EQ(dev->activity_mode, amActiveVisible);
  EXPECT_FALSE(dev->getDeviceFlag(DEV_FLAG_REMOVED_KEPT));
}

TEST_F(AnybodyHomeTest, AReconfiguringDeviceIsToldSo) {
  set_device_enabled_flag(5);
  uint8_t id[DEVICE_ID_SIZE];
  std::memset(id, 0x33, sizeof id);
  router.addDevice(5, amActiveVisible, id)->setDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED, true);
  EXPECT_EQ(replyTo(record(5, 0x33)), hexBytes("02 00 03"));
}

// A device the modem sent to sleep may still hear a free-slot broadcast before it falls
// asleep. With no CPU id on record (a device of the map file), its answer, whatever id
// it carries, must not make the record active again nor tell the device it is active;
// once woken, its answer is taken again.
TEST_F(AnybodyHomeTest, AnAnswerBeforeAForcedSleepTookHoldKeepsTheRecordAsleep) {
  struct Case {
    uint8_t address;
    uint8_t answeredId;  // the CPU id bytes the device's answer carries
  };
  for (const Case& c : {Case{5, 0x00}, Case{6, 0x44}}) {
    SCOPED_TRACE(int(c.address));
    router.addDevice(c.address, amActiveVisible, nullptr);
    set_device_enabled_flag(c.address);
    general_devices_buffered_rw_data.w_sleep_mode = 0;
    ASSERT_TRUE(mb_master_send_write_force_sleep(c.address));
    ASSERT_EQ(router.findDevice(c.address)->activity_mode, amSleeping);
    const std::string out = console([&] { EXPECT_EQ(replyTo(record(c.address, c.answeredId)), hexBytes("00 02 00")); });
    EXPECT_EQ(out.find("Device ADDED"), std::string::npos) << out;
    EXPECT_EQ(router.findDevice(c.address)->activity_mode, amSleeping);

    wakeup_single_device(c.address, 2, 3);
    constexpr uint8_t kAwakeFromSleep = 0x01;
    EXPECT_EQ(replyTo(record(c.address, c.answeredId, kAwakeFromSleep))[0], dahAdded);
    EXPECT_EQ(router.findDevice(c.address)->activity_mode, amActiveVisible);
  }
}

}  // namespace
