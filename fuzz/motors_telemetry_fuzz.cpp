// The motors board's telemetry page handler against any run of pages: the input is cut
// into 64-byte pages (the last padded with zeros), each handled in turn, and after
// every page the handler's promises are checked: the page is kept whole, a type-1 page
// becomes the packet, a type-2 page replaces only a report not marked for sending, the
// type-3 list stays within 256 entries and grows by at most one, the telemetry-4 queue
// takes a page only into an empty queue and only with a size of 3 to 58, its user-data
// block stays within the user data, and other types change no packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/motors_board.h"
#include "main/motors_data.h"
#include "main/user_data.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkPage(const uint8_t* page) {
  using namespace qxrobot;
  TelemetryPacket1 p1 = telemetryPacket1;
  TelemetryPacket2 p2 = telemetryPacket2;
  uint16_t count3 = tele3PacketsNum;
  size_t queued = telemetry4Count();
  motors_handle_telemetry_page(page);
  require(std::memcmp(robot_telemetry_buf, page, ROBOT_TELEMETRY_PAGE) == 0);
  require(tele3PacketsNum <= 256);
  uint8_t type = page[0];
  if (type == 1) {
    require(std::memcmp(&telemetryPacket1, page, sizeof telemetryPacket1) == 0 && telemetry1Updated_4movement);
  } else {
    require(std::memcmp(&telemetryPacket1, &p1, sizeof p1) == 0);
  }
  if (type == 2 && !p2.report.sendNeeded) require(std::memcmp(&telemetryPacket2, page, sizeof p2) == 0);
  else require(std::memcmp(&telemetryPacket2, &p2, sizeof p2) == 0);
  if (type == 3) require(page[1] == 0 ? tele3PacketsNum == 1 : tele3PacketsNum - count3 <= 1);
  else require(tele3PacketsNum == count3);
  size_t now = telemetry4Count();
  if (type == 4 && queued == 0 && now == 1) require(page[1] >= 3 && page[1] <= 58);
  else require(now == queued);
}

void drainBlock(uint8_t prefix) {
  uint8_t buf[qxrobot::USER_DATA_MAX + 1];
  std::memset(buf, 0xCC, sizeof buf);
  int size = prefix % 64;
  int added = qxrobot::telemetry4GetPayload(buf, size, qxrobot::USER_DATA_MAX);
  require(added >= 0 && size + added <= qxrobot::USER_DATA_MAX);
  require(buf[qxrobot::USER_DATA_MAX] == 0xCC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  require(quiet);
  qxrobot::motors_board_init();
  for (size_t at = 0; at < size; at += qxrobot::ROBOT_TELEMETRY_PAGE) {
    uint8_t page[qxrobot::ROBOT_TELEMETRY_PAGE] = {};
    size_t n = size - at < sizeof page ? size - at : sizeof page;
    std::memcpy(page, data + at, n);
    checkPage(page);
    if (page[63] & 1) drainBlock(page[62]);
  }
  return 0;
}
