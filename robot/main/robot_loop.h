// One pass of the robot's main loop and its three ticks. Every tick deadline but the
// about-100-ms one advances by a fixed step, so a late pass does not shift later ticks.
#pragma once

namespace qxrobot {

struct RobotTicks {
  double t1s = 0;
  double t100ms = 0;
  double t10ms = 0;
};

void robotTicksStart(RobotTicks& t, double now);
// Each says whether its tick fires at now and moves its deadline when it does.
bool tick1sDue(RobotTicks& t, double now);
bool tick100msDue(RobotTicks& t, double now);  // fires after T + 0.05 s, then T = now + 0.05 s
bool tick10msDue(RobotTicks& t, double now);

// The 1 s tick's work with the clock reading of its pass.
void robotOneSecondTick(double now);
// The about-100-ms tick's work.
void robotHundredMsTick(bool calibrating);
// Everything one pass does after its 5 ms sleep.
void robotLoopPass(RobotTicks& t);

}  // namespace qxrobot
