/*
 * Asks a simulated device for its trace and checks the frames that come back. The fixture places
 * devices 5 and 7, and askTrace sends 5 a request made by the modem's own builder, then collects
 * the answers of 0.2 s. The tests check the order of the parts and where the pulse sits in the
 * joined samples, then a lost part, a false sender address and the silence of the device not
 * asked.
 */
#include "radio_world_fixture.h"
#include <algorithm>

#include "sim/radio/sim_trace.h"

namespace {

class RadioWorldTraceTest : public RadioWorldTest {
 protected:
  void SetUp() override {
    RadioWorldTest::SetUp();
    // The offsets 3000 and 4000 mm make a 3-4-5 triangle, so the two devices are 5000 mm apart;
    // the expected pulse position rests on this.
    for (const char* line : {"dev add 5", "dev add 7", "measure place 5 0 0 0", "measure place 7 3000 4000 0"})
      ASSERT_EQ(ctl(line), "ok\n") << line;
  }

  // 'Z' to receiver 5 for transmitter 7: mode code 4, shift 100 cm, scale 2.
  std::vector<Bytes> askTrace() {
    const uint8_t z[] = {5, 'Z', 4, 0, 0, 7, 100, 0, 2, 0};
    MbMasterFrame f;
    EXPECT_TRUE(mb_master_build_oscill_request(&f, z, sizeof z));
    transmit(f);
    return runFor(0.2);
  }
};

TEST_F(RadioWorldTraceTest, NineFramesCarryThePulseOfTheDistance) {
  const std::vector<Bytes> got = askTrace();
  ASSERT_EQ(got.size(), qxsim::kTraceFrames);
  Bytes samples;
  for (uint8_t part = 0; part < qxsim::kTraceFrames; ++part) {
    const Bytes& a = got[part];
    ASSERT_EQ(a.size(), 2 + qxsim::kTraceFrameSize) << int(part);  // [address][RSSI][frame]
    const Bytes frame(a.begin() + 2, a.end());
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(frame[1], qxsim::kTraceAnswerFunction);
    // The CRC runs over the frame with its own CRC bytes included, so an intact frame gives 0.
    EXPECT_EQ(calc_crc16(frame.data(), static_cast<uint16_t>(frame.size())), 0);
    EXPECT_EQ(frame[35], part);
    // Parts 0 to 7 carry 32 samples each, 256 in all; part 8 is left out of the joined samples.
    if (part < 8) samples.insert(samples.end(), frame.begin() + 3, frame.begin() + 35);
  }
  EXPECT_EQ(got[0][2 + 36], 100) << "shift low byte";
  EXPECT_EQ(got[1][2 + 36], 0) << "shift high byte";
  // 5 m = 500 cm; (500 - 100) / 2 = sample 200.
  ASSERT_EQ(samples.size(), qxsim::kTraceSamples);
  // Without a pulse, find returns the end and first equals samples.size(), so the next check fails
  // cleanly.
  const size_t first = static_cast<size_t>(std::find(samples.begin(), samples.end(), qxsim::kTracePulse) - samples.begin());
  EXPECT_EQ(first, 200u);
  EXPECT_EQ(samples[199], qxsim::kTraceBaseline);
}

TEST_F(RadioWorldTraceTest, StageCountsTracesAndALostPartIsMissing) {
  const std::vector<Bytes> first = askTrace();
  ASSERT_EQ(first.size(), qxsim::kTraceFrames);
  ASSERT_EQ(ctl("dev 5 trace lose 3"), "ok\n");
  const std::vector<Bytes> second = askTrace();
  ASSERT_EQ(second.size(), qxsim::kTraceFrames - 1u);
  for (const Bytes& a : second) EXPECT_NE(a[2 + 35], 3);
  // With part 3 gone the order is 0, 1, 2, 4, 5, 6, 7, 8, so index 6 holds part 7.
  EXPECT_EQ(second[6][2 + 35], 7);
  EXPECT_EQ(second[6][2 + 36], first[7][2 + 36] + 1) << "stage byte of part 7";
  EXPECT_EQ(ctl("dev 5 trace lose 9"), "error bad trace\n");
}

TEST_F(RadioWorldTraceTest, AFaultySenderNamesAnotherDevice) {
  ASSERT_EQ(ctl("dev 5 fault sender 9"), "ok\n");
  const std::vector<Bytes> got = askTrace();
  ASSERT_EQ(got.size(), qxsim::kTraceFrames);
  for (const Bytes& a : got) {
    EXPECT_EQ(a[2], 9);
    // The CRC still fits, so it was computed over the false address and only the address gives the
    // fault away.
    EXPECT_EQ(calc_crc16(a.data() + 2, static_cast<uint16_t>(a.size() - 2)), 0);
  }
}

TEST_F(RadioWorldTraceTest, OnlyTheAddressedDeviceAnswers) {
  const uint8_t z[] = {7, 'Z', 4, 0, 0, 5, 0, 0, 1, 0};
  MbMasterFrame f;
  ASSERT_TRUE(mb_master_build_oscill_request(&f, z, sizeof z));
  transmit(f);
  const std::vector<Bytes> got = runFor(0.2);
  ASSERT_EQ(got.size(), qxsim::kTraceFrames);
  for (const Bytes& a : got) EXPECT_EQ(a[2], 7);
  EXPECT_FALSE(mb_master_build_oscill_request(&f, z, 1));
}

}  // namespace
