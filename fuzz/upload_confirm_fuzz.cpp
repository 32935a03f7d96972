// The mobile beacons' confirmations of map uploads (owl position 95, submap settings
// 96, zones 97, schedule 115, ulto-map chunk 117 sub-code 7) over a fixed table of
// mobiles in the inverse system. The input is [function pick][raised mask][recorded
// kinds] then the frame from its byte 2 (sender, function and CRC are set here, so the
// fuzzer reaches the processing), copied to a buffer of exactly its size. Checked: the
// result is one of the codes; a confirmation clears requests of its sender only, never
// raises one, and a non-zero status or a refusal clears nothing; the awaited zone
// replies never grow; a ulto-map offset moves only for the sender whose upload runs, on
// an accepted status, by the bytes taken and no more than the chunk outstanding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Device/device.h"
#include "Device/device_requests.h"
#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "map/ulto_map.h"
#include "map/send_zones.h"
#include "protocols/mb_master_answers.h"
#include "protocols/pi2m_internal.h"
#include "router/router.h"
#include "router/router_schedule_ia.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"

namespace {

constexpr uint8_t kMobiles = 8;  // addresses 1 to 8
constexpr uint8_t kNimbetType = 23;
constexpr uint8_t kFunctions[] = {95, 96, 97, 115, 117};
constexpr uint8_t kIds[] = {DEV_RQ_SCHEDULE, DEV_RQ_OWL_POS_FOR_NIMBET, DEV_RQ_SUBMAP_SETTINGS,
                            DEV_RQ_ZONE_SETTINGS, DEV_RQ_NIMBET_POS, DEV_RQ_ULTO_MAP_PART};
constexpr size_t kIdCount = sizeof(kIds);

void require(bool ok) {
  if (!ok) std::abort();
}

void buildTable() {
  if (router.getDevicesCount() == kMobiles + 1) return;
  for (uint8_t a = 1; a <= kMobiles; ++a) {
    Device* dev = router.addDevice(a, amActiveVisible, nullptr);
    if (!dev) continue;
    dev->version.device_type = kNimbetType;
    // Known devices: an answer starts no reading of their settings.
    dev->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    mobileDeviceReplace(dev);
  }
}

struct Snapshot {
  bool raised[kMobiles + 1][kIdCount] = {};
  uint32_t offset[kMobiles + 1] = {};
};

Snapshot take() {
  Snapshot s;
  for (uint8_t a = 1; a <= kMobiles; ++a) {
    const Device* d = router.findDevice(a);
    s.offset[a] = d ? d->ultoMapTxOffset : 0;
    for (size_t i = 0; i < kIdCount; ++i) s.raised[a][i] = getDeviceRequestFlag(d, kIds[i]);
  }
  return s;
}

// Raises the masked requests on every mobile and records the kinds of owl position sent.
void prepare(uint8_t mask, uint8_t kinds) {
  sendZones2Beacons.numBeaconsRepliesWait = 0;
  for (uint8_t a = 1; a <= kMobiles; ++a) {
    Device* d = router.findDevice(a);
    if (!d) continue;
    d->clearRequestFlags();
    // Settings long read: the last request ended plans no schedule behind our back.
    d->waitReadSettings = false;
    d->ultoMapTxOffset = 0;
    for (size_t i = 0; i < kIdCount; ++i)
      if ((mask >> i) & 1) setDeviceRequestFlag(d, kIds[i], DEV_RQ_MODE_INTERNAL);
    if (getDeviceRequestFlag(d, DEV_RQ_ZONE_SETTINGS)) sendZones2Beacons.incBeaconsRepliesWait();
    recordOwlPosCommand(a, (kinds >> (a - 1)) & 1);
  }
}

// A 100-byte ulto map: from offset 0 a 46-byte chunk is outstanding.
uint8_t ultoImage[100];
constexpr uint8_t kChunkOutstanding = 46;

bool knownResult(uint8_t r) { return r <= 3 || r == 10 || r == 12; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (std::freopen("/dev/null", "w", stdout), true);
  (void)quiet;
  if (size < 4 || size > 80) return 0;
  systemOptions = 1;
  buildTable();
  mb_master_answers_init();
  prepare(data[1], data[2]);
  // Lent for this input only: the store must never free it.
  uint8_t* const ownBuffer = ultoMap.ultoMapBuffer;
  const uint32_t ownSize = ultoMap.ultoMapBufferSize;
  ultoMap.ultoMapBuffer = ultoImage;
  ultoMap.ultoMapBufferSize = sizeof ultoImage;
  router.nimbetUltoMapUploading = static_cast<uint8_t>(data[2] % (kMobiles + 1));  // 0: none
  const uint8_t sender = static_cast<uint8_t>(data[3] % (kMobiles + 2));  // 9: not listed
  std::vector<uint8_t> frame(size - 4 + 4, 0);
  frame[0] = sender;
  frame[1] = kFunctions[data[0] % sizeof(kFunctions)];
  for (size_t i = 4; i < size; ++i) frame[2 + i - 4] = data[i];
  set_crc16(frame.data(), static_cast<uint8_t>(frame.size() - 2));
  const Snapshot before = take();
  const uint8_t waited = sendZones2Beacons.numBeaconsRepliesWait;
  pi2m_take_radio_exchange_callback();

  const uint8_t r = mb_master_process_frame(frame.data(), static_cast<uint16_t>(frame.size()));
  ultoMap.ultoMapBuffer = ownBuffer;
  ultoMap.ultoMapBufferSize = ownSize;
  require(knownResult(r));
  require(r == MBA_PROCESSED || pi2m_take_radio_exchange_callback() == nullptr);
  require(sendZones2Beacons.numBeaconsRepliesWait <= waited);
  const Snapshot after = take();
  const bool statusByte = frame[1] != 117 && frame.size() > 4;
  const bool mayClear = r == MBA_PROCESSED && statusByte && frame[2] == 0;
  for (uint8_t a = 1; a <= kMobiles; ++a) {
    for (size_t i = 0; i < kIdCount; ++i) {
      require(!after.raised[a][i] || before.raised[a][i]);
      if (after.raised[a][i] != before.raised[a][i]) require(a == sender && mayClear);
    }
    if (a != sender || frame[1] != 117) require(after.offset[a] == before.offset[a]);
    else if (after.offset[a] != before.offset[a])
      require(frame.size() > 6 && frame[4] == 0 && a == router.nimbetUltoMapUploading && r == MBA_PROCESSED &&
              after.offset[a] == frame[3] && frame[3] <= kChunkOutstanding);
  }
  return 0;
}
