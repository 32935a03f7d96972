// The simulated mobile beacons' readers of the map uploads (functions 95, 96, 97). The
// input is [function choice][status][fields]: the fields go to a blank mobile 20 that
// holds one owl, one submap and a zone of 4 points. Checked: a refused frame leaves the
// decoded result and the mobile's map as they were; a frame taken with a non-zero status
// stores nothing; a stored zone never holds more points than its count; what is
// confirmed is [20][function][status].
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/radio/sim_inverse.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr uint8_t kFunctions[] = {95, 96, 97};

// Whether decoding the fields as this function refuses them, the result left untouched.
bool refused(uint8_t function, const qxsim::Bytes& f) {
  if (function == 95) {
    qxsim::SimOwlPosition o;
    o.address = 77;
    const bool ok = qxsim::simDecodeOwlPosition(f, &o);
    require(ok || o.address == 77);
    return !ok;
  }
  if (function == 96) {
    qxsim::SimSubmapSettings s;
    s.id = 77;
    const bool ok = qxsim::simDecodeSubmapSettings(f, &s);
    require(ok ? s.points.size() <= 8 : s.id == 77 && s.points.empty());
    return !ok;
  }
  qxsim::SimZonePacket z;
  z.zone = 77;
  const bool ok = qxsim::simDecodeZonePacket(f, &z);
  require(ok ? z.first + z.points.size() <= z.count : z.zone == 77 && z.points.empty());
  return !ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 300) return 0;
  static qxsim::SimMeasureWorld world;
  qxsim::SimInverseFirmware firmware(world);
  firmware.mobiles().makeBlank(20);
  qxsim::SimRadioRequest seed;
  seed.function = 95;
  seed.fields = {0x81, 1, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 1, 255, 255, 255, 255, 255, 255, 0};
  firmware.mobiles().take(20, seed, 0);
  seed.function = 96;
  seed.fields = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  firmware.mobiles().take(20, seed, 0);
  seed.function = 97;
  seed.fields = {0, 4, 0, 1, 0, 1, 5, 0, 6, 0, 0};
  firmware.mobiles().take(20, seed, 0);
  const std::string before = qxsim::simMobileMapLines(firmware.mobiles().of(20));

  qxsim::SimRadioRequest rq;
  rq.destination = 20;
  rq.function = kFunctions[data[0] % 3];
  const uint8_t status = data[1] & 1 ? data[1] : 0;
  rq.fields.assign(data + 2, data + size);
  const bool bad = refused(rq.function, rq.fields);
  qxsim::SimPlannedAnswer confirmation;
  const qxsim::SimUploadTake t =
      firmware.takeUpload(20, rq, status, 1.0, [](size_t) { return 0.001; }, &confirmation);
  const std::string after = qxsim::simMobileMapLines(firmware.mobiles().of(20));
  require(t == (bad && status == 0 ? qxsim::SimUploadTake::Refused : qxsim::SimUploadTake::Confirm));
  if (bad || status != 0) require(after == before);
  require(confirmation.frame.empty());  // addressed: the device confirms it as any request
  for (const auto& z : firmware.mobiles().of(20).zones) require(z.second.held.size() == z.second.points.size());
  rq.destination = 0;
  const qxsim::Bytes mobile{115, 1, 0xB8, 0x0B, 0, 0, 0x69, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  require(firmware.takeSchedule(20, mobile.data(), mobile.size()));
  if (firmware.takeUpload(20, rq, status, 1.0, [](size_t) { return 0.001; }, &confirmation) ==
      qxsim::SimUploadTake::Confirm)
    require(confirmation.frame == qxsim::simAnswerFrame(20, rq.function, {status}) &&
            confirmation.due > 1.0 + 2 * 0.00361);
  return 0;
}
