// Start-up state of the request layer, the buffered page data and its bounded writers,
// the ultrasound delay and the update-rate table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dev_com_fixture.h"
#include "router/devices_buffered_data.h"

namespace {

tgeneral_devices_buffered_rw_data& buf() { return *get_general_devices_buffered_rw_data(); }

}  // namespace

class DevComStateTest : public DevComFixture {};

TEST_F(DevComStateTest, InitResetsTheLayerAndSetsTheStartValues) {
  Device* dev = add(10);
  raiseInternal(dev, 4);
  ASSERT_TRUE(dispatch());
  raiseInternal(dev, 9);
  set_ultrasound_delay_sec(2.0);
  buf().r_cc1101_regs[47] = 9;
  buf().us_arr_address = 10;
  buf().ctrl_arr_address = 11;
  buf().selfctrl_arr_address = 12;
  buf().w_misc_cmd = 3;
  router_dev_com_init();
  EXPECT_TRUE(requestFifoEmpty());
  EXPECT_EQ(getRouterCurRequestId(), DEV_RQ_NONE);
  EXPECT_EQ(get_router_ultrasound_delay_time_us(), 0u);
  EXPECT_EQ(buf().r_scan8_stage, 255);
  EXPECT_EQ(buf().us_arr_address, 0);
  EXPECT_EQ(buf().ctrl_arr_address, 0);
  EXPECT_EQ(buf().selfctrl_arr_address, 0);
  EXPECT_EQ(buf().rw_ctrl_arr2[8], 1);
  for (uint8_t b : buf().r_cc1101_regs) EXPECT_EQ(b, 0);
  EXPECT_EQ(router_dev_com_buffered_misc_cmd(), 0);
}

struct WriterCase {
  const char* name;
  uint8_t capacity;
  std::function<uint8_t(const uint8_t*, uint16_t)> write;
};

TEST_F(DevComStateTest, EveryWriterStopsAtItsNamedSize) {
  const WriterCase cases[] = {
      {"cc1101 write", BUF_CC1101_WRITE_DATA, buffered_set_cc1101_write_data},
      {"misc", BUF_MISC_DATA, [](const uint8_t* d, uint16_t n) { return buffered_set_misc_cmd(7, d, n); }},
      {"fw block", BUF_FWUPD_FLASH_PART,
       [](const uint8_t* d, uint16_t n) { return buffered_set_fwupd_flash_part(1, 2, d, n); }},
      {"cc1101 read", BUF_CC1101_READ_REGS, buffered_set_cc1101_read_regs},
      {"scan", BUF_SCAN_CHANS, buffered_set_scan_chans},
      {"imu", BUF_IMU_PARAMS, buffered_set_imu_params},
      {"selfcal state", BUF_US_AMPL_SELFCAL_STATE, buffered_set_us_ampl_selfcal_state},
      {"selfcal cmd", BUF_US_AMPL_SELFCAL_CMD, buffered_set_us_ampl_selfcal_cmd},
      {"us params", BUF_US_PARAMS, [](const uint8_t* d, uint16_t n) { return buffered_set_us_params(3, d, n, 0); }},
      {"ctrl params", BUF_CTRL_PARAMS,
       [](const uint8_t* d, uint16_t n) { return buffered_set_ctrl_params(3, d, n, 0); }},
      {"selfctrl", BUF_SELFCTRL_PARAMS,
       [](const uint8_t* d, uint16_t n) { return buffered_set_selfctrl_params(3, d, n); }},
      {"zones", BUF_ZONES_ITEM, buffered_set_zones_item},
      {"robot", BUF_ROBOT_CONTROL, [](const uint8_t* d, uint16_t n) { return buffered_set_robot_control(3, d, n); }},
      {"file line", BUF_FILE_LINE,
       [](const uint8_t* d, uint16_t n) { return buffered_set_file_line(3, 4, 5, d, n); }},
  };
  uint8_t src[600];
  std::memset(src, 0xA5, sizeof src);
  for (const WriterCase& c : cases) {
    std::memset(static_cast<void*>(&buf()), 0, sizeof(tgeneral_devices_buffered_rw_data));
    EXPECT_EQ(c.write(src, sizeof src), c.capacity) << c.name;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&buf());
    size_t marked = 0;
    for (size_t i = 0; i < sizeof(tgeneral_devices_buffered_rw_data); i++) marked += bytes[i] == 0xA5;
    EXPECT_EQ(marked, c.capacity) << c.name;
    EXPECT_EQ(c.write(src, 3), 3) << c.name;
    EXPECT_EQ(c.write(nullptr, 3), 0) << c.name;
  }
}

TEST_F(DevComStateTest, WritersKeepTheirSizeFieldsAndTheRereadMark) {
  const uint8_t data[200] = {1, 2, 3};
  buffered_set_misc_cmd(9, data, 200);
  EXPECT_EQ(buf().w_misc_cmd, 9);
  EXPECT_EQ(buf().w_misc_data_size, BUF_MISC_DATA);
  buffered_set_cc1101_write_data(data, 10);
  EXPECT_EQ(buf().w_cc1101_datasize, 10);
  buffered_set_us_params(4, data, 100, BUF_DSIZE_REREAD_FLAG);
  EXPECT_EQ(buf().rw_us_dsize_f, BUF_US_PARAMS | BUF_DSIZE_REREAD_FLAG);
  EXPECT_EQ(buffered_us_params_size(), BUF_US_PARAMS);
  EXPECT_EQ(buf().us_arr_address, 4);
  buf().rw_ctrl_dsize_f = 0x7F;  // a size byte above its buffer
  EXPECT_EQ(buffered_ctrl_params_size(), BUF_CTRL_PARAMS);
  buffered_set_robot_control(5, data, 40);
  EXPECT_EQ(buf().rw_robot_control_size, BUF_ROBOT_CONTROL);
  EXPECT_EQ(buf().rw_robot_control_addr, 5);
  buffered_set_file_line(6, 0x0102, 0x0304, data, 3);
  EXPECT_EQ(buf().deviceFileItem.file_index, 0x0102);
  EXPECT_EQ(buf().deviceFileItem.line_index, 0x0304);
}

TEST_F(DevComStateTest, FlashPageBorderIsTheLow17BitsZero) {
  const struct {
    uint32_t ofs;
    bool border;
  } cases[] = {{0, true}, {0x20000, true}, {0x20020, false}, {0x1FFE0, false}, {0xFFFE0000u, true}};
  for (const auto& c : cases) {
    buffered_set_fwupd_flash_part(0, c.ofs, nullptr, 0);
    EXPECT_EQ(router_dev_com_fw_update_flash_page_border(), c.border) << std::hex << c.ofs;
  }
}

TEST_F(DevComStateTest, UltrasoundDelayKeepsTheLargestAndClearsOnZero) {
  const struct {
    double seconds;
    uint32_t delayUs;
  } steps[] = {
      {0.5, 500000u}, {0.2, 500000u}, {1.25, 1250000u}, {0.0, 0u}, {0.2, 200000u},
      {-3.0, 200000u}, {0.0, 0u}, {-3.0, 0u}, {5000.0, 0xFFFFFFFFu},
  };
  for (const auto& s : steps) {
    set_ultrasound_delay_sec(s.seconds);
    EXPECT_EQ(get_router_ultrasound_delay_time_us(), s.delayUs) << s.seconds;
  }
}

TEST_F(DevComStateTest, UpdateRateTable) {
  const struct {
    uint8_t setting;
    uint8_t index;
    uint32_t period;
    uint32_t mHz;
    bool fastest;
  } cases[] = {
      {0, 3, 20000, 500, false},  {1, 4, 10000, 1000, false},   {4, 7, 1250, 8000, false},
      {6, 9, 625, 16000, false},  {7, 10, 625, 16000, true},    {8, 0, 200000, 50, false},
      {9, 1, 100000, 100, false}, {10, 2, 50000, 200, false},   {11, 14, 625, 16000, true},
      {15, 18, 625, 16000, true}, {0x18, 0, 200000, 50, false},
  };
  for (const auto& c : cases) {
    saveable_data_cflash.router_saveable.updateRateIndex = c.setting;
    EXPECT_EQ(updateRateIndexCor(), c.index) << int(c.setting);
    EXPECT_EQ(nimbetUpdateDelayX100us(), c.period) << int(c.setting);
    EXPECT_EQ(getNimbetUpdateRate_mHz(), c.mHz) << int(c.setting);
    EXPECT_EQ(nimbet_update_rate_is_most_fast(), c.fastest) << int(c.setting);
  }
}
