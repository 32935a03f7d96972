// Every request sender as the board receives it: the transmit command, destination,
// bytes from the function code on, addressing, answer time-out and the awaited register.
#include <functional>
#include <string>

#include "protocols/mb_master.h"
#include "protocols/mb_master.h"
#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

struct SenderCase {
  const char* name;
  std::function<bool()> send;
  uint8_t cmd;          // 11 transmit, 16 waking packet
  uint8_t address;
  std::string bytes;    // from the function code on
  uint8_t addressing;
  uint16_t timeoutMs;   // command 11 only
  uint16_t processing;  // awaited register after the send
};

// n zero bytes, each with its leading space.
std::string zeros(int n) {
  std::string z;
  for (int i = 0; i < n; ++i) z += " 00";
  return z;
}

// A page of n zero bytes but its first and last.
std::vector<uint8_t> edgePage(size_t n, uint8_t first, uint8_t last) {
  std::vector<uint8_t> page(n, 0);
  page.front() = first;
  page.back() = last;
  return page;
}

tgeneral_devices_buffered_rw_data& buffered() { return general_devices_buffered_rw_data; }

std::vector<SenderCase> senderCases() {
  static const uint8_t three[3] = {1, 2, 3};
  static const uint8_t payload[2] = {0xAA, 0xBB};
  static const uint8_t range[4] = {83, 5, 1, 0};
  return {
      {"versions read", [] { return mb_master_send_read_standard_rq(5, MBR_VERSIONS); }, 11, 5,
       "03 00 FE 00 00 00", 0, 63, MBR_VERSIONS},
      {"long-form read", [] { return mb_master_send_read_standard_rq_p(5, MBR_US_PARAMS, 0, 1); }, 11, 5,
       "03 01 03 00 01 00", 0, 63, MBR_US_PARAMS},
      {"self-oscillogram read time-out",
       [] { return mb_master_send_read_standard_rq_p(6, MBR_SELF_OSCILL + 2, 0, 3); }, 11, 6, "03 02 23 00 03 00",
       0, 300, static_cast<uint16_t>(MBR_SELF_OSCILL + 2)},
      {"write", [] { return mb_master_send_write_request(7, MBR_ZONES_ITEM, three, 3, 0); }, 11, 7,
       "10 10 12 00 00 03 01 02 03 00", 0, 63, MBR_ZONES_ITEM},
      {"write with reserved bytes",
       [] { return mb_master_send_write_request_wres(7, MBR_FILE + 2, three, 3, 0, 4, 1); }, 11, 7,
       "10 02 F0 04 01 03 01 02 03 00", 0, 63, static_cast<uint16_t>(MBR_FILE + 2)},
      {"forced reset", [] { return mb_master_send_write_force_reset(9); }, 11, 9,
       "10 00 B0 00 00 08 52 53 54 21 00 00 00 00 00", 0, 63, MBR_FORCE_RESET},
      {"flash start", [] { return mb_master_send_writeflash_start(9); }, 11, 9, "10 00 FB 00 00 04 47 4F 21 21 00",
       0, 63, MBR_FLASH_START},
      {"flash address",
       [] {
         general_devices_buffered_rw_data.w_fwupd_flash_adr = 0x08012345;
         return mb_master_send_writeflashadr(9);
       },
       11, 9, "10 01 FA 00 00 04 45 23 01 08 00", 0, 63, MBR_FLASH_ADDRESS},
      {"stop movement", [] { return mb_master_send_write_stop_movement_program(3); }, 11, 3,
       "10 03 04 00 00 04 00 00 00 00 00", 0, 63, MBR_STOP_MOVEMENT},
      {"broadcast message", [] { return mb_master_send_broadcast_message(4, payload, 2); }, 11, 0, "67 04 AA BB 00",
       1, 63, MB_PROCESSING_NONE},
      {"zones broadcast", [] { return mb_master_send_write_global_zones_cmd_buf(0, three, 3); }, 11, 0,
       "61 01 02 03", 1, 63, MB_PROCESSING_NONE},
      {"zones to one device", [] { return mb_master_send_write_global_zones_cmd_buf(8, three, 2); }, 11, 8,
       "61 01 02", 0, 63, MB_PROCESSING_NONE},
      {"ultrasound parameters, long form",
       [] {
         buffered().us_arr_address = 5;
         buffered_set_us_params(5, three, 3, BUF_DSIZE_REREAD_FLAG);
         return mb_master_send_write_ultrasound_params(5);
       },
       11, 5, "10 01 03 00 01 03 01 02 03 00", 0, 63, MBR_US_PARAMS},
      {"control parameters",
       [] {
         buffered_set_ctrl_params(5, three, 3, 0);
         return mb_master_send_write_control_params(5);
       },
       11, 5, "10 01 12 00 00 03 01 02 03 00", 0, 63, MBR_CONTROL_PARAMS},
      {"forced sleep",
       [] {
         buffered().w_sleep_mode = 2;
         return mb_master_send_write_force_sleep(9);
       },
       11, 9, "10 06 B0 00 00 08 53 4C 50 21 02 00 00 00 00", 0, 63, MBR_FORCE_SLEEP},
      {"forced sleep of every device",
       [] {
         buffered().w_sleep_mode = 2;
         return mb_master_send_write_force_sleep(0);
       },
       11, 0, "10 06 B0 00 00 08 53 4C 50 21 02 00 00 00 00", 1, 63, MBR_FORCE_SLEEP},
      {"self-control parameters padded to 16",
       [] {
         const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         buffered_set_selfctrl_params(4, nine, 9);
         return mb_master_send_write_selfcontrol_parameters(4);
       },
       11, 4, "10 02 12 00 00 10 01 02 03 04 05 06 07 08 09" + zeros(7) + " 00", 0, 63, MBR_SELFCONTROL_PARAMS},
      {"robot control page",
       [] {
         buffered_set_robot_control(4, three, 3);
         return mb_master_send_write_move_ctrl(4);
       },
       11, 4, "10 00 10 00 00 03 01 02 03 00", 0, 63, MBR_ROBOT_CONTROL},
      {"IMU parameters padded to 40",
       [] {
         buffered_set_imu_params(edgePage(BUF_IMU_PARAMS, 0xAB, 0xCD).data(), BUF_IMU_PARAMS);
         return mb_master_send_write_imu_parameters(4);
       },
       11, 4, "10 20 13 00 00 28 AB" + zeros(24) + " CD" + zeros(14) + " 00", 0, 63, MBR_IMU_PARAMS},
      {"self-calibration command padded to 10",
       [] {
         const uint8_t cmd[4] = {1, 2, 3, 4};
         buffered_set_us_ampl_selfcal_cmd(cmd, 4);
         return mb_master_send_write_us_ampl_selfcal_cmd(4);
       },
       11, 4, "10 03 12 00 00 0A 01 02 03 04" + zeros(6) + " 00", 0, 63, MBR_US_AMPL_SELFCAL},
      {"zones item",
       [] {
         buffered_set_zones_item(edgePage(BUF_ZONES_ITEM, 7, 8).data(), BUF_ZONES_ITEM);
         return mb_master_send_write_zones_cmd(4);
       },
       11, 4, "10 10 12 00 00 25 07" + zeros(35) + " 08 00", 0, 63, MBR_ZONES_ITEM},
      {"range read cycle request", [] { return mb_master_send_cycle_request(5, range, 4, 10); }, 11, 5,
       "53 05 01 00", 0, 10, MB_PROCESSING_NOT_REGISTER},
  };
}

class MbMasterSendersTest : public MbMasterTest {};

TEST_F(MbMasterSendersTest, EverySenderHandsOverItsFrame) {
  for (const SenderCase& c : senderCases()) {
    SCOPED_TRACE(c.name);
    mb_master_init();
    ASSERT_TRUE(c.send());
    const qxsim::SimRadioTx tx = onlyTx();
    EXPECT_EQ(tx.cmd, c.cmd);
    EXPECT_EQ(tx.address, c.address);
    EXPECT_EQ(tx.data, hexBytes(c.bytes.c_str()));
    EXPECT_EQ(tx.addressing, c.addressing);
    EXPECT_EQ(tx.txmode, RTR_TXMODE_MASTER_RQ);
    if (c.cmd == 11) {
      EXPECT_EQ(tx.timeoutMs, c.timeoutMs);
    }
    EXPECT_EQ(mb_master_processing_request_get(), c.processing);
    EXPECT_EQ(mb_master_modbus_cmd(), tx.data.at(0)) << "the function code last handed over";
    EXPECT_EQ(dev_radio_last_function_code(), tx.data.at(0));
  }
}

TEST_F(MbMasterSendersTest, TheUserPayloadAlwaysHandsOver52Bytes) {
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(mb_master_send_user_payload_2b(6, payload, 5));
  const qxsim::SimRadioTx tx = onlyTx();
  ASSERT_EQ(tx.data.size(), 52u);
  EXPECT_EQ(tx.address, 6);
  EXPECT_EQ(std::vector<uint8_t>(tx.data.begin(), tx.data.begin() + 8), hexBytes("74 80 05 01 02 03 04 05"));
  EXPECT_EQ(tx.data[8], 0);
}

TEST_F(MbMasterSendersTest, AReadRecordsItsDestination) {
  ASSERT_TRUE(mb_master_send_read_standard_rq(12, MBR_ROUTED_PARAMS));
  EXPECT_EQ(mb_master_read_request_address(), 12);
  ASSERT_TRUE(mb_master_send_write_force_reset(13));
  EXPECT_EQ(mb_master_read_request_address(), 12) << "only reads move it";
  mb_master_processing_request_cancel();
  EXPECT_EQ(dev_radio_processing_request_get(), MB_PROCESSING_NONE);
}

TEST_F(MbMasterSendersTest, AHandedOverRequestCountsOnItsDeviceOnly) {
  Device* dev = add(5);
  ASSERT_TRUE(mb_master_send_read_standard_rq(5, MBR_VERSIONS));
  ASSERT_TRUE(mb_master_send_broadcast_message(1, nullptr, 0));
  EXPECT_EQ(dev->radio_requests_num, 1);
  EXPECT_EQ(router.getDevice(0)->radio_requests_num, 0) << "a broadcast counts on nobody";
}

// A refused hand-over sends nothing: no counter, and the request is booked as a
// time-out, so a request that may not be retried is cleared instead of hanging.
TEST_F(MbMasterSendersTest, ARefusedHandOverIsBookedAsATimeOut) {
  Device* dev = add(5);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "taken");
    dev->radio_requests_num = 0;
    ASSERT_EQ(router_dev_com_set_access_needed(dev, 13, DEV_RQ_MODE_NO_RETRY, drsInternal, 0), racEnabled);
    setRouterCurRequest(5, 13);
    if (refused) refuseNext(11);
    EXPECT_EQ(mb_master_send_write_force_reset(5), !refused);
    EXPECT_EQ(dev->radio_requests_num, refused ? 0 : 1);
    EXPECT_EQ(router_dev_com_get_access_needed(dev, 13), !refused);
    EXPECT_EQ(mb_master_processing_request_get(), refused ? MB_PROCESSING_NONE : uint16_t{MBR_FORCE_RESET});
    router_dev_com_clear_access_needed(dev, 13);
  }
}

TEST_F(MbMasterSendersTest, ARefusedBuilderSendsNothing) {
  uint8_t big[MB_FRAME_SIZE] = {};
  EXPECT_FALSE(mb_master_send_write_request(5, MBR_MISC, big, MB_WRITE_DATA_MAX + 1, 0));
  EXPECT_FALSE(mb_master_send_cycle_request(5, big, 0, 10));
  EXPECT_TRUE(sim.radioTx().empty());
  EXPECT_EQ(mb_master_processing_request_get(), MB_PROCESSING_NONE);
}

}  // namespace
