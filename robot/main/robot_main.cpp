/*
 * Brings the program up, runs the loop until a signal ends it, and takes everything down again.
 * robot_main starts the services before the reader threads, then opens the semaphores, the
 * positioning library, the camera and the Android link. CtrlHandler shares only terminateProgram
 * and the time of the previous signal with the rest; runLoop checks the flag between passes, so a
 * pass under way finishes before endProgram runs.
 */
#include "main/robot_main.h"

#include <fcntl.h>
#include <semaphore.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "main/android_ctrl.h"
#include "main/quovapi_binding.h"
#include "main/buttons.h"
#include "main/calibration.h"
#include "main/cpu_id.h"
#include "main/ctrl_signals.h"
#include "main/debug_m.h"
#include "main/flash_updates.h"
#include "main/odo_fw_update.h"
#include "main/lidars.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "main/pi_gpio.h"
#include "main/robot_data.h"
#include "main/robot_loop.h"
#include "main/robot_state.h"
#include "main/serial_ports.h"
#include "main/sound.h"
#include "main/user_data.h"
#include "platform/seams/qx_platform.h"
#include "realsense/realsense.h"
#include "wiringPi.h"

namespace qxrobot {

volatile sig_atomic_t terminateProgram = 0;

namespace {

const char* const MAINLOOP_SEM = "//qx_mainloop_sleep_semaphore";
const char* const DATA_INPUT_SEM = "/qx_data_input_semaphore";

// Static because stdout keeps using the buffer after robot_main returns, up to the final flush at
// exit.
char stdoutBuffer[8192];
sem_t* mainloopSem = SEM_FAILED;
sem_t* dataInputSem = SEM_FAILED;
volatile double previousCtrlTime = 0.0;

void printBanner() {
  std::printf("Quorvantix Cubbot robot V%d.%d", ROBOT_VERSION_MAJOR, ROBOT_VERSION_MINOR);
  std::printf("\r");
  std::printf("CPU ID: %s  / %s \r\n", cpu_id_short, cpu_id_full);
}

// Runs before startReaders, so the file records, update flags and prompt times have their start
// values before a reader thread or a loop pass can use them.
void startServices() {
  pi_gpio_init();
  localtime_init();
  sound_init();
  MovementCore::init();
  calibration_init();
  odoFwUpdateInit();
  robot_files_init();
  copy_updates();
  lidars_init();
  motors_board_init();
  serial_ports_init();
  buttons_init();
  robot_state_init();
  robot_data_init();
  userDataInit();
  MovementCore::loadMovements();
}

bool startReaders() {
  nimbet_1 = nimbetCreate(0);
  nimbet_2 = nimbetCreate(1);
  if (!nimbet_1 || !nimbet_2) {
    std::printf("Error: Unable to create QuorvantixNimbet");
    return false;
  }
  for (QuorvantixNimbet* n : {nimbet_1, nimbet_2}) {
    n->verbose = true;
    // The callback is set before nimbetStart, so the reader's thread finds it in place from its
    // first packet.
    n->anyInputPacketCallback = semCallbackNimbet;
    nimbetStart(n);
  }
  return true;
}

void installSignals() {
  installCtrlSignalHandler(SIGINT, CtrlHandler);
  installCtrlSignalHandler(SIGQUIT, CtrlHandler);
}

// Private to the program's user; a failure leaves the handle unset and is harmless.
void openSemaphores() {
  mainloopSem = sem_open(MAINLOOP_SEM, O_CREAT, 0600, 0);
  dataInputSem = sem_open(DATA_INPUT_SEM, O_CREAT, 0600, 0);
}

// Failure is only reported and the program goes on. A library that loads without a usable version
// function prints the same failure text.
void loadApi() {
  uint32_t version = 0;
  if (quorvantixAPILoad() && qxAPIVersion(&version))
    std::printf("Quorvantix API version: %d \r\n", static_cast<int>(version));
  else
    std::printf("Quorvantix API load FAILED \r");
}

void runLoop() {
  RobotTicks ticks;
  // Deadlines start at the present clock reading; left at zero, the fixed-step ticks would have to
  // catch up from there.
  robotTicksStart(ticks, getCurrentTimeSec());
  sound_play_file("./sounds/Boot_completed.wav");
  while (!terminateProgram) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    robotLoopPass(ticks);
  }
}

void endProgram() {
  buttons_deinit();
  sound_deinit();
  realsense_deinit(realsenseItem);
  delete realsenseItem;
  // Cleared after the delete because pauseRealsense and processRealsenseData take a null item to
  // mean there is no camera.
  realsenseItem = nullptr;
  std::printf("Realsense closed \r");
  androidDisconnect();
  pi_gpio_deinit();
  quorvantixAPIFree();
  // The readers use this module's state: their threads end before it goes.
  for (QuorvantixNimbet** n : {&nimbet_1, &nimbet_2}) {
    // The thread must have ended before its reader is destroyed, and nimbet_main is cleared
    // afterwards so it does not keep pointing at a destroyed reader.
    nimbetJoin(*n);
    nimbetDestroy(*n);
    *n = nullptr;
  }
  nimbet_main.store(nullptr);
  std::printf("\r\nClosing robot \r");
  std::fflush(stdout);
}

}  // namespace

int robot_main() {
  // setvbuf has to come before any other use of stdout. With full buffering, the early exits below
  // flush explicitly.
  std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
  (void)platform_root();  // the seam reads its environment before any thread starts
  get_cpu_id();
  printBanner();
  if (wiringPiSetup() == -1) {
    std::printf("Failed load wiringPi \r");
    std::fflush(stdout);
    return 1;
  }
  std::printf("GPIO lib loaded \r");
  startServices();
  // Only buttons and sound are shut down here, as the library, camera and Android link are not yet
  // opened.
  if (!startReaders()) {
    buttons_deinit();
    sound_deinit();
    std::fflush(stdout);
    return -1;
  }
  installSignals();
  openSemaphores();
  loadApi();
  std::printf("Starting RealSense...");
  realsenseItem = realsense_init();
  std::printf("Connecting to Android ...\r");
  androidConnect();
  std::printf("Starting execution \r");
  runLoop();
  endProgram();
  return 0;
}

// Two signals less than a second apart end the program, and SIGINT and SIGQUIT count alike. One at
// 50.0 switches the debug mode and another at 50.6 ends the loop; at 51.5 it would switch the mode
// again.
void CtrlHandler(int) {
  double now = getCurrentTimeSec();
  if (now - previousCtrlTime < 1.0)
    terminateProgram = 1;
  else
    switchDebugMode();
  previousCtrlTime = now;
}

// The readers start before openSemaphores, so a packet may arrive while the handle is still
// SEM_FAILED; such a call does nothing.
void semCallbackNimbet() {
  if (dataInputSem != SEM_FAILED) sem_post(dataInputSem);
}

void semCallback() {
  if (mainloopSem != SEM_FAILED) sem_post(mainloopSem);
}

}  // namespace qxrobot
