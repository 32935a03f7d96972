// Device radio answers over a fixed device table: the input is [options][awaited
// register hi][lo][control byte 7] then the frame as received (CRC included), copied
// to a buffer of exactly its size so that any read past it shows. Options bit 0 picks
// the inverse system, bit 1 a frozen map with adding off, bits 2-5 the address the
// request went to. Checked: the result is one of the codes; only an announcement adds
// a device; every record but the sender's is left in its place; a refused frame
// leaves the sender's version record and ulto-map offset as they were; only a processed
// answer leaves an exchange callback behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2m_internal.h"
#include "router/router.h"
#include "soft_functions/cflash.h"
#include "tests/support/router_reset.h"

namespace {

constexpr uint8_t kListed = 15;

void require(bool ok) {
  if (!ok) std::abort();
}

uint8_t typeOf(uint8_t a) { return a % 4 == 0 ? 23 : 22; }

// Devices 1 to 15: beacons, every fourth a mobile beacon.
void resetTable() {
  qxtest::deleteAllButModem(router);
  for (uint8_t a = 1; a <= kListed; ++a) {
    Device* dev = router.addDevice(a, amActiveVisible, nullptr);
    if (!dev) continue;
    dev->version.device_type = typeOf(a);
    if (a % 4 == 0) mobileDeviceReplace(dev);
  }
}

// The table as built: rebuilding it for every input would cost most of the run.
bool tableIntact() {
  if (router.getDevicesCount() != kListed + 1 || router.devicesRemovedList.getCount() != 0) return false;
  for (uint8_t a = 1; a <= kListed; ++a) {
    const Device* d = router.findDevice(a);
    if (!d || d->version.device_type != typeOf(a) || d->version.options != 0) return false;
  }
  return true;
}

bool knownResult(uint8_t r) { return r <= 3 || r == 10 || r == 12; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  // A serial mode other than the binary stream: an IMU record goes to no port.
  saveable_data_cflash.mode_saveable.protocol_flags = 1;
  if (size < 4 || size > 300) return 0;
  systemOptions = data[0] & 1;
  router.setControlWord((data[0] & 2) ? (RCW_MAP_FROZEN | RCW_ADDING_DEVICES_OFF) : 0);
  if (!tableIntact()) resetTable();
  mb_master_answers_init();
  const uint8_t destination = static_cast<uint8_t>((data[0] >> 2) & 0x0F);
  readRequestAddress = writeRequestAddress = destination;
  mb_master_processing_request = static_cast<uint16_t>((data[1] << 8) | data[2]);
  for (uint8_t a = 1; a <= kListed; ++a)
    if (Device* d = router.findDevice(a)) d->controlSettings[7] = data[3];

  std::vector<uint8_t> frame(data + 4, data + size);
  std::vector<Device*> before(256, nullptr);
  for (unsigned a = 0; a < 256; ++a) before[a] = router.findDevice(static_cast<uint8_t>(a));
  const uint8_t sender = frame.empty() ? 0 : frame[0];
  const DeviceVersion v = before[sender] ? before[sender]->version : DeviceVersion();
  const uint32_t offset = before[sender] ? before[sender]->ultoMapTxOffset : 0;
  const uint8_t count = router.getDevicesCount();
  pi2m_take_radio_exchange_callback();

  const uint8_t r = mb_master_process_frame(frame.data(), static_cast<uint16_t>(frame.size()));
  require(knownResult(r));
  require(r == MBA_PROCESSED || pi2m_take_radio_exchange_callback() == nullptr);
  if (r != MBA_ANNOUNCEMENT) require(router.getDevicesCount() <= count);
  for (unsigned a = 1; a < 256; ++a)
    if (a != sender && before[a]) require(router.findDevice(static_cast<uint8_t>(a)) == before[a]);
  if (r == MBA_REFUSED && before[sender] && router.findDevice(sender) == before[sender]) {
    const DeviceVersion& now = before[sender]->version;
    require(now.device_type == v.device_type && now.options == v.options && now.major_version == v.major_version);
    require(before[sender]->ultoMapTxOffset == offset);
  }
  return 0;
}
