// The buffered register writes: what each changes in the modem's records once sent, and
// the dispatch taking each write request on air and clearing it as its mode says.
#include <cstring>

#include "protocols/mb_master.h"
#include "router/beacon_pairs.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/us_cycle.h"
#include "sim/radio/sim_radio_world.h"
#include "soft_functions/cc_radio.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class BufferedWritesTest : public MbMasterTest {
 protected:
  // The register code of the one write frame the board took.
  uint16_t sentCode() {
    // The captures are cleared once copied, so the next call sees just the frames sent after this
    // one. If nothing was captured the expectation fails and the empty frame leads to the return
    // of 0, without reading past its data.
    const std::vector<qxsim::SimRadioTx> sent = requestTx();
    sim.clearCaptures();
    EXPECT_EQ(sent.size(), 1u);
    const qxsim::SimRadioTx tx = sent.empty() ? qxsim::SimRadioTx() : sent.back();
    if (tx.data.size() < 3) return 0;
    return static_cast<uint16_t>(tx.data[1] | tx.data[2] << 8);
  }

  // An alias of the global buffers that the modem code itself reads. What a test writes here is
  // what the next write request sends.
  tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
};

TEST_F(BufferedWritesTest, AForcedSleepPutsItsDeviceToSleepOrOutOfTheNet) {
  struct Case {
    uint8_t mode;
    bool sleeps, removed;
  };
  // Mode 0 puts the record to sleep, mode 1 takes it out of the device list, and mode 2 leaves it
  // awake and in the list.
  for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, false}}) {
    SCOPED_TRACE(int(c.mode));
    // The record from mode 0 is used again for mode 1, asleep as it was left, hence the call that
    // makes it active. Mode 1 removes it, so mode 2 starts with a new one.
    Device* dev = router.findDevice(5) ? router.findDevice(5) : add(5);
    router_set_dev_active(dev);
    ASSERT_EQ(router_dev_com_set_access_needed(dev, DEV_RQ_FORCED_SLEEP, DEV_RQ_MODE_NORMAL, drsInternal, 0),
              racEnabled);
    b.w_sleep_mode = c.mode;
    ASSERT_TRUE(mb_master_send_write_force_sleep(5));
    EXPECT_EQ(sentCode(), MBR_FORCE_SLEEP);
    Device* after = router.findDevice(5);
    EXPECT_EQ(after == nullptr, c.removed);
    if (!after) {
      // The removed record is kept for a return to the net; the test owns it now.
      Device* kept = router.devicesRemovedList.getByAdr(5);
      EXPECT_NE(kept, nullptr);
      if (kept) router.deleteDevice(kept);
      continue;
    }
    EXPECT_EQ(after->activity_mode == amSleeping, c.sleeps);
    EXPECT_EQ(router_dev_com_get_access_needed(after, DEV_RQ_FORCED_SLEEP), !c.sleeps);
    // After mode 2 the request is still raised, because the write was called directly and not
    // through the dispatch. It is cleared by hand so that it does not outlive its case.
    router_dev_com_clear_access_needed(after, DEV_RQ_FORCED_SLEEP);
  }
}

// A forced sleep raised on the modem's own record reaches every device at once.
TEST_F(BufferedWritesTest, AForcedSleepOnTheModemGoesToEveryDevice) {
  Device* d5 = add(5);
  Device* d6 = add(6);
  holdTimeResets();
  b.w_sleep_mode = 0;
  ASSERT_EQ(
      router_dev_com_set_access_needed(router.getDevice(0), DEV_RQ_FORCED_SLEEP, DEV_RQ_MODE_NORMAL, drsInternal, 0),
      racEnabled);
  passes(2);
  const std::vector<qxsim::SimRadioTx> tx = requestTx();
  // One frame to address 0 serves both devices, and the records of both must change with it, as no
  // device is written to by its own address.
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0].address, 0);
  EXPECT_EQ(tx[0].addressing, 1);
  EXPECT_EQ(tx[0].data.at(1) | tx[0].data.at(2) << 8, MBR_FORCE_SLEEP);
  EXPECT_EQ(d5->activity_mode, amSleeping);
  EXPECT_EQ(d6->activity_mode, amSleeping);
  EXPECT_FALSE(router_dev_com_get_access_needed(router.getDevice(0), DEV_RQ_FORCED_SLEEP));
}

TEST_F(BufferedWritesTest, AControlWriteNotesARadioChangeAndTakesTheSettings) {
  Device* dev = add(5);
  for (bool sameRadio : {true, false}) {
    SCOPED_TRACE(sameRadio ? "same radio" : "other radio");
    uint8_t page[BUF_CTRL_PARAMS] = {10, 11, 12, 0, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    const uint8_t profile = sameRadio ? ccRadioSettings.radioProfile : ccRadioSettings.radioProfile + 1;
    // Bits 0 to 2 hold the radio profile and bits 3 to 5 the band: profile 1 on band 2 gives 1 | 2
    // << 3 = 17. The profile raised by one still differs after the mask, since 7 + 1 becomes 0.
    page[3] = static_cast<uint8_t>((profile & 0x07) | (ccRadioSettings.radioBandId & 0x07) << 3);
    buffered_set_ctrl_params(5, page, sizeof page, BUF_DSIZE_REREAD_FLAG);
    // Request 11 is cleared first, so finding it raised at the end of the case proves that this
    // write raised it.
    router_dev_com_clear_access_needed(dev, 11);
    ASSERT_TRUE(mb_master_send_write_control_params(5));
    EXPECT_EQ(sentCode(), MBR_CONTROL_PARAMS);
    EXPECT_EQ((mb_master_radio_modified_options() & MB_RADIO_MOD_PROFILE) != 0, !sameRadio);
    EXPECT_EQ(0, std::memcmp(dev->controlSettings, page, 8));
    EXPECT_EQ(dev->controlSettings12, page[12]) << "the long form carries byte 12";
    EXPECT_TRUE(router_dev_com_get_access_needed(dev, 11)) << "versions read again";
  }
}

TEST_F(BufferedWritesTest, AnUltrasoundWriteIsTakenIntoTheDeviceRecord) {
  Device* dev = add(5);
  uint8_t page[BUF_US_PARAMS] = {};
  page[0] = 0x34;
  page[1] = 0x12;
  page[3] = 9;
  buffered_set_us_params(5, page, sizeof page, 0);
  // Both fields are zeroed so that values left from adding the device cannot pass for the written
  // ones.
  dev->ultrasoundTxPeriods = 0;
  dev->ultrasoundTxFreq = 0;
  ASSERT_TRUE(mb_master_send_write_ultrasound_params(5));
  EXPECT_EQ(sentCode(), MBR_US_PARAMS);
  // The same frequency is kept in two ways: the inverse system stores 0x1234 and the number of
  // periods as they are, the other system stores the filter id that belongs to the frequency.
  if (isInverseSystem()) {
    EXPECT_EQ(dev->ultrasoundTxFreq, 0x1234);
    EXPECT_EQ(dev->ultrasoundTxPeriods, 9);
  } else {
    EXPECT_EQ(dev->ultrasoundTxFreqId, getUltrasoundFilterId(0x1234));
  }
}

TEST_F(BufferedWritesTest, TheRoutedParametersCarryTheDeviceAndTheModemsPlace) {
  Device* dev = add(5);
  dev->defaultHeightMm = 1500;
  dev->rtp_params[0] = 7;
  dev->rtp_params[1] = 8;
  trouter_saveable& r = saveable_data_cflash.router_saveable;
  // The position lives in the modem's global settings, so the old values are kept and put back as
  // soon as the frame has been built.
  const int32_t savedLat = r.latitude_x100ndeg, savedLon = r.longitude_x100ndeg;
  r.latitude_x100ndeg = 0x01020304;
  r.longitude_x100ndeg = -2;
  ASSERT_TRUE(mb_master_send_write_routed_device_parameters(5));
  r.latitude_x100ndeg = savedLat;
  r.longitude_x100ndeg = savedLon;
  const qxsim::SimRadioTx tx = onlyTx();
  ASSERT_EQ(tx.data.size(), 6u + MB_ROUTED_PARAMS_SIZE + 1);
  const uint8_t* d = tx.data.data() + 6;
  // The expected pair bytes come from the same function that the modem offers for them, and just
  // bytes 10 to 12 are compared, as the rest of this buffer is not filled with the height, the rtp
  // parameters or the position set above.
  uint8_t pair[MB_ROUTED_PARAMS_SIZE] = {};
  beaconsCombinations.addRoutedDeviceParams(5, pair, sizeof pair);
  EXPECT_EQ(d[0] | d[1] << 8, 1500);
  EXPECT_EQ(0, std::memcmp(d + 10, pair + 10, 3));
  EXPECT_EQ(d[13], 7);
  EXPECT_EQ(d[14], 8);
  // Latitude and longitude are 32-bit values, low byte first, at offsets 16 and 20 of the
  // parameters. The -2 checks that the sign survives: FE FF FF FF.
  EXPECT_EQ(std::vector<uint8_t>(d + 16, d + 24), hexBytes("04 03 02 01 FE FF FF FF"));
}

// Pairs the number under which a write is requested with the register code that its frame must
// carry on air.
struct DispatchCase {
  uint8_t id;
  uint16_t code;
};

// Each write goes on air by the dispatch; one the host does not wait for is answered
// and cleared as soon as it is handed over, one it waits for stays raised until the
// device acknowledged it.
TEST_F(BufferedWritesTest, TheDispatchSendsEveryBufferedWrite) {
  qxsim::SimRadioWorld world;
  qxsim::SimDeviceIdentity identity;
  identity.address = 5;
  identity.hardwareType = 22;
  world.addDevice(identity);
  sim.setWorld(&world);
  // Outside the frozen cycle a request goes whenever the radio is free.
  const bool savedTrack = router.unfrozenTrack;
  router.unfrozenTrack = false;
  Device* dev = add(5);
  // The buffers must name device 5. A request whose buffer belongs to another device is cleared
  // without a frame, as BufferedDataForAnotherDeviceAreNotSent shows.
  b.us_arr_address = b.ctrl_arr_address = b.selfctrl_arr_address = 5;
  // Mode 2 keeps the device awake and in the list, which the cases after the forced sleep depend
  // on.
  b.w_sleep_mode = 2;
  const uint8_t page[2] = {1, 2};
  buffered_set_robot_control(5, page, sizeof page);
  const DispatchCase cases[] = {{5, MBR_US_PARAMS},        {10, MBR_CONTROL_PARAMS},     {14, MBR_FORCE_SLEEP},
                                {23, MBR_ROUTED_PARAMS},   {27, MBR_SELFCONTROL_PARAMS}, {34, MBR_IMU_PARAMS},
                                {37, MBR_US_AMPL_SELFCAL}, {38, MBR_ZONES_ITEM},         {29, MBR_ROBOT_CONTROL}};
  for (const DispatchCase& c : cases) {
    for (bool waits : {false, true}) {
      SCOPED_TRACE(std::to_string(c.id) + (waits ? " awaited" : " not awaited"));
      const uint8_t options = waits ? DEV_RQ_OPT_WRITE : DEV_RQ_OPT_WRITE | DEV_RQ_OPT_NO_REPLY;
      ASSERT_EQ(router_dev_com_set_access_needed(dev, c.id, DEV_RQ_MODE_NORMAL, drsExternal, options), racEnabled);
      passes(2);
      EXPECT_EQ(sentCode(), c.code);
      // Two passes are enough to put the frame on air but not for its acknowledgement, so the
      // awaited request is still raised here and the other one is already gone.
      EXPECT_EQ(router_dev_com_get_access_needed(dev, c.id), waits);
      passes(100);  // the acknowledgement
      EXPECT_FALSE(router_dev_com_get_access_needed(dev, c.id));
      // The request could also vanish after failed tries. No counted failure shows that the
      // device's acknowledgement ended it.
      EXPECT_EQ(dev->radio_requests_fail_num, 0);
      sim.clearCaptures();
    }
  }
  router.unfrozenTrack = savedTrack;
  // The world is a local of this test while sim belongs to the fixture, so it is detached before
  // it goes out of scope.
  sim.setWorld(nullptr);
}

TEST_F(BufferedWritesTest, BufferedDataForAnotherDeviceAreNotSent) {
  Device* dev = add(5);
  add(6);
  holdTimeResets();
  // The buffers now belong to device 6 while the requests below are raised on device 5. Sending
  // them would write the settings of one device into another.
  b.us_arr_address = b.ctrl_arr_address = b.selfctrl_arr_address = b.rw_robot_control_addr = 6;
  for (uint8_t id :
       {MB_RQ_WRITE_US_PARAMS, MB_RQ_WRITE_CTRL_PARAMS, MB_RQ_WRITE_SELFCTRL_PARAMS, DEV_RQ_ROBOT_CONTROL}) {
    SCOPED_TRACE(int(id));
    EXPECT_FALSE(mb_master_buffered_for(5, id));
    ASSERT_EQ(router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_NORMAL, drsInternal, 0), racEnabled);
    passes(2);
    EXPECT_FALSE(router_dev_com_get_access_needed(dev, id)) << "cleared, nobody else would";
    EXPECT_TRUE(requestTx().empty());
  }
  EXPECT_TRUE(mb_master_send_write_ultrasound_params(5)) << "handled, nothing to send";
  EXPECT_TRUE(requestTx().empty());
}

}  // namespace
