// The radio world against any control lines and any transmissions. Input: lines; a line
// "tx <hex>" hands its bytes to the board as the payload of command 11 (or 16, 12 with
// "wx", "ah"), every other line goes to the control interpreter; the clock moves 5 ms
// between lines and the board is polled, so devices hear and answer. Checked: every
// answer is "ok" or one "error" line; a refused line changes neither the devices nor
// the queued items; every device answer the board holds ends in a good CRC-16/MODBUS;
// no device ever takes address 0 or 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/seams/qx_platform.h"
#include "sim/mboard/sim_control.h"
#include "sim/mboard/sim_motherboard.h"
#include "sim/radio/sim_radio_world.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

double fakeNow = 1000;
int fakeClock(timespec* ts) {
  ts->tv_sec = static_cast<time_t>(fakeNow);
  ts->tv_nsec = static_cast<long>((fakeNow - static_cast<double>(ts->tv_sec)) * 1e9);
  return 0;
}

void request(qxsim::SimMotherboard& mb, uint8_t cmd, const qxsim::Bytes& payload) {
  if (payload.size() > 250) return;
  qxsim::Bytes rq{1, cmd, static_cast<uint8_t>(payload.size())};
  rq.insert(rq.end(), payload.begin(), payload.end());
  const uint16_t crc = calc_crc16(rq.data(), static_cast<uint16_t>(rq.size()));
  rq.push_back(static_cast<uint8_t>(crc & 0xFF));
  rq.push_back(static_cast<uint8_t>(crc >> 8));
  mb.spiTransfer(0, rq.data(), static_cast<int>(rq.size()));
  qxsim::Bytes answer(300, 0);
  mb.spiTransfer(0, answer.data(), static_cast<int>(answer.size()));
}

// Reads and acknowledges every device answer the board holds.
void takeAnswers(qxsim::SimMotherboard& mb) {
  for (int i = 0; i < 64 && (mb.statusWord() & 0x0008); i++) {
    qxsim::Bytes rq{1, 7, 0, 0, 0};
    const uint16_t crc = calc_crc16(rq.data(), 3);
    rq[3] = static_cast<uint8_t>(crc & 0xFF);
    rq[4] = static_cast<uint8_t>(crc >> 8);
    mb.spiTransfer(0, rq.data(), 5);
    qxsim::Bytes a(300, 0);
    mb.spiTransfer(0, a.data(), static_cast<int>(a.size()));
    const size_t n = a[2];
    require(a[1] == 7 && n >= 2);
    require(calc_crc16(&a[5], static_cast<uint16_t>(n - 2)) == 0);
    request(mb, 8, {0, 0});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform_set_monotonic_clock(fakeClock);
  fakeNow = 1000;
  qxsim::SimMotherboard mb;
  qxsim::SimRadioWorld world;
  mb.setWorld(&world);
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int lines = 0; lines < 32 && start <= text.size(); lines++) {
    const size_t eol = text.find('\n', start);
    const std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
    start = eol == std::string::npos ? text.size() + 1 : eol + 1;
    qxsim::Bytes payload;
    const std::string verb = line.substr(0, 3);
    if ((verb == "tx " || verb == "wx " || verb == "ah ") && qxsim::parseHex(line.substr(3), &payload)) {
      request(mb, verb == "tx " ? 11 : verb == "wx " ? 16 : 12, payload);
    } else {
      const size_t devices = world.deviceCount(), queued = mb.queuedItems();
      bool quit = false;
      const std::string answer = qxsim::simControlExecute(mb, line, &quit);
      const bool refused = answer.rfind("error ", 0) == 0;
      require(refused ? answer.find('\n') == answer.size() - 1
                      : answer.size() >= 3 && answer.compare(answer.size() - 3, 3, "ok\n") == 0);
      if (refused) require(world.deviceCount() == devices && mb.queuedItems() == queued);
    }
    fakeNow += 0.005;
    takeAnswers(mb);
    require(!world.find(0) && !world.find(255));
  }
  mb.setWorld(nullptr);
  platform_set_monotonic_clock(nullptr);
  return 0;
}
