// The simulated inverse firmware's readers of what the modem sends: the inverse time
// reset and the reply schedule, from the function code on. The input is [kind][frame]:
// kind bit 0 reads a schedule for device 20, else a time reset that owls 1-3 and mobile
// 20 (scheduled) answer. Checked: a refused frame leaves the result untouched; a
// decoded schedule is kept; every answer is a 13-byte owl answer or a 58-byte mobile
// answer from a scheduled device, or the listening owl's 43-byte answer, due after the
// time reset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/radio/sim_inverse.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300) return 0;
  const uint8_t* b = data + 1;
  const size_t n = size - 1;
  static qxsim::SimMeasureWorld world;
  static bool placed = false;
  if (!placed) {
    for (uint8_t a : {1, 2, 3}) world.place(a, {1000.0 * a, 500.0 * (a % 2), 0});
    world.place(20, {1500, 1500, 0});
    placed = true;
  }
  qxsim::SimInverseFirmware firmware(world);
  for (uint8_t a : {1, 2, 3}) {
    firmware.provisionOwl(a, {1000.0 * a, 500.0 * (a % 2), 0});
    firmware.setFilterId(a, a);
    const uint8_t owl[] = {115, 0, 0xF4, 1, 0x88, 1, 3, static_cast<uint8_t>(a - 1), 0, 0, 0xA3, 0, 1, 2, 3, 4};
    require(firmware.takeSchedule(a, owl, sizeof(owl)));
  }
  const uint8_t mobile[2 + 17] = {115, 1, 0xB8, 0x0B};
  require(firmware.takeSchedule(20, mobile, sizeof(mobile)));
  std::string why;
  if (data[0] & 1) {
    qxsim::SimSchedule s;
    s.startX10us = 4321;
    const bool ok = qxsim::simDecodeSchedule(b, n, &s, &why);
    require(ok || s.startX10us == 4321);
    if (ok) require(firmware.takeSchedule(20, b, n) && firmware.schedule(20) != nullptr);
    return 0;
  }
  qxsim::SimInverseTimeReset q;
  q.index = 77;
  if (!qxsim::simDecodeInverseTimeReset(b, n, &q, &why)) {
    require(q.index == 77 && q.answering.empty());
    return 0;
  }
  if (q.mode & 0x08) require(q.answering.size() <= 256);
  for (const qxsim::SimPlannedAnswer& a : firmware.answersToTimeReset(q, 1.0, [](size_t) { return 0.001; })) {
    const bool listener = q.listener != 0 && a.frame[0] == q.listener;
    require(listener ? a.frame.size() == 43 : (a.frame.size() == 13 || a.frame.size() == 58));
    require(listener || firmware.schedule(a.frame[0]) != nullptr);
    require(a.due > 1.0);
  }
  return 0;
}
