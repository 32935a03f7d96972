// The radio-parameters and misc writes with their side effects.
#include <cstring>

#include "router/devices_buffered_data.h"
#include "router/router_dev_com.h"
#include "router/router_mb.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

class MbMasterWritesTest : public MbMasterTest {
 protected:
  void TearDown() override {
    general_devices_buffered_rw_data = tgeneral_devices_buffered_rw_data();
    MbMasterTest::TearDown();
  }
  static void radioItems(std::initializer_list<uint8_t> items) {
    tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
    std::copy(items.begin(), items.end(), b.w_cc1101_data);
    b.w_cc1101_datasize = static_cast<uint8_t>(items.size());
  }
  static void misc(uint8_t command, uint8_t size) {
    tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
    b.w_misc_cmd = command;
    b.w_misc_data_size = size;
    std::memset(b.w_misc_data_buf100, 0x61, size);
  }
};

TEST_F(MbMasterWritesTest, ANewFreeAddressIsPendingAndTheBlockGoesUnchanged) {
  add(5)->rw_cc1101_option = 3;
  radioItems({0, 0x20, 9, 5});
  ASSERT_TRUE(mb_master_send_write_cc1101_params(5));
  EXPECT_EQ(onlyTx().data, hexBytes("10 01 01 00 03 04 00 20 09 05 00"));
  EXPECT_TRUE(mb_master_address_change_pending());
  EXPECT_EQ(mb_master_address_for_change(), 0x20);
  EXPECT_TRUE(mb_master_radio_modified_options() & MB_RADIO_MOD_CHANNEL);
  EXPECT_TRUE(router.findDevice(5)->getDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED));
}

TEST_F(MbMasterWritesTest, AnAddressInUseOr255IsRefused) {
  add(5);
  Device* holder = add(0x20);
  for (uint8_t taken : {uint8_t{0x20}, uint8_t{255}}) {
    SCOPED_TRACE(int(taken));
    holder->duplicatedAddressTimeout = 9;
    radioItems({0, taken});
    EXPECT_FALSE(mb_master_send_write_cc1101_params(5));
    EXPECT_TRUE(sim.radioTx().empty());
    EXPECT_FALSE(mb_master_address_change_pending());
    EXPECT_EQ(holder->duplicatedAddressTimeout, taken == 0x20 ? 0 : 9);
  }
}

// A pending change lives for one write: the next radio write, or an exchange that ends
// without the write's answer, drops it.
TEST_F(MbMasterWritesTest, APendingAddressChangeEndsWithItsExchange) {
  add(5);
  radioItems({0, 0x21});
  ASSERT_TRUE(mb_master_send_write_cc1101_params(5));
  ASSERT_TRUE(mb_master_address_change_pending());
  radioItems({9, 0});
  ASSERT_TRUE(mb_master_send_write_cc1101_params(5));
  EXPECT_FALSE(mb_master_address_change_pending());
  radioItems({0, 0x21});
  ASSERT_TRUE(mb_master_send_write_cc1101_params(5));
  router_mb_exchange_timed_out(5);
  EXPECT_FALSE(mb_master_address_change_pending());
}

TEST_F(MbMasterWritesTest, MiscCommandSizesAndActions) {
  Device* dev = add(5);
  misc(1, 10);
  ASSERT_TRUE(mb_master_send_write_misc_command(5));
  qxsim::SimRadioTx tx = onlyTx();
  ASSERT_EQ(tx.data.size(), 39u) << "10 data bytes are written as 32";
  EXPECT_EQ(std::vector<uint8_t>(tx.data.begin(), tx.data.begin() + 12), hexBytes("10 07 B0 00 00 20 4D 53 43 21 01 FE"));
  EXPECT_TRUE(dev->getDeviceFlag(DEV_FLAG_SETTINGS_UNCONFIRMED));
  EXPECT_TRUE(router_dev_com_get_access_needed(dev, DEV_RQ_ROUTED_PARAMS));
  misc(7, 50);
  ASSERT_TRUE(mb_master_send_write_misc_command(5));
  tx = onlyTx();
  EXPECT_EQ(tx.data.size(), 56u + 7) << "50 data bytes are written as 56";
  EXPECT_EQ(tx.timeoutMs, 16) << "command 7 has the short time-out";
  EXPECT_GT(get_router_ultrasound_delay_time_us(), 0u);
}

}  // namespace
