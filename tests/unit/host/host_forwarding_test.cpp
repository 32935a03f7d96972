// Requests for a device: the request modes against the request layer, the
// external-request lock, the preliminary notice of a no-reply write and the request id
// and mode that travel with the answers.
#include "host_fixture.h"
#include "protocols/mb_master.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"

namespace {

constexpr uint8_t kDev = 0x21;
constexpr uint8_t kVersionsId = 11;
// A control page write goes out as a write, not as a read of the page.
constexpr uint8_t kControlId = MB_RQ_WRITE_CTRL_PARAMS;

Bytes versionsRead(uint8_t mode) { return withCrc({kDev, 3, 0x00, 0xFE, mode, 0}); }
Bytes controlWrite(uint8_t function, uint8_t mode) {
  return withCrc({kDev, function, 0x01, 0x12, mode, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
}
// The version record addKnown() gives, as the answer's data.
const Bytes kRecord = {5, 3, 1, 0, 134, 22, 2, 0};

Bytes readAnswer(uint8_t function) {
  Bytes b = {kDev, function, 8};
  b.insert(b.end(), kRecord.begin(), kRecord.end());
  return withCrc(b);
}

// Raised on the device: queued, or already sent at once after the host's answer and
// waiting for the device's.
bool queued(uint8_t address, uint8_t id) {
  const Device* dev = router.findDevice(address);
  return dev && router_dev_com_get_access_needed(dev, id);
}

struct ModeCase {
  uint8_t mode;
  uint8_t answerFunction;
  bool raised;
  uint8_t lastId;
};

class ModeTest : public HostProtoTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, AnswersAtOnceAndRaisesAsTheModeSays) {
  const ModeCase& c = GetParam();
  ASSERT_NE(addKnown(kDev), nullptr);
  send(MBRQ_USB, versionsRead(c.mode));
  const auto answers = usbAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, readAnswer(c.answerFunction));
  EXPECT_EQ(queued(kDev, kVersionsId), c.raised);
  EXPECT_EQ(mb_get_currentRequestMode(), c.mode);
  EXPECT_EQ(mb_get_usbRemoteRequestId(), c.lastId);
  EXPECT_EQ(modbus_get_external_request_source(), c.mode == 1 ? MBRQ_USB : MBRQ_NONE);
  const bool monitored = router.requestMonitor.getRequestState(kDev, kVersionsId) != rqsIdle;
  EXPECT_EQ(monitored, c.mode == 4);
}

INSTANTIATE_TEST_SUITE_P(HostForwarding, ModeTest,
                         testing::Values(ModeCase{0, 3, true, 0}, ModeCase{1, 0x7F, true, kVersionsId},
                                         ModeCase{2, 3, false, 0}, ModeCase{4, 3, true, 0}));

TEST_F(HostProtoTest, ABusyRequestLayerGivesError6) {
  ASSERT_NE(addKnown(kDev), nullptr);
  Device* other = addKnown(0x22);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(raiseInternal(other, 1), racEnabled);  // the queue is not empty
  send(MBRQ_USB, versionsRead(0));
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(usbAnswers()[0].answer, withCrc({kDev, 0x83, 6}));
  EXPECT_EQ(mb_get_currentRequestMode(), 5);
  EXPECT_FALSE(queued(kDev, kVersionsId));
}

TEST_F(HostProtoTest, TheLockRefusesAnotherRoadUntilTheFirstTickAfterOneSecond) {
  ASSERT_NE(addKnown(kDev), nullptr);
  send(MBRQ_USB, versionsRead(1));
  terminateCurrenFifoRequest();
  send(MBRQ_RS485, versionsRead(1));
  ASSERT_EQ(rs485Answers().size(), 1u);
  EXPECT_EQ(rs485Answers()[0].answer, withCrc({kDev, 0x83, 6}));
  clock_.advance(0.9);
  modbus_slave_service();
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_USB);
  clock_.advance(0.2);
  modbus_slave_service();
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_NONE);
  send(MBRQ_RS485, versionsRead(1));
  ASSERT_EQ(rs485Answers().size(), 2u);
  EXPECT_EQ(rs485Answers()[1].answer, readAnswer(0x7F));
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_RS485);
}

TEST_F(HostProtoTest, TheHolderRenewsTheLock) {
  ASSERT_NE(addKnown(kDev), nullptr);
  send(MBRQ_USB, versionsRead(1));
  terminateCurrenFifoRequest();
  clock_.advance(0.8);
  send(MBRQ_USB, versionsRead(1));
  terminateCurrenFifoRequest();
  ASSERT_EQ(usbAnswers().size(), 2u);
  EXPECT_EQ(usbAnswers()[1].answer, readAnswer(0x7F));
  clock_.advance(0.5);  // 1.3 s after the first request
  modbus_slave_service();
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_USB);
  send(MBRQ_RS485, versionsRead(1));
  EXPECT_EQ(rs485Answers().back().answer, withCrc({kDev, 0x83, 6}));
  modbus_clear_external_request();
  EXPECT_EQ(modbus_get_external_request_source(), MBRQ_NONE);
}

TEST_F(HostProtoTest, ABusyWriteLeavesTheBufferedPageAlone) {
  ASSERT_NE(addKnown(kDev), nullptr);
  general_devices_buffered_rw_data.rw_ctrl_arr2[0] = 0xEE;
  general_devices_buffered_rw_data.ctrl_arr_address = 0x30;
  send(MBRQ_USB, versionsRead(1));
  send(MBRQ_RS485, controlWrite(16, 1));
  EXPECT_EQ(rs485Answers().back().answer, withCrc({kDev, 0x90, 6}));
  EXPECT_EQ(general_devices_buffered_rw_data.rw_ctrl_arr2[0], 0xEE);
  EXPECT_EQ(general_devices_buffered_rw_data.ctrl_arr_address, 0x30);
}

TEST_F(HostProtoTest, AWriteToADeviceFillsItsBufferedControlPage) {
  ASSERT_NE(addKnown(kDev), nullptr);
  send(MBRQ_USB, withCrc({kDev, 16, 0x01, 0x12, 0, 1, 8, 9, 8, 7, 6, 5, 4, 3, 2}));
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(usbAnswers()[0].answer, withCrc({kDev, 16, 0x01, 0x12, 0, 0}));
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  EXPECT_EQ(b.ctrl_arr_address, kDev);
  EXPECT_EQ(Bytes(b.rw_ctrl_arr2, b.rw_ctrl_arr2 + 8), Bytes({9, 8, 7, 6, 5, 4, 3, 2}));
  EXPECT_TRUE(queued(kDev, kControlId));
  // The page goes out at once as a radio write of its 8 bytes.
  const MbMasterFrame& f = mb_master_buffer();
  const uint8_t* end = f.bytes + f.length;
  ASSERT_GE(f.length, 11u);
  EXPECT_EQ(Bytes(f.bytes, f.bytes + 4), Bytes({kDev, 16, 0x01, 0x12}));
  EXPECT_EQ(Bytes(end - 8, end), Bytes({9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(HostProtoTest, TheNoReplyNoticeGoesOnTheRoadOfItsOwnRequest) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  RadioBusy busy;  // the request waits; this test transmits it by hand below
  send(MBRQ_USB, controlWrite(17, 0));
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(usbAnswers()[0].answer, withCrc({kDev, 17, 0x01, 0x12, 0, 0}));
  EXPECT_EQ(getDeviceRequestMode(dev, kControlId), DEV_RQ_MODE_NO_REPLY);
  send(MBRQ_RS485, withCrc({0xFF, 3, 0x00, 0xFE, 0, 0}));  // a later request on another road
  ASSERT_EQ(rs485Answers().size(), 1u);
  setRouterCurRequest(kDev, kControlId);
  quiet([&] { router_dev_com_after_transmit_request(dev); });
  ASSERT_EQ(usbAnswers().size(), 2u);
  EXPECT_EQ(usbAnswers()[1].answer, withCrc({kDev, 0x7F, 0, 0, 0, 0}));
  EXPECT_EQ(rs485Answers().size(), 1u);
  // Sent once: a second transmission finds no note.
  mb_slave_answer_write_ok_preliminary(kDev);
  EXPECT_EQ(usbAnswers().size(), 2u);
}

TEST_F(HostProtoTest, ANoReplyWriteOverUdpGetsNoNoticeOnAnyRoad) {
  Device* dev = addKnown(kDev);
  ASSERT_NE(dev, nullptr);
  send(MBRQ_UDP, controlWrite(17, 0));
  send(MBRQ_USB, withCrc({0xFF, 3, 0x00, 0xFE, 0, 0}));
  ASSERT_EQ(usbAnswers().size(), 1u);
  mb_slave_answer_write_ok_preliminary(kDev);
  EXPECT_EQ(answersSent(), 1u);
}

TEST_F(HostProtoTest, AnErrorToANoReplyWriteKeepsFunction17) {
  send(MBRQ_USB, withCrc({0x42, 17, 0x01, 0x12, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(usbAnswers().size(), 1u);
  EXPECT_EQ(usbAnswers()[0].answer, withCrc({0x42, 0x91, 3}));
}

TEST_F(HostProtoTest, TheLastForwardingIdAndModeTravelWithLaterAnswers) {
  ASSERT_NE(addKnown(kDev), nullptr);
  send(MBRQ_USB, versionsRead(1));
  send(MBRQ_USB, withCrc({0xFF, 3, 0x00, 0xFE, 0, 0}));
  send(MBRQ_RS485, withCrc({0xFF, 3, 0x00, 0xFE, 0, 0}));
  const auto usb = usbAnswers();
  ASSERT_EQ(usb.size(), 2u);
  EXPECT_EQ(usb[1].id, kVersionsId);
  EXPECT_EQ(usb[1].mode, 1);
  ASSERT_EQ(rs485Answers().size(), 1u);
  EXPECT_EQ(rs485Answers()[0].id, kVersionsId);
  EXPECT_EQ(rs485Answers()[0].mode, 1);
}

TEST_F(HostProtoTest, AnUnknownCpuIdIsRefusedButBufferedModePasses) {
  Device* dev = add(kDev);  // all-zero CPU id
  ASSERT_NE(dev, nullptr);
  send(MBRQ_USB, versionsRead(0));
  send(MBRQ_USB, versionsRead(2));
  const auto a = usbAnswers();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].answer, withCrc({kDev, 0x83, 3}));
  EXPECT_EQ(a[1].answer[1], 3);
}

}  // namespace

namespace {

// The device-answer processing: a completed forwarded exchange is acknowledged for the
// road of the lock's holder and frees the lock; any other result leaves it.
struct AckCase {
  ModbusRequestSrc holder;
  uint8_t result;
  uint8_t kind;
  bool freed;
};

class AckKindTest : public HostProtoTest, public testing::WithParamInterface<AckCase> {};

TEST_P(AckKindTest, FollowsTheLockHolder) {
  const AckCase& c = GetParam();
  ASSERT_NE(addKnown(kDev), nullptr);
  send(c.holder, versionsRead(1));
  ASSERT_EQ(modbus_get_external_request_source(), c.holder);
  EXPECT_EQ(router_mb_device_answer_done(kDev, c.result, nullptr, 0), c.kind);
  EXPECT_EQ(modbus_get_external_request_source(), c.freed ? MBRQ_NONE : c.holder);
}

INSTANTIATE_TEST_SUITE_P(HostForwarding, AckKindTest,
                         testing::Values(AckCase{MBRQ_USB, 1, 0, true}, AckCase{MBRQ_RS485, 1, 3, true},
                                         AckCase{MBRQ_UDP, 1, 2, true}, AckCase{MBRQ_RS485, 0, 0, false},
                                         AckCase{MBRQ_USB, 2, 0, false}));

}  // namespace
