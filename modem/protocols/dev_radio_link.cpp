#include "protocols/dev_radio_link.h"

#include "router/router.h"
#include "router/us_cycle.h"

uint8_t dev_radio_process_received_answer(const uint8_t*, uint16_t) {
  return 1;  // not applicable until the device protocol takes answers
}


uint32_t mb_master_getReceivedRange(const uint8_t* bytes, Device* /*transmitter*/) {
  const uint32_t raw = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
  // Options stay 0 until the answer module knows whether the transmitter's radio
  // registers were read.
  return ultrasoundRangeCorrection(raw * router.getMap()->rangeScaleMult, 0);
}

// Placeholders until the device radio requests are built: nothing is sent or confirmed.
void confirm_rx_time_reset_answer(Device* /*dev*/, bool /*confirmed*/) {}
bool dev_radio_send_mobile_coord(Device* /*mobile*/) { return true; }
bool dev_radio_send_beacons_coord_pack(uint8_t /*index*/) { return true; }
