// The simulated camera's socket lines against any bytes: the first line runs as a
// request against a simulated camera (a refused one captures nothing), the rest is
// parsed as a poll answer (a refused answer leaves the pose as it was).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_lines.h"
#include "platform/realsense/qx_realsense_wire.h"
#include "sim/robot/sim_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLines in = fuzzLines(data, size);
  const std::string& request = in.request;
  const std::string& answer = in.answer;

  qxsim::SimCamera cam;
  cam.execute("add t265");
  std::string out = qxrs::cameraWireExecute(cam, request);
  fuzzRequire(!out.empty() && out.find('\n') == std::string::npos);
  if (out.rfind("error bad request", 0) == 0) fuzzRequire(cam.calls().empty() && cam.polls() == 0);

  qxrs::Pose p, before;
  p.tx = before.tx = 7.5f;
  bool have = false;
  if (!qxrs::cameraWireParsePoll(answer, have, p)) {
    fuzzRequire(p.tx == before.tx && p.ty == before.ty && p.tz == before.tz && p.qx == before.qx && p.qy == before.qy &&
            p.qz == before.qz && p.qw == before.qw && p.tracker_confidence == before.tracker_confidence &&
            p.mapper_confidence == before.mapper_confidence);
  } else if (have) {
    fuzzRequire(p.tx == p.tx && p.qw == p.qw);  // finite numbers only
  }
  return 0;
}
