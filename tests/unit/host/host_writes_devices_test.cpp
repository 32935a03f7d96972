// Writes of a device's pages: each copied into the buffered copy for that device within
// its field, its device request raised, its length checked; writes the modem does not
// serve itself; the user payload cut into pieces; and the frame that goes on air.
#include <functional>
#include <vector>

#include "host_writes_fixture.h"
#include "protocols/user_payload_2b.h"
#include "router/router_dev_com.h"
#include "sim/radio/sim_radio_world.h"

namespace {

constexpr uint8_t kDev = 0x21;

// Starts at 1 by default so that a byte that was never copied, left at zero, differs from the
// expected one.
Bytes counting(size_t n, uint8_t first = 1) {
  Bytes d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(first + i);
  return d;
}

// Returns the live data, not a copy: a test that compares before and after has to copy the result
// into a variable of its own.
const tgeneral_devices_buffered_rw_data& buffered() { return general_devices_buffered_rw_data; }

// An address without a device counts as not raised.
bool raised(uint8_t address, uint8_t id) {
  const Device* dev = router.findDevice(address);
  return dev && router_dev_com_get_access_needed(dev, id);
}

struct PageCase {
  const char* name;
  uint16_t code;
  size_t n;
  uint8_t option;
  uint8_t requestId;
  // The buffered bytes the write must have filled, and how many of them.
  std::function<Bytes()> stored;
  // What the stored function must return once the write is done. It is a function because the
  // buffer is filled only after the table has been built.
  Bytes expected;
};

std::vector<PageCase> pageCases() {
  // The lambdas below outlive this call. They stay valid because b refers to the global data and
  // not to a local object.
  const tgeneral_devices_buffered_rw_data& b = buffered();
  Bytes us32 = counting(32);
  // The short form fills 32 bytes, and the remaining 14 of the field must read as zero.
  us32.resize(46, 0);
  return {
      {"radio settings", 0x0101, 36, 4, 12, [&b] { return Bytes(b.w_cc1101_data, b.w_cc1101_data + 36); },
       counting(36)},
      {"ultrasound short form zeroes the rest", 0x0301, 32, 0, 5,
       [&b] { return Bytes(b.rw_us_arr, b.rw_us_arr + 46); }, us32},
      {"ultrasound long form", 0x0301, 46, 1, 5, [&b] { return Bytes(b.rw_us_arr, b.rw_us_arr + 46); }, counting(46)},
      {"robot control", 0x1000, 20, 0, 29,
       [&b] { return Bytes(b.rw_robot_control_buf, b.rw_robot_control_buf + 20); }, counting(20)},
      {"self-control keeps 9 bytes", 0x1202, 16, 0, 27,
       [&b] { return Bytes(b.rw_selfctrl_arr, b.rw_selfctrl_arr + BUF_SELFCTRL_PARAMS); }, counting(9)},
      {"self-calibration command", 0x1203, 10, 0, 37,
       [&b] { return Bytes(b.w_us_ampl_selfcal_cmd, b.w_us_ampl_selfcal_cmd + 4); }, counting(4)},
      {"zone item", 0x1210, 37, 0, 38, [&b] { return Bytes(b.w_zones_item, b.w_zones_item + 37); }, counting(37)},
      {"IMU parameters keep 26 bytes", 0x1320, 40, 0, 34,
       [&b] { return Bytes(b.rw_imu_params26, b.rw_imu_params26 + BUF_IMU_PARAMS); }, counting(26)},
  };
}

TEST_F(HostWriteTest, EachDevicePageIsBufferedWithinItsFieldAndItsRequestRaised) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
    // Stale bytes of an earlier write must not survive a shorter one.
    std::memset(general_devices_buffered_rw_data.rw_us_arr, 0xEE, BUF_US_PARAMS);
    router.unfreezeEndTimeSec = 0.0;
    // The device is added in the first round and reused afterwards, so what a page stores in the
    // device itself lasts through the later rounds.
    Device* dev = router.findDevice(kDev) ? router.findDevice(kDev) : addKnown(kDev);
    ASSERT_NE(dev, nullptr);
    // Both ultrasound cases raise request 5, so a mark left by the first would let the second pass
    // without raising anything.
    router_dev_com_clear_access_needed(dev, c.requestId);
    EXPECT_TRUE(acknowledged(write(kDev, c.code, counting(c.n), MB_MODE_AT_ONCE, c.option), kDev, c.code));
    EXPECT_EQ(c.stored(), c.expected);
    EXPECT_TRUE(raised(kDev, c.requestId));
  }
  const tgeneral_devices_buffered_rw_data& b = buffered();
  // The buffer was emptied before each case, so it now holds the last one, the IMU page. The radio
  // option is kept in the device and still has the 4 of the first case.
  EXPECT_EQ(b.rw_imu_params26[0], 1);
  EXPECT_EQ(router.findDevice(kDev)->rw_cc1101_option, 4);
}

// Each forwarded write under the request modes: at once and monitored raise its request,
// the preliminary mode raises it and answers ahead with the id noted, the buffered mode
// only fills the copy.
TEST_F(HostWriteTest, ForwardedWritesRaiseTheirIdsAsTheModeSays) {
  struct Forwarded {
    uint16_t code;
    uint8_t id;
    Bytes data;
  };
  const uint8_t sleepGuard[4] = {0x53, 0x4C, 0x50, 0x21};
  const uint8_t resetGuard[4] = {0x52, 0x53, 0x54, 0x21};
  const Forwarded writes[] = {
      {0x0101, 12, counting(10)},  {0x0301, 5, counting(32)},  {0x0403, 30, counting(4)},
      {0x1000, 29, counting(32)},  {0x1201, 10, counting(8)},  {0x1202, 27, counting(16)},
      {0x1203, 37, counting(10)},  {0x1210, 38, counting(37)}, {0x1320, 34, counting(40)},
      {0x5002, 23, Bytes(28, 0)},
      {0xB000, 13, Bytes(resetGuard, resetGuard + 4)},
      {0xB006, 14, Bytes({sleepGuard[0], sleepGuard[1], sleepGuard[2], sleepGuard[3], 1})},
  };
  struct Mode {
    uint8_t mode, answerFunction;
    bool raised;
  };
  for (const Forwarded& w : writes) {
    // Each row gives the mode, the function expected in the answer and whether the request is
    // raised. Only mode 1 answers with 0x7F, and only mode 2 leaves the request down.
    for (const Mode& m : {Mode{0, 16, true}, Mode{1, 0x7F, true}, Mode{2, 16, false}, Mode{4, 16, true}}) {
      SCOPED_TRACE(testing::Message() << std::hex << w.code << " mode " << int(m.mode));
      Device* dev = router.findDevice(kDev) ? router.findDevice(kDev) : addKnown(kDev);
      ASSERT_NE(dev, nullptr);
      router_dev_com_clear_access_needed(dev, w.id);
      // Mode 1 leaves an external request open. Without this, the id noted then would still be
      // seen by the zero check of the next mode, and a later preliminary write could find the lock
      // taken.
      modbus_clear_external_request();
      Bytes data = w.data;
      // The two 0xB0xx writes are filled up with zeros to 8 bytes; the others keep their length.
      data.resize(w.code >= 0xB000 ? 8 : data.size(), 0);
      const Bytes a = write(kDev, w.code, data, m.mode);
      ASSERT_EQ(a.size(), MB_WRITE_ANSWER_SIZE);
      EXPECT_EQ(a[1], m.answerFunction);
      EXPECT_EQ(raised(kDev, w.id), m.raised);
      // Only the preliminary mode notes an id, since the host has been answered ahead and the
      // outcome is still to come.
      EXPECT_EQ(mb_get_usbRemoteRequestId(), m.mode == 1 ? w.id : 0);
    }
  }
}

TEST_F(HostWriteTest, TheSizeFieldsCarryTheLengthAndTheRereadMark) {
  ASSERT_NE(addKnown(kDev), nullptr);
  write(kDev, 0x0301, counting(32), MB_MODE_AT_ONCE, 0);
  EXPECT_EQ(buffered().rw_us_dsize_f, 32);
  EXPECT_EQ(buffered().us_arr_address, kDev);
  // The long form with option 1 stores 46 together with the reread mark, while the short form with
  // option 0 stored a plain 32.
  write(kDev, 0x0301, counting(46), MB_MODE_AT_ONCE, 1);
  EXPECT_EQ(buffered().rw_us_dsize_f, 46 | BUF_DSIZE_REREAD_FLAG);
  // Robot control takes a shorter page, and the size field tells how many bytes count.
  write(kDev, 0x1000, counting(7));
  EXPECT_EQ(buffered().rw_robot_control_size, 7);
  EXPECT_EQ(buffered().rw_robot_control_addr, kDev);
  write(kDev, 0x0101, counting(5));
  EXPECT_EQ(buffered().w_cc1101_datasize, 5);
}

TEST_F(HostWriteTest, WrongLengthsAreRefusedAndLeaveTheBufferedCopyAlone) {
  ASSERT_NE(addKnown(kDev), nullptr);
  struct Case {
    uint16_t code;
    size_t n;
  };
  // Most lengths lie one byte outside what is accepted. The ultrasound page takes 32 or 46 bytes
  // and nothing between, hence the 40. The device is known, so the refusal comes from the length
  // alone.
  for (const Case& c : {Case{0x0101, 37}, Case{0x0301, 31}, Case{0x0301, 40}, Case{0x0301, 47}, Case{0x0403, 3},
                        Case{0x1000, 33}, Case{0x1202, 15}, Case{0x1203, 11}, Case{0x1210, 36}, Case{0x1320, 39},
                        Case{0x4200, 63}, Case{0x5002, 29}, Case{0x5006, 129}, Case{0x500A, 15}, Case{0x1201, 7},
                        Case{0x1201, 17}}) {
    // The queue is compared as well as the buffer, because a refused write must not send anything
    // either.
    const auto fifo = fifoContents();
    SCOPED_TRACE(c.code);
    const tgeneral_devices_buffered_rw_data before = buffered();
    EXPECT_EQ(errorOf(write(kDev, c.code, counting(c.n))), MBE_REFUSED) << c.n;
    EXPECT_EQ(std::memcmp(&before, &buffered(), sizeof before), 0);
    EXPECT_EQ(fifoContents(), fifo);
  }
}

TEST_F(HostWriteTest, DeviceOnlyWritesToTheModemAreRefusedOrUnanswered) {
  for (uint16_t code : {0x0403, 0x1202, 0x4200}) {
    // These are lengths that fit the codes, so the refusal is due to the modem's own address and
    // not to the length.
    const size_t n = code == 0x0403 ? 4 : code == 0x1202 ? 16 : 64;
    EXPECT_EQ(errorOf(write(0xFF, code, counting(n))), MBE_REFUSED) << code;
  }
  // The payload write gets no answer at all, not even an error, so the count is compared, and the
  // ring must stay empty.
  const size_t before = usbAnswers().size();
  write(0xFF, 0x0004, counting(10));
  EXPECT_EQ(usbAnswers().size(), before);
  EXPECT_FALSE(userPayload2BDataReady());
  // A code with no row is unknown to the modem.
  for (uint16_t code : {0xFA30, 0x7777})
    EXPECT_EQ(errorOf(write(0xFF, code, counting(8))), MBE_UNKNOWN_CODE) << code;
}

// The pieces the ring holds, oldest first, as their data sizes.
std::vector<size_t> payloadPieces(uint8_t address) {
  std::vector<size_t> sizes;
  uint8_t taken[USER_PAYLOAD_2B_TAKEN_MAX];
  // Reading removes a piece, and 0 means that the ring is empty, so a second call sees only what
  // was queued since. A piece has six bytes around its data: 48 data bytes give n = 54 and a
  // length byte of 52.
  while (uint8_t n = userPayload2BReadBuffer(taken)) {
    EXPECT_EQ(taken[0], address);
    EXPECT_EQ(taken[1], n - 2);
    sizes.push_back(n - 6u);
  }
  return sizes;
}

TEST_F(HostWriteTest, AUserPayloadOfAHundredBytesIsQueuedAsFortyEightFortyEightAndFour) {
  // Pieces left by an earlier test would be counted with these.
  userPayload2BReset();
  ASSERT_NE(addKnown(kDev), nullptr);
  EXPECT_TRUE(acknowledged(write(kDev, 0x0004, counting(100)), kDev, 0x0004));
  EXPECT_EQ(payloadPieces(kDev), (std::vector<size_t>{48, 48, 4}));
  // Function 73 carries its size in byte 4 and its data from byte 5.
  Bytes f = {kDev, 73, 0x00, 0x02, 50};
  const Bytes d = counting(50);
  f.insert(f.end(), d.begin(), d.end());
  const size_t before = usbAnswers().size();
  send(MBRQ_USB, withCrc(f));
  ASSERT_EQ(usbAnswers().size(), before + 1);
  Bytes a = usbAnswers().back().answer;
  // Cut to the address, function and code, which the answer repeats; the rest of it is not
  // compared here.
  a.resize(4);
  EXPECT_EQ(a, Bytes({kDev, 73, 0x00, 0x02}));
  EXPECT_EQ(payloadPieces(kDev), (std::vector<size_t>{48, 2}));
  userPayload2BReset();
}

TEST_F(HostWriteTest, StartingTheAmplifierSelfCalibrationHoldsUltrasoundBack) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // The first byte is the command. Counting from 2 gives a write that is stored but does not start
  // the calibration; changing that byte to 1 starts it.
  Bytes d = counting(10, 2);
  write(kDev, 0x1203, d);
  EXPECT_FALSE(router.usAmplifierSelfCalibrationExecuted);
  d[0] = 1;
  write(kDev, 0x1203, d);
  EXPECT_TRUE(router.usAmplifierSelfCalibrationExecuted);
}

TEST_F(HostWriteTest, ABusyDecisionBuffersNothing) {
  ASSERT_NE(addKnown(kDev), nullptr);
  // Another road holds the external-request lock.
  send(MBRQ_RS485, withCrc({kDev, 3, 0x00, 0xFE, MB_MODE_PRELIMINARY, 0}));
  const tgeneral_devices_buffered_rw_data before = buffered();
  // The lock has to be tested before the page is copied; otherwise a write answered as busy would
  // already have replaced the buffered bytes.
  EXPECT_EQ(errorOf(write(kDev, 0x1320, counting(40), MB_MODE_PRELIMINARY)), MBE_BUSY);
  EXPECT_EQ(std::memcmp(&before, &buffered(), sizeof before), 0);
}

// With the radio free and the simulated device behind the board, the control page goes
// out at once as the device's radio write of those bytes.
TEST_F(HostWriteTest, AForwardedControlPageIsHeardAsARadioWriteOfItsBytes) {
  // The fixture keeps the radio busy so that requests stay queued; letting go of that hold allows
  // the frame to leave.
  radioBusy_.reset();
  qxsim::SimRadioWorld world;
  qxsim::SimDeviceIdentity id;
  id.address = kDev;
  id.hardwareType = 22;
  world.addDevice(id);
  sim.setWorld(&world);
  ASSERT_NE(addKnown(kDev), nullptr);
  const Bytes page = counting(8, 0x40);
  EXPECT_TRUE(acknowledged(write(kDev, 0x1201, page), kDev, 0x1201));
  // Waits for at most 50 steps of 2 ms, 0.1 s on the test clock, and stops at the first frame
  // heard, so a frame that never leaves fails the count below and does not hang the test.
  for (int i = 0; i < 50 && world.find(kDev)->heard.empty(); ++i) {
    clock_.advance(0.002);
    quiet([] { pi2m_poll_status(); });
  }
  // The simulator holds a pointer to the local world, so it is detached before the world goes out
  // of scope. The heard frames belong to the world and can still be read.
  sim.setWorld(nullptr);
  const auto& heard = world.find(kDev)->heard;
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rq.function, 16);
  EXPECT_EQ(heard[0].rq.code, 0x1201);
  EXPECT_EQ(heard[0].rq.data, page);
}

}  // namespace
