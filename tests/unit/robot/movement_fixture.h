// Robot tests that follow the voice prompts in order and take the waits of a service
// on the fake clock.
#pragma once

#include <string>
#include <vector>

#include "main/movement.h"
#include "main/sound.h"
#include "robot_fixture.h"

// Installs both hooks for its lifetime.
class PromptsAndPauses {
 public:
  explicit PromptsAndPauses(FakeClock& clock) {
    qxrobot::sound_set_hook([this](const char* path) { prompts.push_back(path); });
    platform_set_sleep_hook([this, &clock](uint32_t us) {
      clock.advance(us / 1e6);
      paused_us += us;
    });
  }
  ~PromptsAndPauses() {
    qxrobot::sound_set_hook(nullptr);
    platform_set_sleep_hook(nullptr);
  }
  PromptsAndPauses(const PromptsAndPauses&) = delete;
  PromptsAndPauses& operator=(const PromptsAndPauses&) = delete;

  size_t played(const std::string& path) const {
    size_t n = 0;
    for (const std::string& p : prompts) n += p == path;
    return n;
  }
  std::vector<std::string> prompts;
  uint64_t paused_us = 0;
};

class PromptsTest : public RobotTest {
 protected:
  size_t played(const std::string& path) const { return log.played(path); }
  PromptsAndPauses log{clock};
  std::vector<std::string>& prompts = log.prompts;
};
