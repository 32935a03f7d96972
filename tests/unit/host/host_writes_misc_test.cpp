// The host's misc commands (0xB007): the guard and complement rules, the forwarding to
// a device, what each command does to the modem, the default blocks, the move of the
// whole map to a new origin and the length each command needs.
#include <sys/stat.h>

#include <cstring>

#include "host_writes_fixture.h"
#include "support/fake_clock.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "main/orbinode_main.h"
#include "map/submap.h"
#include "protocols/mb_slave_internal.h"
#include "protocols/radio_guards.h"
#include "router/router_dev_com.h"
#include "router/time_sync.h"
#include "soft_functions/distances_file.h"
#include "soft_functions/map_file.h"
#include "soft_functions/zones_file.h"
#include "utils/le_bytes.h"

namespace {

constexpr uint16_t MISC = 0xB007;
// The access request that tells a device a misc command waits for it; not to be confused with misc
// command 21, which is sent to the modem below.
constexpr uint8_t kMiscId = 21;
constexpr uint8_t kDev = 0x21;

// Guard, command id, its complement (or the given byte), then the parameters; padded
// with zeros to the 10 bytes every misc command carries.
Bytes misc(uint8_t c, const Bytes& params = {}, int complement = -1) {
  Bytes d(RADIO_GUARD_MISC, RADIO_GUARD_MISC + 4);
  d.push_back(c);
  d.push_back(static_cast<uint8_t>(complement < 0 ? 255 - c : complement));
  d.insert(d.end(), params.begin(), params.end());
  if (d.size() < 10) d.resize(10, 0);
  return d;
}

// Appends, low byte first: 1000 goes out as E8 03 00 00. Parameters are thus built in the order of
// the calls.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class MiscWriteTest : public HostSandboxWriteTest {
 protected:
  // The commands change global state, so copies are taken before the test sends anything. A test
  // for a command that touches another global needs a copy here too.
  void SetUp() override {
    HostSandboxWriteTest::SetUp();
    savedSettings_ = saveable_data_cflash;
    savedContext_ = router.measurementDistancesContext;
    savedControlWord_ = router.getControlWord();
    savedOptions_ = systemOptions;
    savedScans_ = check_fiwi_nets_n;
  }
  // The loop takes index 0 each time because every deletion shortens the list.
  void TearDown() override {
    // Devices the erase took from the net are kept for a return; they go with the test.
    while (router.devicesRemovedList.getCount() > 0) router.deleteDevice(router.devicesRemovedList.getByIndex(0));
    // A restart command leaves 3 here, and tests that expect 0 after their command would otherwise
    // see it.
    soft_exit_code = 0;
    saveable_data_cflash = savedSettings_;
    router.measurementDistancesContext = savedContext_;
    router.measurementRequestState = mrqNone;
    router.setControlWord(savedControlWord_);
    // A save still due must not outlive the test, and it is stopped before the base class gives up
    // the sandbox.
    router.mapSaveDelayStop();
    systemOptions = savedOptions_;
    check_fiwi_nets_n = savedScans_;
    HostSandboxWriteTest::TearDown();
  }

  // Sends a misc command to the modem; true when it was acknowledged.
  bool modemAck(const Bytes& data) { return acknowledged(write(0xFF, MISC, data), 0xFF, MISC); }
  // Gives 0 both for an acknowledgement and for no answer at all, so use it only to expect an
  // error.
  uint8_t modemError(const Bytes& data) { return errorOf(write(0xFF, MISC, data)); }

  tsaveable_data_cflash savedSettings_;
  MeasurementDistancesContext savedContext_;
  uint32_t savedControlWord_ = 0;
  int32_t savedOptions_ = 0;
  uint8_t savedScans_ = 0;
};

TEST_F(MiscWriteTest, GuardAndComplementRules) {
  Bytes badGuard = misc(47);
  // One flipped bit in the third guard byte; id and complement stay right, so the guard is the
  // only reason for the refusal.
  badGuard[2] ^= 1;
  Bytes shortFrame = misc(47);
  // One byte under the minimum of ten, with everything else in order.
  shortFrame.pop_back();
  struct Case {
    const char* what;
    Bytes data;
    uint8_t error;
  };
  // Error 0 stands for a plain acknowledgement. An id and its complement add up to 255: 5 goes
  // with 250, and 251 is refused. Both clock cases carry zero seconds, so a refused one that still
  // acted would add a second line to the clock log.
  const Case cases[] = {
      {"complement 250 of 5", misc(5, {0, 0, 0, 0}, 250), 0},
      {"complement 251 of 5", misc(5, {0, 0, 0, 0}, 251), MBE_REFUSED},
      {"47 without its complement", misc(47, {}, 0), MBE_REFUSED},
      {"47 with it", misc(47), 0},
      {"id 2 needs none", misc(2, {}, 0x33), 0},
      {"id 0 needs none", misc(0, {}, 0), 0},
      {"id 4 needs none", misc(4, {}, 7), 0},
      {"a guard byte changed", badGuard, MBE_REFUSED},
      {"nine bytes", shortFrame, MBE_REFUSED},
  };
  for (const Case& c : cases) {
    const Bytes a = write(0xFF, MISC, c.data);
    if (c.error == 0)
      EXPECT_TRUE(acknowledged(a, 0xFF, MISC)) << c.what;
    else
      EXPECT_EQ(errorOf(a), c.error) << c.what;
  }
  // Only the accepted clock command reached the clock seam.
  EXPECT_EQ(fileContents(root_ + "/clock.log"), "0\n");
}

TEST_F(MiscWriteTest, CommandFortySixGetsNoAnswerAndFortySevenIsAcknowledged) {
  const size_t before = usbAnswers().size();
  EXPECT_TRUE(write(0xFF, MISC, misc(46)).empty());
  EXPECT_EQ(usbAnswers().size(), before);
  EXPECT_TRUE(modemAck(misc(47)));
}

TEST_F(MiscWriteTest, ADeviceGetsTheCommandThroughRequestTwentyOne) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // Ends any earlier temporary unfreeze, so that the check below can only see the one this write
  // starts.
  router.unfreezeEndTimeSec = 0.0;
  Bytes params(120);
  // The values run from 1 to 120, so a wrong offset or a zero-filled tail in the buffer would
  // show.
  for (size_t i = 0; i < params.size(); ++i) params[i] = static_cast<uint8_t>(i + 1);
  EXPECT_TRUE(acknowledged(write(kDev, MISC, misc(19, params)), kDev, MISC));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, kMiscId));
  EXPECT_TRUE(router.isTmpUnfrozen());
  // One buffer serves all devices: the command and its data lie here, while the access flag is
  // kept for each device.
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  EXPECT_EQ(b.w_misc_cmd, 19);
  ASSERT_EQ(b.w_misc_data_size, BUF_MISC_DATA);  // 120 bytes offered, the buffer holds 100
  EXPECT_EQ(Bytes(b.w_misc_data_buf100, b.w_misc_data_buf100 + BUF_MISC_DATA),
            Bytes(params.begin(), params.begin() + BUF_MISC_DATA));
  // A refused guard raises nothing.
  router_dev_com_clear_access_needed(dev, kMiscId);
  // The complement of 19 is 236, not 0. The flag was cleared first, so a new raise would be seen.
  EXPECT_EQ(errorOf(write(kDev, MISC, misc(19, {}, 0))), MBE_REFUSED);
  EXPECT_FALSE(router_dev_com_get_access_needed(dev, kMiscId));
}

TEST_F(MiscWriteTest, ABroadcastIsForwardedButNotAnswered) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // Address 0 is the Modbus broadcast, which gets no reply, so forwarding shows only in the access
  // flag.
  EXPECT_TRUE(write(0, MISC, misc(47)).empty());
  EXPECT_TRUE(router_dev_com_get_access_needed(router.getDevice(0), kMiscId));
}

TEST_F(MiscWriteTest, SimpleCommandsChangeTheirState) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // Starting from 0 makes the 10 the work of this command.
  check_fiwi_nets_n = 0;
  EXPECT_TRUE(modemAck(misc(45)));
  EXPECT_EQ(check_fiwi_nets_n, 10);

  EXPECT_TRUE(modemAck(misc(18)));
  EXPECT_EQ(router.measurementRequestState, mrqRequestReceived);

  EXPECT_TRUE(modemAck(misc(21, {1})));
  EXPECT_TRUE(mbSlaveState().newBeaconsAccess);
  // Keep this order: the pair ends with the access off, and this class's TearDown does not restore
  // it.
  EXPECT_TRUE(modemAck(misc(21, {2})));
  EXPECT_FALSE(mbSlaveState().newBeaconsAccess);

  EXPECT_TRUE(modemAck(misc(19, {kDev})));
  EXPECT_EQ(router.prevMapUploadAddress, kDev);
  // Covers all the commands above: none of them may ask for a restart.
  EXPECT_EQ(soft_exit_code, 0);
}

TEST_F(MiscWriteTest, TheClockTakesTheSecondsAndNothingElse) {
  Bytes p;
  // 0x5F5E1000 is 1600000000. The whole log is compared, so a second setting of the clock would
  // fail as well.
  put32(p, 0x5F5E1000u);
  EXPECT_TRUE(modemAck(misc(5, p)));
  EXPECT_EQ(fileContents(root_ + "/clock.log"), std::to_string(0x5F5E1000u) + "\n");
  // The fixed program vector only: no byte of the request is on a command line.
  EXPECT_EQ(fileContents(root_ + "/shell.log"), "systemctl stop systemd-timesyncd\n");
}

TEST_F(MiscWriteTest, TimeSyncTakesSecondsAndHundredths) {
  Bytes p;
  put32(p, 1000000u);
  p.push_back(25);
  EXPECT_TRUE(modemAck(misc(29, p)));
  // 25 hundredths are 250 ms, giving 1000000250 ms in all.
  EXPECT_EQ(get_time_sync_ext().unixTime_ms, 1000000u * 1000ull + 250u);
}

TEST_F(MiscWriteTest, FactoryDefaultsSaveAndRestartAfterTheAnswer) {
  // The flips move both fields away from whatever they held, so that a return to the defaults is
  // visible.
  saveable_data_cflash.mode_saveable.protocol_flags ^= 0x0F;
  saveable_data_cflash.router_saveable.updateRateIndex ^= 0x07;
  const uint8_t changedModes = saveable_data_cflash.mode_saveable.protocol_flags;
  forgetSettingsFile();
  EXPECT_TRUE(modemAck(misc(1)));
  EXPECT_NE(saveable_data_cflash.mode_saveable.protocol_flags, changedModes);
  EXPECT_TRUE(fileExists(CFLASH_FILE_NAME));
  // The command only sets the exit code and the process goes on, which leaves time for the answer
  // to go out.
  EXPECT_EQ(soft_exit_code, 3);
}

TEST_F(MiscWriteTest, SystemSwitchRestartsOnlyWhenTheSystemChanged) {
  // Starting from 0 makes the first command a real change.
  systemOptions = 0;
  EXPECT_TRUE(modemAck(misc(14, {1})));
  EXPECT_TRUE(isInverseSystem());
  EXPECT_EQ(fileContents("sys_options").substr(0, 1), "1");
  EXPECT_EQ(soft_exit_code, 3);
  // Cleared so that the same command sent again can be seen to ask for nothing.
  soft_exit_code = 0;
  EXPECT_TRUE(modemAck(misc(14, {1})));
  EXPECT_EQ(soft_exit_code, 0);
}

TEST_F(MiscWriteTest, EraseWithAKeepListRemovesTheClearedDevicesWithoutARestart) {
  for (uint8_t a : {0x21, 0x22, 0x23}) ASSERT_NE(addKnown(a), nullptr);
  // Puts one of the three to sleep, because the erase treats its enabled flag differently.
  router_dev_enter_sleep(router.findDevice(0x23));
  // The first byte says that a keep list follows: 32 bytes, one bit for each address.
  Bytes p = {1};
  Bytes mask(32, 0);
  // 0x22 is 34, so its bit is bit 2 of byte 4.
  mask[0x22 / 8] |= 1u << (0x22 & 7);
  p.insert(p.end(), mask.begin(), mask.end());
  EXPECT_TRUE(modemAck(misc(6, p)));
  EXPECT_EQ(router.findDevice(0x21), nullptr);
  EXPECT_NE(router.findDevice(0x22), nullptr);
  EXPECT_EQ(router.findDevice(0x23), nullptr);
  EXPECT_FALSE(get_device_enabled_flag(0x21));  // was awake: disabled
  EXPECT_TRUE(get_device_enabled_flag(0x23));   // was sleeping: enabled
  EXPECT_EQ(soft_exit_code, 0);
  // An all-ones mask keeps every device.
  ASSERT_NE(addKnown(0x24), nullptr);
  Bytes all = {1};
  all.insert(all.end(), 32, 0xFF);
  EXPECT_TRUE(modemAck(misc(6, all)));
  // The three are the modem, 0x22 and 0x24.
  EXPECT_EQ(router.getDevicesCount(), 3);
}

TEST_F(MiscWriteTest, EraseWithoutAKeepListEmptiesTheFilesAndRestarts) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // Freezes the map and starts a save, so that the erase has both to undo. A save left running
  // could write the map file again.
  router.setControlWord(router.getControlWord() | RCW_MAP_FROZEN);
  router.mapSaveDelayMs(1000);
  EXPECT_TRUE(modemAck(misc(6, {0})));
  // The files must still exist with length zero; a removed file would fail the stat.
  for (const char* f : {MAP_FILE_NAME, ZONES_FILE_NAME, DISTANCES_FILE_NAME}) {
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0) << f;
    EXPECT_EQ(st.st_size, 0) << f;
  }
  EXPECT_EQ(router.getDevicesCount(), 1);
  EXPECT_FALSE(router.isMapFrozenState());
  // The saved control word has to lose the bit too, or the freeze would come back with the
  // settings after the restart.
  EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord & RCW_MAP_FROZEN, 0u);
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_EQ(soft_exit_code, 3);
}

TEST_F(MiscWriteTest, EraseCancelsAFrozenRangesSaveStillDue) {
  // Must exist before the save is asked for, since the due time is worked out from the current
  // time.
  FakeClock clock;
  ASSERT_NE(addKnown(kDev), nullptr);
  router.rangesSaveDelay1Sec();  // as a host's frozen-range write asks for
  EXPECT_TRUE(modemAck(misc(6, {0})));
  // Two seconds lie past the one-second delay, so a timer still running would fire in the next
  // service call.
  clock.advance(2.0);
  router_service();
  struct stat st;
  ASSERT_EQ(stat(DISTANCES_FILE_NAME, &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the save due before the erase wrote the file again";
  EXPECT_EQ(router.saveRangesDelayedTimeSec, 0.0);
}

TEST_F(MiscWriteTest, SetToZeroMovesDevicesAndServicePointsWithTheNamedAxisKept) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  // Device positions are in millimetres and polygon points in centimetres. The shift of 1000 mm
  // takes x from 2500 to 1500 here, and the polygon's 150 and -40 to 50 and -140.
  dev->map_data.posGlobal.posMm = PointInt(2500, -300, 1200);
  Submap* sm = router.map.getSubmap(0);
  ASSERT_NE(sm, nullptr);
  sm->serviceAreaPolygon.allocatePoints(2);
  sm->serviceAreaPolygon.setPoint(0, 150, 20);
  sm->serviceAreaPolygon.setPoint(1, -40, 7);
  // A copy, not the pointer, because the command changes the base point itself.
  const Vector3int base = *sm->getBasePoint();
  Bytes p = {3};  // z taken as 0
  put32(p, 1000);
  put32(p, 0);
  put32(p, 500);
  // Taken before the command, as the save must be due two seconds later to within a microsecond.
  const double now = getCurrentTimeSec();
  EXPECT_TRUE(modemAck(misc(35, p)));
  EXPECT_EQ(dev->map_data.posGlobal.posMm, PointInt(1500, -300, 1200));
  EXPECT_EQ(router.getDevice(0)->map_data.posGlobal.posMm.x, 0);  // the modem stays
  EXPECT_EQ(sm->getBasePoint()->x, base.x - 1000);
  EXPECT_EQ(sm->getBasePoint()->z, base.z);
  EXPECT_EQ(sm->serviceAreaPolygon.getPoints()[0].xCm, 50);
  EXPECT_EQ(sm->serviceAreaPolygon.getPoints()[1].xCm, -140);
  EXPECT_EQ(sm->serviceAreaPolygon.getPoints()[1].yCm, 7);
  EXPECT_NEAR(router.saveMapDelayedTimeSec, now + 2.0, 1e-6);
}

TEST_F(MiscWriteTest, ManualDistanceMeasurementNeedsAKnownDevice) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // The parameters are the mode, the address and the greatest distance in millimetres; no device
  // has address 0x44 here.
  Bytes unknown = {1, 0x44};
  put32(unknown, 7000);
  EXPECT_EQ(modemError(misc(39, unknown)), MBE_REFUSED);
  EXPECT_EQ(router.measurementDistancesContext.mode, mdmNormal);
  Bytes known = {1, kDev};
  put32(known, 7000);
  EXPECT_TRUE(modemAck(misc(39, known)));
  const MeasurementDistancesContext& ctx = router.measurementDistancesContext;
  EXPECT_EQ(ctx.mode, mdmManual);
  EXPECT_EQ(ctx.manual_address, kDev);
  EXPECT_EQ(ctx.manual_maxDistance_mm, 7000u);
  // The command only stores the request; the measurement itself is still to be done.
  EXPECT_FALSE(ctx.manual_isExecuted);
}

// Each command refused when the data after the id miss its last parameter byte, with
// nothing changed; one byte more and it acts.
TEST_F(MiscWriteTest, ShortParametersAreRefused) {
  struct Case {
    uint8_t c;
    uint8_t p0;
    size_t n;  // the shortest data length accepted
  };
  // The lengths count the six bytes before the parameters. Command 6 needs 6 + 1 + 32 = 39,
  // command 35 needs 6 + 1 + 12 = 19, and command 39 needs 6 + 1 + 1 + 4 = 12.
  const Case cases[] = {{6, 1, 39}, {35, 3, 19}, {39, 0, 12}, {29, 0, 11}, {34, 5, 28}, {34, 6, 57}, {34, 7, 154}};
  for (const Case& c : cases) {
    Bytes longEnough = misc(c.c, {c.p0});
    // Sets the exact length after the padding to ten bytes that misc does.
    longEnough.resize(c.n, 0);
    Bytes tooShort = longEnough;
    tooShort.pop_back();
    // Added again in every pass because the accepted erase, with its all-zero keep list, removes
    // the device.
    ASSERT_NE(addKnown(kDev), nullptr);
    const tsaveable_data_cflash before = saveable_data_cflash;
    EXPECT_EQ(modemError(tooShort), MBE_REFUSED) << int(c.c) << " p0 " << int(c.p0);
    EXPECT_NE(router.findDevice(kDev), nullptr) << int(c.c);
    EXPECT_EQ(std::memcmp(&before, &saveable_data_cflash, sizeof before), 0) << int(c.c);
    EXPECT_TRUE(modemAck(longEnough)) << int(c.c) << " p0 " << int(c.p0);
  }
}

TEST_F(MiscWriteTest, OnlyCommandsThirtyFourAndFortyOneOrDataIdsZeroAndElevenAct) {
  struct Case {
    uint8_t c;
    uint8_t p0;
    bool copies;    // the modes block is taken
    bool restarts;  // data id 0: profile, save, restart
  };
  const Case cases[] = {{34, 5, true, false},  {41, 5, true, false},  {36, 5, false, false}, {37, 5, false, false},
                        {49, 5, false, false}, {36, 11, false, false}, {34, 11, false, false}, {36, 0, false, true},
                        {34, 0, false, true},  {37, 0, false, true},  {36, 3, false, false}};
  for (const Case& c : cases) {
    // Each case starts from the same settings, as a restart case changes the profile and a copying
    // one the modes block.
    saveable_data_cflash = savedSettings_;
    soft_exit_code = 0;
    Bytes p = {c.p0};
    // The bytes count up from 0x40, so the first one after the data id is also the profile
    // expected in the restart cases.
    for (uint8_t i = 0; i < sizeof(DefaultModes); ++i) p.push_back(static_cast<uint8_t>(0x40 + i));
    const uint8_t profileBefore = saveable_data_cflash.systemProfile;
    EXPECT_TRUE(modemAck(misc(c.c, p))) << int(c.c) << " p0 " << int(c.p0);
    const uint8_t* modes = reinterpret_cast<const uint8_t*>(&saveable_data_cflash.defaultModes);
    // The last two bytes are left out because the CRC replaces them. Comparing with the flag
    // checks both ways: the block is taken where it should be and left alone elsewhere.
    EXPECT_EQ(std::memcmp(modes, p.data() + 1, sizeof(DefaultModes) - 2) == 0, c.copies) << int(c.c);
    if (c.copies) {
      EXPECT_EQ(calc_crc16(modes, sizeof(DefaultModes)), 0) << "CRC in the last two bytes";
    }
    EXPECT_EQ(soft_exit_code, c.restarts ? 3 : 0) << int(c.c) << " p0 " << int(c.p0);
    // The profile is p1, except for command 37.
    const uint8_t wantProfile = c.restarts && c.c != 37 ? 0x40 : profileBefore;
    EXPECT_EQ(saveable_data_cflash.systemProfile, wantProfile) << int(c.c) << " p0 " << int(c.p0);
  }
}

TEST_F(MiscWriteTest, HardDefaultsOfTheModesBlockThenTheHostsDefaults) {
  // A marker value: it has to survive command 36 and be gone after command 34, so it must differ
  // from the hard default.
  saveable_data_cflash.mode_saveable.protocol_flags = 0x5A;
  Bytes p = {5};
  p.resize(1 + sizeof(DefaultModes), 0);  // an all-zero block masks no field in
  EXPECT_TRUE(modemAck(misc(36, p)));
  EXPECT_EQ(saveable_data_cflash.mode_saveable.protocol_flags, 0x5A);  // 36 with p0 5: nothing
  EXPECT_TRUE(modemAck(misc(34, p)));
  EXPECT_NE(saveable_data_cflash.mode_saveable.protocol_flags, 0x5A);  // hard defaults applied
}

TEST_F(MiscWriteTest, CommandFortyOneAlsoSavesTheMapWithItsBlock) {
  Bytes p = {5};
  p.resize(1 + sizeof(DefaultModes), 0);
  // Removed first, and command 34 goes before 41, because a file written by 41 would hide whether
  // 34 saves one.
  std::remove(MAP_FILE_NAME);
  EXPECT_TRUE(modemAck(misc(34, p)));
  EXPECT_FALSE(fileExists(MAP_FILE_NAME));
  EXPECT_TRUE(modemAck(misc(41, p)));
  EXPECT_TRUE(fileExists(MAP_FILE_NAME));
}

TEST_F(MiscWriteTest, TheSelectedBeaconStartsTheSubmapsThatHoldItUnlessTheMapIsFrozen) {
  for (uint8_t a : {0x21, 0x22}) ASSERT_NE(addKnown(a), nullptr);
  ASSERT_EQ(router.map.addSubmap(1), 1);
  Submap* sm = router.map.findSubmapByID(1);
  ASSERT_NE(sm, nullptr);
  sm->addDevice(0x21, true);
  sm->addDevice(0x22, true);
  // The start differs from the address sent below, so a change is visible. The submap holds both
  // devices, as only a submap holding the beacon takes it as its start.
  sm->trilaterationStartAdr = 0x21;
  router.setControlWord(router.getControlWord() | RCW_MAP_FROZEN);
  // Acknowledged although nothing changes: the answer does not tell whether the map was frozen.
  EXPECT_TRUE(modemAck(misc(33, {0x22})));
  EXPECT_EQ(sm->trilaterationStartAdr, 0x21);
  router.setControlWord(router.getControlWord() & ~RCW_MAP_FROZEN);
  EXPECT_TRUE(modemAck(misc(33, {0x22})));
  EXPECT_EQ(sm->trilaterationStartAdr, 0x22);
  EXPECT_TRUE(modemAck(misc(33, {0x55})));  // held by no submap
  EXPECT_EQ(sm->trilaterationStartAdr, 0x22);
  // This class's TearDown deletes no submaps, so the test removes its own.
  router.map.deleteSubmap(1);
}

}  // namespace
