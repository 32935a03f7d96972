// Robot tests that follow the voice prompts in order and take the waits of a service
// on the fake clock.
#pragma once

#include <string>
#include <vector>

#include "main/movement.h"
#include "main/sound.h"
#include "robot_fixture.h"

class PromptsTest : public RobotTest {
 protected:
  void SetUp() override {
    RobotTest::SetUp();
    qxrobot::sound_set_hook([this](const char* path) { prompts.push_back(path); });
    platform_set_sleep_hook([this](uint32_t us) { clock.advance(us / 1e6); });
  }
  void TearDown() override {
    qxrobot::sound_set_hook(nullptr);
    RobotTest::TearDown();
  }
  size_t played(const std::string& path) const {
    size_t n = 0;
    for (const std::string& p : prompts) n += p == path;
    return n;
  }
  std::vector<std::string> prompts;
};
