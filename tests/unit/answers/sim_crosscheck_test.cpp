// Frames built by the simulated devices' encoders, decoded by the modem.
#include "map/ulto_map.h"
#include "protocols/stream_frames.h"
#include "protocols/pi2m_internal.h"
#include "sim/radio/sim_measure.h"
#include "sim/radio/sim_radio_device.h"
#include "sim/radio/sim_telemetry.h"
#include "unit/answers/answers_fixture.h"

namespace {

using qxsim::SimShortTelemetry;
using qxsim::SimVoltageWord;

class SimCrossCheckTest : public AnswersTest {};

TEST_F(SimCrossCheckTest, ShortTelemetryEveryVoltageKind) {
  struct Case {
    SimShortTelemetry t;
    uint16_t vcc, v3v3, usZero;
  };
  SimShortTelemetry sleeping;
  sleeping.millivolts = 2900;
  sleeping.lowPowerSleep = true;
  SimShortTelemetry deep = sleeping;
  deep.lowPowerSleep = false;
  deep.deepSleep = true;
  // Sleep is carried in the top bits of the voltage: 0x4000 for low power and 0x8000 for deep
  // sleep, with 2900 mV below them. A word that holds something other than the ultrasound zero
  // leaves usZero at 2048.
  const std::vector<Case> cases = {
      {{SimVoltageWord::Vcc, 3300}, 3300, 0, 2048},
      {sleeping, 0x4000 | 2900, 0, 2048},
      {deep, 0x8000 | 2900, 0, 2048},
      {{SimVoltageWord::UsZero, 0x1000}, 0, 0, 0x1000},
      {{SimVoltageWord::V3v3, 3300}, 0, 3300, 2048},
      {{SimVoltageWord::Nothing, 0}, 0, 0, 2048},
  };
  for (const Case& c : cases) {
    // A new record for each case, so that a voltage decoded earlier cannot pass for one decoded
    // now.
    Device* dev = add(40);
    get_short_telemetry_data(dev, qxsim::simShortTelemetry(c.t).data());
    EXPECT_EQ(dev->beaconShortTelemetry.vcc_mv, c.vcc);
    EXPECT_EQ(dev->beaconShortTelemetry.v_3v3_mv, c.v3v3);
    EXPECT_EQ(dev->beaconShortTelemetry.usZero, c.usZero);
    EXPECT_EQ(dev->lowPowerSleepFlag(), c.t.kind == SimVoltageWord::Vcc && c.t.lowPowerSleep);
    // The record leaves the list before it is deleted, so the list never points to a deleted
    // device.
    router.devicesList.remove(40);
    router.deleteDevice(dev);
  }
}

TEST_F(SimCrossCheckTest, CompressedWorkingTimeThresholdAndAmplitude) {
  Device* dev = add(kBeacon);
  SimShortTelemetry t;
  t.telemetryCase = 1;
  t.value = 77;
  // -2048 and 2047 are the limits of a signed 12-bit number. The amplitude 0xABC shares the word
  // with the threshold, so a sign extended too far or a wrong shift would spoil one of the two.
  for (int16_t threshold : {-2048, -1, 0, 2047}) {
    t.word = qxsim::simCompressedWorkTime(10, threshold, 0xABC);
    get_short_telemetry_data(dev, qxsim::simShortTelemetry(t).data());
    EXPECT_EQ(static_cast<int16_t>(dev->beaconShortTelemetry.telCase.usThAmp.usThreshold), threshold);
    EXPECT_EQ(dev->beaconShortTelemetry.telCase.usThAmp.usAmp, 0xABC);
    EXPECT_EQ(dev->beaconShortTelemetry.lqi, 77);
  }
}

TEST_F(SimCrossCheckTest, ImuBlocksOfEverySelection) {
  Device* dev = add(kBeacon);
  qxsim::SimImu imu;
  imu.accel[2] = -300;
  imu.gyro[0] = 1234;
  imu.position[1] = -100000;
  imu.acceleration[2] = 77;
  // Bit 0x80 selects 16-bit readings: acceleration first, then the gyro from offset 6 if 0x20 is
  // set. Without it the position comes first as 32-bit values. 0x09 leaves out the blocks of bits
  // 0x02 and 0x04, yet the acceleration is still expected at 30, so places in the stream buffer do
  // not move with the selection.
  for (uint8_t control : {0x90, 0xB0, 0xF0, 0x01, 0x0F, 0x09}) {
    // The payload does not name its selection; the decoder takes it from the device's settings,
    // which must match the value given to the encoder.
    dev->controlSettings[7] = control;
    Bytes p{5, 0};
    const Bytes blockBytes = qxsim::simImuBlock(control, imu);
    p.insert(p.end(), blockBytes.begin(), blockBytes.end());
    ASSERT_EQ(inject(answerFrame(kBeacon, 117, p)), MBA_PROCESSED) << int(control);
    const uint8_t* d = IMUDataForStream.data;
    if (control & 0x80) {
      EXPECT_EQ(static_cast<int16_t>(d[4] | (d[5] << 8)), -300) << int(control);
      if (control & 0x20) {
        EXPECT_EQ(static_cast<int16_t>(d[6] | (d[7] << 8)), 1234);
      }
    } else {
      // The top byte is widened to unsigned before the shift by 24, since for a negative position
      // its high bit would not fit in an int.
      EXPECT_EQ(static_cast<int32_t>(d[4] | (d[5] << 8) | (d[6] << 16) | (static_cast<uint32_t>(d[7]) << 24)), -100000);
      if (control & 0x08) {
        EXPECT_EQ(static_cast<int16_t>(d[30] | (d[31] << 8)), 77);
      }
    }
  }
}

TEST_F(SimCrossCheckTest, AnnouncementsOfTheSimulator) {
  // With the second argument true the announcement is recognised but adds no device; the plain one
  // from the same address does.
  EXPECT_EQ(inject(qxsim::simAnnouncement(45, true)), MBA_ANNOUNCEMENT);
  EXPECT_EQ(router.findDevice(45), nullptr);
  EXPECT_EQ(inject(qxsim::simAnnouncement(45)), MBA_ANNOUNCEMENT);
  EXPECT_NE(router.findDevice(45), nullptr);
}

TEST_F(SimCrossCheckTest, UploadConfirmationsOfASimulatedDevice) {
  setInverse(true);
  Device* dev = add(kNimbet, kNimbet);
  qxsim::SimDeviceIdentity id;
  id.address = kNimbet;
  qxsim::SimRadioDevice sim(id);
  qxsim::SimDeviceChange change;
  // A 13-byte ulto map being uploaded to the mobile: three bytes left from offset 10.
  uint8_t image[13] = {};
  // The map is global and image lives on this function's stack, so the old buffer and size must be
  // put back before the test returns, or the map would point to dead memory.
  uint8_t* savedBuffer = ultoMap.ultoMapBuffer;
  const uint32_t savedSize = ultoMap.ultoMapBufferSize;
  ultoMap.ultoMapBuffer = image;
  ultoMap.ultoMapBufferSize = sizeof image;
  router.nimbetUltoMapUploading = kNimbet;
  for (uint8_t status : {0, 1}) {
    // Status 0 confirms a request and 1 rejects it. The handlers must tell them apart for all the
    // functions tried, although both frames are well formed.
    sim.confirmStatus = status;
    for (uint8_t function : {95, 96, 97, 115}) {
      qxsim::SimRadioRequest rq;
      rq.destination = kNimbet;
      rq.function = function;
      rq.fields = {0x81, 1, 0, 0};
      EXPECT_EQ(inject(sim.respond(rq, &change)), status == 0 ? MBA_PROCESSED : MBA_REFUSED) << int(function);
    }
    qxsim::SimRadioRequest chunk;
    chunk.destination = kNimbet;
    chunk.function = 117;
    chunk.fields = {6, 0x80 | 3, 0, 0, 0, 0, 9, 8, 7};
    // The accepted pass moves the offset to 13, the end of the image, so it is set back to 10 for
    // the rejected one.
    dev->ultoMapTxOffset = 10;
    EXPECT_EQ(inject(sim.respond(chunk, &change)), status == 0 ? MBA_PROCESSED : MBA_REFUSED);
    EXPECT_EQ(dev->ultoMapTxOffset, status == 0 ? 13u : 10u) << "only an accepted chunk's three bytes are taken";
    // The accepted pass runs first, so the second one also shows that its callback does not
    // linger.
    EXPECT_EQ(pi2m_take_radio_exchange_callback() != nullptr, status == 0);
  }
  ultoMap.ultoMapBuffer = savedBuffer;
  ultoMap.ultoMapBufferSize = savedSize;
  router.nimbetUltoMapUploading = 0;
}

TEST_F(SimCrossCheckTest, RangeResultsOfTheMeasuringWorldCarryTelemetry) {
  Device* rx = add(kBeacon);
  // The transmitter must be listed as well, since a range result that names an unknown one is
  // refused.
  add(30);
  qxsim::SimMeasureWorld w;
  w.place(kBeacon, {0, 0, 0});
  w.place(30, {3000, 4000, 0});
  w.telemetry.millivolts = 3100;
  qxsim::SimRangeRead s;
  s.transmitter = 30;
  const qxsim::SimPlannedAnswer a = w.answerToRangeRead(kBeacon, s, 42.5);
  EXPECT_EQ(inject(a.frame), MBA_PROCESSED);
  EXPECT_EQ(rx->beaconShortTelemetry.vcc_mv, 3100);
  // The world's clock stands at 42.5 s and the telemetry carries whole seconds, so the half is
  // dropped.
  EXPECT_EQ(rx->beaconShortTelemetry.working_time_s, 42u);
}

}  // namespace
