// Range helpers of the answers: a raw range field corrected for the map's scale and
// the speed of sound, and the receiver's confirmation in a measurement cycle.
#include "Device/device.h"
#include "main/adjust_sys.h"
#include "map/map.h"
#include "protocols/mb_master_answers.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "router/us_cycle.h"

bool firstRxBeaconReply_nia = false;

uint32_t mb_master_getReceivedRange(const uint8_t* bytes, Device* transmitter) {
  const uint32_t raw = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
  const uint8_t options = transmitter && transmitter->radioChipTypeKnown ? US_RANGE_COR_CHIP_KNOWN : 0;
  return ultrasoundRangeCorrection(raw * router.getMap()->rangeScaleMult, options);
}

void confirm_rx_time_reset_answer(Device* receiver, bool rangeGood) {
  if (!receiver) return;
  if (!isInverseSystem()) {
    // The first receiver of a cycle starts its count afresh.
    if (firstRxBeaconReply_nia) clear_router_num_ranges_was_read_nia();
    router_range_read_successful_nia(receiver, rangeGood);
  }
  router_dev_com_set_exchange_result(receiver->address, MBA_PROCESSED);
}
