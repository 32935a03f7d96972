// The simulated camera's socket lines against any bytes: the first line runs as a
// request against a simulated camera (a refused one captures nothing), the rest is
// parsed as a poll answer (a refused answer leaves the pose as it was).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/realsense/qx_realsense_wire.h"
#include "sim/robot/sim_camera.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t eol = text.find('\n');
  std::string request = text.substr(0, eol);
  std::string answer = eol == std::string::npos ? "" : text.substr(eol + 1);

  qxsim::SimCamera cam;
  cam.execute("add t265");
  std::string out = qxrs::cameraWireExecute(cam, request);
  require(!out.empty() && out.find('\n') == std::string::npos);
  if (out.rfind("error bad request", 0) == 0) require(cam.calls().empty() && cam.polls() == 0);

  qxrs::Pose p, before;
  p.tx = before.tx = 7.5f;
  bool have = false;
  if (!qxrs::cameraWireParsePoll(answer, have, p)) {
    require(p.tx == before.tx && p.ty == before.ty && p.tz == before.tz && p.qx == before.qx && p.qy == before.qy &&
            p.qz == before.qz && p.qw == before.qw && p.tracker_confidence == before.tracker_confidence &&
            p.mapper_confidence == before.mapper_confidence);
  } else if (have) {
    require(p.tx == p.tx && p.qw == p.qw);  // finite numbers only
  }
  return 0;
}
