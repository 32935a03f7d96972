// Replay scripts of the simulated host as any text, and the answer comparison over the
// answers a script holds. Checked: a refused script leaves the steps as they were; a
// parsed one has a request of 1-255 bytes on a road the script can name and answers
// within their limit, and its text parses back to the same steps; an answer list agrees
// with itself, and one changed byte is found at its place.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/host/host_replay.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameSteps(const std::vector<qxsim::ReplayStep>& a, const std::vector<qxsim::ReplayStep>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].road != b[i].road || a[i].request != b[i].request || a[i].answers != b[i].answers) return false;
  return true;
}

void checkStep(const qxsim::ReplayStep& s) {
  require(s.road == qxsim::HOST_ROAD_USB || s.road == qxsim::HOST_ROAD_RS485);
  require(!s.request.empty() && s.request.size() <= 255);
  for (const qxsim::Bytes& a : s.answers) require(!a.empty() && a.size() <= qxsim::HOST_REPLAY_MAX_ANSWER);
  require(qxsim::diffReplayAnswers(s.line, s.answers, s.answers).empty());
  if (s.answers.empty()) return;
  std::vector<qxsim::Bytes> changed = s.answers;
  changed[0].back() ^= 0x01;
  const std::string where = "answer 1 byte " + std::to_string(changed[0].size() - 1) + ":";
  const std::vector<std::string> diff = qxsim::diffReplayAnswers(s.line, s.answers, changed);
  require(!diff.empty() && diff[0].find(where) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qxsim::ReplayStep> steps(1);
  std::string why;
  if (!qxsim::parseReplayScript(text, &steps, &why)) {
    require(steps.size() == 1 && steps[0].request.empty() && !why.empty());
    return 0;
  }
  for (const qxsim::ReplayStep& s : steps) checkStep(s);
  std::vector<qxsim::ReplayStep> again;
  require(qxsim::parseReplayScript(qxsim::formatReplayScript(steps), &again, &why));
  require(sameSteps(steps, again));
  return 0;
}
