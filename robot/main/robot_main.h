// Entry of the robot program: start-up, the main loop and the orderly end.
#pragma once

#include <csignal>

namespace qxrobot {

constexpr int ROBOT_VERSION_MAJOR = 7;
constexpr int ROBOT_VERSION_MINOR = 407;

extern volatile sig_atomic_t terminateProgram;

// 0 after an orderly end, 1 when wiringPi cannot start, -1 without beacon readers.
int robot_main();
// SIGINT/SIGQUIT: a second signal within 1 s ends the loop, otherwise the debug output
// is toggled. Prints nothing.
void CtrlHandler(int signum);
// Posts the data-input semaphore; the readers' packet callback.
void semCallbackNimbet();
void semCallback();

}  // namespace qxrobot
