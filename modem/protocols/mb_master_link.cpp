#include "protocols/mb_master_link.h"

#include "protocols/mb_master.h"

namespace {
constexpr uint16_t REG_VERSIONS_CPU_ID = 0xFE01;
}  // namespace

// A refused read (radio busy) is not queued: the device announces itself again.
void mb_master_send_read_versions_cpu_id(uint8_t address) {
  mb_master_send_read_standard_rq(address, REG_VERSIONS_CPU_ID);
}
bool dev_radio_send_mobile_coord(Device* /*mobile*/) { return true; }
bool dev_radio_send_beacons_coord_pack(uint8_t /*index*/) { return true; }
