// The beacon reader's parser and frame handlers against any byte stream. Checked: the
// parser never holds more than one frame, reports good only for the last bytes being an
// accepted header with a zero CRC, and a CRC error changes nothing in the reader; every
// reply is a whole robot frame (00, 4A or 49, its size, a zero CRC).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/robot_utils.h"
#include "nimbet/nimbet_codec.h"
#include "nimbet/nimbet_handlers.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkReply(void*, const qxrobot::NimbetBytes& f) {
  require(f.size() >= 6 && f.size() <= qxrobot::NIMBET_FRAME_MAX);
  require(f[0] == 0x00 && (f[1] == qxrobot::NIMBET_TYPE_WRITE || f[1] == qxrobot::NIMBET_TYPE_READ));
  if (f[1] == qxrobot::NIMBET_TYPE_READ) require(f.size() == static_cast<size_t>(f[4]) + 7);
  require(qxrobot::robot_crc16(f.data(), static_cast<uint16_t>(f.size())) == 0);
}

void noPrompt(const char*) {}

// A snapshot of what a frame may change, to see that a refused one changes nothing.
std::vector<uint8_t> snapshot(const qxrobot::QuorvantixNimbet& n) {
  std::vector<uint8_t> s;
  auto add = [&s](const void* p, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    s.insert(s.end(), b, b + size);
  };
  add(n.rSettings.data_page0, sizeof n.rSettings.data_page0);
  add(n.robotCommand, sizeof n.robotCommand);
  add(n.dbg_ireg, sizeof n.dbg_ireg);
  add(&n.address, 1);
  s.push_back(n.robotSettings_updated);
  s.push_back(n.robotCommand_updated);
  s.push_back(n.rawIMU.updated);
  s.push_back(n.fusionIMU.updated);
  s.push_back(n.rawDistances.updated);
  s.push_back(n.positionsBeacons.numBeacons);
  s.push_back(n.waypointData.updated);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  static qxrobot::QuorvantixNimbet* n = [] {
    qxrobot::motors_board_init();
    qxrobot::QuorvantixNimbet* r = qxrobot::nimbetCreate(0);
    r->positionBuffer = new qxrobot::PositionValue;
    return r;
  }();
  qxrobot::nimbet_main.store(size > 0 && (data[0] & 1) ? n : nullptr);
  qxrobot::NimbetParser p;
  std::deque<uint8_t> last;
  for (size_t i = 0; i < size; i++) {
    const std::vector<uint8_t> before = snapshot(*n);
    const qxrobot::NimbetParser::Result r = p.push(data[i]);
    require(p.count() <= qxrobot::NIMBET_FRAME_MAX);
    last.push_back(data[i]);
    if (last.size() > qxrobot::NIMBET_FRAME_MAX) last.pop_front();
    if (r == qxrobot::NimbetParser::Result::pending) continue;
    require(p.count() == static_cast<size_t>(p.payloadSize()) + 7 && p.count() <= last.size());
    std::vector<uint8_t> frame(last.end() - static_cast<std::ptrdiff_t>(p.count()), last.end());
    require(frame[0] == 0xFF && qxrobot::nimbetSizeAccepted(frame[1], static_cast<uint16_t>(frame[2] | frame[3] << 8),
                                                             frame[4]));
    const bool crcOk = qxrobot::robot_crc16(frame.data(), static_cast<uint16_t>(frame.size())) == 0;
    require(crcOk == (r == qxrobot::NimbetParser::Result::good));
    if (!crcOk) {
      require(snapshot(*n) == before);
      continue;
    }
    const qxrobot::NimbetFrameIn f{p.type(), p.code(), p.payload(), p.payloadSize()};
    qxrobot::nimbetHandleFrame(n, f, 1000.0 + static_cast<double>(i), qxrobot::NimbetOutputs{checkReply, nullptr, noPrompt});
    require(n->positionsBeacons.numBeacons <= 29);
  }
  return 0;
}
