// A whole multi-device update in-process: the modem's update, request layer and radio
// driver against the simulated board and the devices' own firmware store. The host's
// part (packets, end, reading the status, resending the missing blocks) is played here.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "fw_multi_fixture.h"
#include "router/router.h"
#include "soft_functions/cc_radio.h"
#include "support/sandbox_root.h"
#include "support/temp_dir.h"

namespace {

constexpr uint8_t kType = 22;

class FwMultiWorldTest : public FwMultiTest {
 protected:
  void SetUp() override {
    FwMultiTest::SetUp();
    sim.setWorld(&world);
    holdTimeResets();
    // The link pauses for each frame's air time on the real clock: the fastest rate keeps
    // the test short.
    ccRadioSettings.radioBitRate = 500000;
  }
  void TearDown() override {
    ccRadioSettingsClear();
    sim.setWorld(nullptr);
    FwMultiTest::TearDown();
  }

  qxsim::SimRadioDevice& device(uint8_t address, uint8_t type) {
    qxsim::SimDeviceIdentity id;
    id.address = address;
    id.hardwareType = type;
    add(address, type);
    return world.addDevice(id);
  }

  void makeImage(uint16_t packets) {
    image_.resize(static_cast<size_t>(packets) * FW_PACKET_DATA);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  uint16_t packets() const { return static_cast<uint16_t>(image_.size() / FW_PACKET_DATA); }

  // Every packet of the blocks in mask.
  void sendBlocks(uint32_t mask) {
    for (uint16_t i = 0; i < packets(); ++i) {
      if (!((mask >> (i / FW_PACKETS_PER_BLOCK)) & 1u)) continue;
      Data d = packetData(i, 0);
      std::memcpy(&d[1], &image_[static_cast<size_t>(i) * FW_PACKET_DATA], FW_PACKET_DATA);
      ASSERT_EQ(cmd(fwcmdPacket, d), fwc_Ok) << i;
    }
  }

  // Passes with the 100 ms tick until the round ends or the time is up.
  void runRound(double maxSec) {
    for (double end = clock_.now() + maxSec; state() == fwumReadStatus && clock_.now() < end;) {
      passes(100);
      fw_update_multi_passed_100ms();
    }
  }

  static uint32_t finishedBlocks() {
    const std::vector<uint8_t> f = status();
    return static_cast<uint32_t>(f[0] | f[1] << 8 | f[2] << 16 | f[3] << 24);
  }

  qxsim::SimRadioWorld world;
  qxsim::Bytes image_;
};

TEST_F(FwMultiWorldTest, EveryAnsweringDeviceOfTheProductEndsWithTheWholeImage) {
  qxsim::SimRadioDevice& clean = device(5, kType);
  qxsim::SimRadioDevice& lossy = device(6, kType);
  qxsim::SimRadioDevice& silent = device(7, kType);
  qxsim::SimRadioDevice& other = device(8, 30);
  lossy.fw.setLoss(0.1, 1234);
  silent.fault = qxsim::SimAnswerFault::Silent;
  makeImage(300);  // two blocks, the last one partial
  ASSERT_EQ(init(kType, packets()), fwc_Ok);
  const uint32_t all = fw_update_blocks_mask(2);
  uint32_t missing = all;
  int rounds = 0;
  for (; rounds < FW_UPDATE_ROUNDS_MAX && state() == fwumUploading; ++rounds) {
    sendBlocks(missing);
    ASSERT_EQ(endOfPackets(), fwc_Ok);
    runRound(1.0);
    if (rounds == 0) {
      ASSERT_EQ(state(), fwumReadStatus) << "the silent device holds the first round";
      router.findDevice(7)->activity_mode = amActiveLost;  // as the device check finds it
      runRound(0.5);
    }
    ASSERT_NE(state(), fwumReadStatus) << "round " << rounds;
    missing = all & ~finishedBlocks();
  }
  EXPECT_EQ(state(), fwumFinishedOk);
  EXPECT_EQ(finishedBlocks(), all);
  EXPECT_GE(rounds, 2) << "the lossy device needed a later round";
  EXPECT_GT(lossy.fw.lost(), 0u);
  for (const qxsim::SimRadioDevice* d : {&clean, &lossy}) {
    EXPECT_EQ(d->fw.blockMask(), all) << int(d->id.address);
    EXPECT_EQ(d->fw.image(), image_) << int(d->id.address);
  }
  EXPECT_EQ(other.fw.held(), 0) << "another product keeps nothing";
  const std::vector<uint8_t> f = status();
  EXPECT_EQ(f[12 + 8 / 4] & 0x03, 0) << "device 8 takes no part";
  EXPECT_EQ((f[12 + 5 / 4] >> 2) & 0x03, 2);
  EXPECT_EQ((f[12 + 6 / 4] >> 4) & 0x03, 2);
}

// How the device check drops a silent device, and what it leaves of its record.
struct SilentCase {
  const char* name;  // the test's name suffix
  void (*prepare)(Device*);
  bool listed;
  DeviceActivityMode mode;
};

void keepsRadioPowered(Device*) {}
void reportsLowPowerSleep(Device* d) { d->beaconShortTelemetry.vcc_mv = 3300 | 0x4000; }
void memberOfFrozenSubmap(Device* d) {
  router.getMap()->addSubmap(0);
  Submap* sm = router.getMap()->findSubmapByID(0);
  sm->addDevice(d->address, true);
  sm->setFrozen(true);
}

const SilentCase kSilentCases[] = {
    {"RemovedFromTheNet", keepsRadioPowered, false, amActiveVisible},
    {"FallsAsleep", reportsLowPowerSleep, true, amSleeping},
    {"LostInAFrozenSubmap", memberOfFrozenSubmap, true, amActiveLost},
};

// Dropping a device saves the map: the test works in its own scratch folder and root.
class FwMultiSilentTest : public FwMultiWorldTest, public ::testing::WithParamInterface<SilentCase> {
 protected:
  void SetUp() override {
    dir_.enter();
    sandbox_.emplace(dir_.path());
    FwMultiWorldTest::SetUp();
    restartDevicesCheckTime();  // the check's clock starts with this test's
  }
  void TearDown() override {
    deleteRemovedDevices();
    FwMultiWorldTest::TearDown();
    sandbox_.reset();
  }

  // Devices the check removed from the net wait in the removed list; the router fixture
  // only empties that list.
  static void deleteRemovedDevices() {
    DevicesList& removed = router.devicesRemovedList;
    while (removed.getCount() > 0) {
      Device* dev = removed.getByIndex(0);
      removed.remove(dev->address);
      if (router.devicesList.findByPointer(dev) == 255) delete dev;
    }
  }

  // A minute after the update ended: no status request goes to the device, and the busy
  // window, once lapsed, stays lapsed.
  void expectTheRadioFreeOfTheUpdate(uint8_t address) {
    sim.clearCaptures();
    int asked = 0, heldPasses = 0;
    for (double lapsed = clock_.now() + FW_REMOTE_UPDATE_HOLD_SEC, end = clock_.now() + 60.0; clock_.now() < end;) {
      passes(100);
      router_service();
      fw_update_multi_passed_100ms();
      if (clock_.now() > lapsed && fw_remote_update_executing()) ++heldPasses;
      for (const qxsim::SimRadioTx& t : sim.radioTx()) asked += t.cmd == 11 && t.address == address;
      sim.clearCaptures();
    }
    EXPECT_EQ(asked, 0) << "requests to the dropped device after the update";
    EXPECT_EQ(heldPasses, 0) << "100 ms steps the update still held the radio";
  }

  TempDir dir_;
  std::optional<SandboxRoot> sandbox_;
};

// Nobody marks the silent device by hand here: the one-second device check runs with the
// router service and the time-reset cycle goes on as in the program. Every retried status
// request restarts the busy window, so silence is counted only once the retries are more
// than 3 s apart; the round waits until the check drops the device, then ends at once.
TEST_P(FwMultiSilentTest, ASilentDeviceHoldsTheRoundOnlyUntilTheDeviceCheckDropsIt) {
  const SilentCase& c = GetParam();
  qxsim::SimRadioDevice& clean = device(5, kType);
  device(7, kType).fault = qxsim::SimAnswerFault::Silent;
  c.prepare(router.findDevice(7));
  makeImage(300);
  ASSERT_EQ(init(kType, packets()), fwc_Ok);
  sendBlocks(fw_update_blocks_mask(2));
  ASSERT_EQ(endOfPackets(), fwc_Ok);
  devComState().timeResetRetrySec = 0.0;
  const double start = clock_.now();
  double firstCountSec = -1.0, droppedSec = -1.0;
  bool countedInWindow = false;
  for (double end = start + 600.0; state() == fwumReadStatus && clock_.now() < end;) {
    passes(100);
    const Device* silent = router.findDevice(7);
    const uint16_t before = silent ? silent->no_data_sec_cnt : 0;
    const bool window = fw_remote_update_executing();
    router_service();
    silent = router.findDevice(7);
    if (silent && silent->no_data_sec_cnt > before) {
      countedInWindow = countedInWindow || window;
      if (firstCountSec < 0) firstCountSec = clock_.now() - start;
    }
    if (droppedSec < 0 && (!silent || !silent->isActiveVisible())) droppedSec = clock_.now() - start;
    fw_update_multi_passed_100ms();
  }
  const double roundSec = clock_.now() - start;
  std::printf("%s: first silent second at %.1f s, dropped at %.1f s, round over at %.1f s\n", c.name,
              firstCountSec, droppedSec, roundSec);
  EXPECT_FALSE(countedInWindow) << "the device check pauses while the update holds the radio";
  EXPECT_GT(firstCountSec, FW_REMOTE_UPDATE_HOLD_SEC);
  ASSERT_GT(droppedSec, 0.0) << "the device check dropped the silent device";
  EXPECT_LE(roundSec - droppedSec, 0.2) << "the round ends on the next tick";
  const Device* silent = router.findDevice(7);
  ASSERT_EQ(silent != nullptr, c.listed);
  if (silent) {
    EXPECT_EQ(silent->activity_mode, c.mode);
  }
  EXPECT_EQ(state(), fwumFinishedOk);
  EXPECT_EQ(finishedBlocks(), fw_update_blocks_mask(2));
  EXPECT_EQ(clean.fw.image(), image_);
  expectTheRadioFreeOfTheUpdate(7);
}

INSTANTIATE_TEST_SUITE_P(Ways, FwMultiSilentTest, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

}  // namespace
