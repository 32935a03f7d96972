// The host reads a simulated receiver's trace through the oscilloscope: the modem's 'Z'
// request as the simulated receiver decodes it, the nine frames that receiver answers
// (one pulse where the transmitter's sound arrives), each handed to the module from its
// payload byte on as the radio protocol hands a 39-byte answer, then the host's part
// requests. The radio transport between them is left out.
#include <string>
#include <vector>

#include "protocols/mb_master_frames.h"
#include "sim/radio/sim_radio_frame.h"
#include "sim/radio/sim_trace.h"
#include "unit/oscill/oscill_fixture.h"

namespace {

using qxsim::Bytes;

constexpr double kDistanceMm = 5000.0;
constexpr uint8_t kSimStage = 9;
constexpr uint8_t kModeCode = 4;
constexpr uint8_t kPayloadFrom = 3;  // [sender][89][0] before the payload
// Shift 100 cm and scale byte 1 (scale 2): the pulse of 5 m is at (500 - 100) / 2.
const uint8_t kShiftScale[] = {100, 0, 1};
constexpr size_t kPulseSample = 200;

class OscillSimTraceTest : public OscillTest {
 protected:
  void SetUp() override {
    OscillTest::SetUp();
    oscill_set_shift_and_scale(kShiftScale);
  }

  // The modem's trace request for the receiver as the simulated receiver reads it.
  qxsim::SimTraceRequest askTrace() {
    uint8_t z[OSCILL_REQUEST_SIZE];
    EXPECT_EQ(oscill_prepare_request(kRx, z), OSCILL_REQUEST_SIZE);
    MbMasterFrame f;
    EXPECT_TRUE(mb_master_build_oscill_request(&f, z, sizeof z));
    qxsim::SimRadioRequest rq;
    std::string why;
    EXPECT_TRUE(qxsim::simDecodeRequest(f.bytes[0], f.bytes + 1, f.length, &rq, &why)) << why;
    qxsim::SimTraceRequest q;
    EXPECT_TRUE(qxsim::simDecodeTraceRequest(rq, &q));
    return q;
  }

  // The receiver's frames handed to the module; the count it took.
  static int deliver(const std::vector<Bytes>& frames) {
    int taken = 0;
    for (const Bytes& f : frames) {
      EXPECT_EQ(f.size(), qxsim::kTraceFrameSize);
      if (oscill_process_data_packet(f[0], f.data() + kPayloadFrom, OSCILL_PACKET_PAYLOAD)) taken++;
    }
    return taken;
  }

  // Parts 0-7 as the host reads them: the samples, and bytes 35 and 36 of each part.
  Bytes readTrace(Bytes* extras, Bytes* stages) {
    Bytes samples;
    for (uint8_t p = 0; p < OSCILL_PARTS; ++p) {
      Answer a;
      EXPECT_TRUE(request(kRx, static_cast<uint8_t>(p << 4 | kModeCode), kTx, &a)) << int(p);
      samples.insert(samples.end(), a.begin(), a.begin() + OSCILL_PART_SIZE);
      extras->push_back(a[OSCILL_PART_SIZE]);
      stages->push_back(a[OSCILL_PART_SIZE + 1]);
    }
    return samples;
  }
};

TEST_F(OscillSimTraceTest, TheHostReadsTheSimulatedPulsePartByPart) {
  EXPECT_FALSE(request(kRx, kModeCode, kTx)) << "no trace yet";
  const qxsim::SimTraceRequest q = askTrace();
  EXPECT_EQ(q.transmitter, kTx);
  EXPECT_EQ(q.modeCode, kModeCode);
  EXPECT_EQ(q.shiftCm, 100);
  EXPECT_EQ(q.scale, 2);
  const std::vector<Bytes> frames = qxsim::simTraceFrames(kRx, q, kDistanceMm, kSimStage);
  ASSERT_EQ(deliver(frames), qxsim::kTraceFrames);
  setCurrentMeasuringDistance(23);

  Bytes extras, stages;
  const Bytes samples = readTrace(&extras, &stages);
  EXPECT_EQ(samples, qxsim::simTraceSamples(q, kDistanceMm));
  EXPECT_EQ(samples[kPulseSample], qxsim::kTracePulse);
  EXPECT_EQ(samples[kPulseSample - 1], qxsim::kTraceBaseline);
  // Shift low and high as the receiver echoed them, saved mask low, range limit, saved
  // mask high, packets arrived since the last such read, nothing.
  EXPECT_EQ(extras, (Bytes{100, 0, 0, 23, 0, 1, 0, 0}));
  EXPECT_EQ(stages, Bytes(OSCILL_PARTS, kSimStage));
  EXPECT_EQ(get_general_devices_buffered_rw_data()->rw_us_rx_shift, 100);

  Answer additional;
  EXPECT_TRUE(request(kRx, 0x80 | kModeCode, kTx, &additional));
  const Bytes& part8 = frames[OSCILL_ADDITIONAL_PART];
  EXPECT_EQ(Bytes(additional.begin(), additional.begin() + OSCILL_PART_SIZE),
            Bytes(part8.begin() + kPayloadFrom, part8.begin() + kPayloadFrom + OSCILL_PART_SIZE));
}

TEST_F(OscillSimTraceTest, ALostPartShowsInTheMaskAndReadsEmpty) {
  request(kRx, kModeCode, kTx);
  const qxsim::SimTraceRequest q = askTrace();
  ASSERT_EQ(deliver(qxsim::simTraceFrames(kRx, q, kDistanceMm, kSimStage, 3)), qxsim::kTraceFrames - 1);
  Bytes extras, stages;
  const Bytes samples = readTrace(&extras, &stages);
  EXPECT_EQ(extras[2], 0x08) << "saved mask low byte: part 3 missing";
  EXPECT_EQ(extras[4], 0x00);
  const Bytes expected = qxsim::simTraceSamples(q, kDistanceMm);
  for (size_t i = 0; i < samples.size(); ++i) {
    const bool lost = i / OSCILL_PART_SIZE == 3;
    ASSERT_EQ(samples[i], lost ? 0 : expected[i]) << i;
  }
}

TEST_F(OscillSimTraceTest, AForeignDevicesTraceChangesNothing) {
  request(kRx, kModeCode, kTx);
  const qxsim::SimTraceRequest q = askTrace();
  ASSERT_EQ(deliver(qxsim::simTraceFrames(kRx, q, kDistanceMm, kSimStage)), qxsim::kTraceFrames);
  Bytes extras, stages;
  const Bytes before = readTrace(&extras, &stages);

  add(9);
  askTrace();
  qxsim::SimTraceRequest far = q;
  far.shiftCm = 0;
  EXPECT_EQ(deliver(qxsim::simTraceFrames(9, far, 2 * kDistanceMm, kSimStage + 1)), 0);
  EXPECT_TRUE(request(kRx, kModeCode, kTx)) << "the receiver's trace is still the one shown";
  Bytes extrasAfter, stagesAfter;
  EXPECT_EQ(readTrace(&extrasAfter, &stagesAfter), before);
  EXPECT_EQ(stagesAfter, stages);
  extras[5] = 0;  // no packet was taken since the last read
  EXPECT_EQ(extrasAfter, extras);
}

}  // namespace
