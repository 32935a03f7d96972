// The modem program's start-up and main loop run in-process against the simulated
// motherboard on a fake clock. Service slots count the passes and drive the loop:
// onStart runs early in every start-up, onPass at the start of every full pass.
#pragma once

#include <gtest/gtest.h>
#include <wiringPi.h>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "main/localtime.h"
#include "main/main_services.h"
#include "main/orbinode_main.h"
#include "platform/seams/qx_platform.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sleep/sleep_net.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

inline size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class MainLoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    platform_set_root(dir.file("root"));
    qxwpi::attachPeer(sim.pinBank(), &sim);
    qxwpi::setDelayHook([this](unsigned ms) { clock.advance(ms / 1000.0); });
    for (int i = 0; i < 3; i++) sigaction(kSignals[i], nullptr, &savedActions[i]);
    terminateProgram = 0;
    soft_exit_code = 0;
    modemServicesReset();
    ModemServices& s = modemServices();
    s.sleep_net_init = [this] {
      runs++;
      passesInRun = 0;
      if (onStart) onStart();
    };
    s.stream_serial_service = [this] {
      passes++;
      passesInRun++;
      if (onPass) onPass();
    };
    s.files_ext_rw_passed_1sec = [this] { oneSecondTicks.push_back(passes); };
    s.fw_update_multi_passed_100ms = [this] { hundredMsTicks.push_back(passes); };
  }

  void TearDown() override {
    modemServicesReset();
    terminateProgram = 0;
    soft_exit_code = 0;
    for (int i = 0; i < 3; i++) sigaction(kSignals[i], &savedActions[i], nullptr);
    qxwpi::setDelayHook(nullptr);
    qxwpi::attachPeer(nullptr, nullptr);
    platform_set_reboot_hook(nullptr);
    platform_set_root("");
  }

  // Runs the program until its loop ends without a soft exit; keeps its console.
  int runProgram() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    int status = orbinode_main();
    std::fflush(stdout);
    console = testing::internal::GetCapturedStdout();
    return status;
  }

  // Runs the program until it ends the process through the platform seam; returns
  // that status (or 1000 when the loop ended instead).
  int runUntilExit() {
    struct Exited {
      int status;
    };
    platform_set_exit_hook([](int status) { throw Exited{status}; });
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    int status = 1000;
    try {
      orbinode_main();
    } catch (const Exited& e) {
      status = e.status;
    }
    std::fflush(stdout);
    console = testing::internal::GetCapturedStdout();
    platform_set_exit_hook(nullptr);
    return status;
  }

  ModemServices& services() { return modemServices(); }

  // After a run with listed devices and the radio world: the devices the test listed
  // leave the router, the world leaves the board, and the sleep and request layers
  // start empty for the next test.
  void forgetRadioScene(std::initializer_list<uint8_t> addresses) {
    for (uint8_t a : addresses) {
      if (Device* dev = router.findDevice(a)) {
        router.devicesList.remove(a);
        router.deleteDevice(dev);
      }
    }
    sim.setWorld(nullptr);
    sleep_net_init();
    router_dev_com_init();
  }

  static constexpr int kSignals[3] = {SIGINT, SIGQUIT, SIGTERM};
  struct sigaction savedActions[3] {};

  TempDir dir;
  FakeClock clock;
  qxsim::SimMotherboard sim;
  std::function<void()> onStart;  // in sleep_net_init, early in every start-up
  std::function<void()> onPass;   // in the first service of every full pass
  int runs = 0;
  int passes = 0;
  int passesInRun = 0;
  std::vector<int> oneSecondTicks;  // pass number of each 1 s tick
  std::vector<int> hundredMsTicks;  // pass number of each 100 ms tick
  std::string console;
};
