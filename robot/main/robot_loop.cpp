/*
 * Runs one pass of the main loop: state and motors board service first, then the ticks that are
 * due, then firmware updates, new reader and camera data, movement and calibration. Since ticks
 * come before processNimbetData, a position taken in one pass is sent back to the reader by a tick
 * of a later pass. mainNimbetUpdated carries that request between them. robotTicksStart must set
 * the deadlines before the first pass.
 */
#include "main/robot_loop.h"

#include <cstdio>

#include "main/android_ctrl.h"
#include "main/calibration.h"
#include "main/flash_updates.h"
#include "main/odo_fw_update.h"
#include "main/lidars.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/motors_board.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "main/robot_data.h"
#include "main/robot_state.h"
#include "main/serial_ports.h"
#include "main/user_data.h"

namespace qxrobot {

namespace {

struct ReaderLine {
  int address = 0;
  int working = 0;
};

// A reader that does not exist gives zeros, so the status line keeps its form.
ReaderLine readerLine(QuorvantixNimbet* n) {
  ReaderLine l;
  if (!n) return l;
  std::lock_guard<std::mutex> guard(n->lock_);
  l.address = n->address;
  l.working = n->isWorking ? 1 : 0;
  return l;
}

void printReaders(double now) {
  ReaderLine r0 = readerLine(nimbet_1), r1 = readerLine(nimbet_2);
  std::printf("H1: %d %d   H2: %d %d     / %d  %d \r\n", r0.address, r0.working, r1.address, r1.working,
              selectedPorts[0].load(), selectedPorts[1].load());
  if (QuorvantixNimbet* m = nimbet_main.load())
    std::printf("Received bytes: %d     time: %f \r\n", static_cast<int>(nimbetTotalBytes(m)), now);
}

// Hands the current page to the main reader and asks idle readers to check their port.
void syncReaders() {
  QuorvantixNimbet* readers[2] = {nimbet_1, nimbet_2};
  if (!readers[0] || !readers[1]) return;
  // Both locks are held because the main reader's fields and both isWorking flags are used below
  // without further locking; nimbet_main must therefore be one of these two.
  std::lock_guard<std::mutex> first(readers[0]->lock_);
  std::lock_guard<std::mutex> second(readers[1]->lock_);
  QuorvantixNimbet* m = nimbet_main.load();
  // A page the host has sent but takeSettings has not yet taken must not be overwritten with the
  // older current one.
  if (m && !m->robotSettings_updated) m->rSettings = robotSettings;
  for (QuorvantixNimbet* r : readers)
    if (!r->isWorking) r->checkNeeded = true;
}

void sendUserDataToMain() {
  QuorvantixNimbet* m = nimbet_main.load();
  if (!m || !mainNimbetUpdated) return;
  uint8_t buf[USER_DATA_MAX + 1];
  int size = prepareUserDataForNimbet(buf);
  nimbetQueueUserData(m, buf, static_cast<uint8_t>(size));
  mainNimbetUpdated = false;
}

}  // namespace

void robotTicksStart(RobotTicks& t, double now) { t.t1s = t.t100ms = t.t10ms = now; }

// The deadline moves by exactly 1 s: started at 10.0 and fired at 11.02, it becomes 11.0, so the
// next fires after 12.0. After a stall it fires on successive passes until it has caught up.
bool tick1sDue(RobotTicks& t, double now) {
  if (!(now > t.t1s + 1.0)) return false;
  t.t1s += 1.0;
  return true;
}

// Restarts from now, so a stall causes no burst: fired at 5.00, it next fires after 5.10.
bool tick100msDue(RobotTicks& t, double now) {
  if (!(now > t.t100ms + 0.05)) return false;
  t.t100ms = now + 0.05;
  return true;
}

bool tick10msDue(RobotTicks& t, double now) {
  if (!(now > t.t10ms + 0.01)) return false;
  t.t10ms += 0.01;
  return true;
}

void robotOneSecondTick(double now) {
  androidPassed1Sec();
  updateSerialPorts();
  motors_board_check();
  updateMainNimbet();
  printReaders(now);
  // robot_main makes stdout fully buffered, so this flush makes the text appear each second.
  std::fflush(stdout);
  syncReaders();
  checkKallmanMode();
}

void robotHundredMsTick(bool calibrating) {
  if (!calibrating) {
    bool lidars = lidars_read();
    if (lidars) std::printf("L ");
    // Lidars are still read while a program item is busy; only the Android updates and the
    // telemetry read are skipped.
    if (!motors_robot_program_item_busy()) {
      if (lidars) androidUpdateLidars();
      motors_read_robot_telemetry();
      androidUpdateTelemetry();
    }
  }
  sendUserDataToMain();
}

void robotLoopPass(RobotTicks& t) {
  updState();
  motors_board_service();
  bool calibrating = isCalibrationMode();
  double now = getCurrentTimeSec();
  if (tick1sDue(t, now)) robotOneSecondTick(now);
  if (tick100msDue(t, now)) robotHundredMsTick(calibrating);
  // The tick is tested first so its deadline keeps moving outside calibration; otherwise a backlog
  // of ticks would fire when calibration starts.
  if (tick10msDue(t, now) && calibrating && !motors_robot_program_item_busy()) motors_read_robot_telemetry();
  continue_fw_updates();
  processNimbetData();
  processRealsenseData();
  MovementCore::run();
  calibrationService();
}

}  // namespace qxrobot
