#include "main/orbinode_main.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>

#include "dev_functions/oscill.h"
#include "main/adjust_sys.h"
#include "main/ctrl_signals.h"
#include "main/debug_m.h"
#include "main/localtime.h"
#include "main/main_services.h"
#include "main/mboard_gpio.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_serial.h"
#include "router/router_ia.h"
#include "router/ulto_network.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "utils/gen_utils.h"
#include "wiringPi.h"

volatile sig_atomic_t terminateProgram = 0;
volatile sig_atomic_t soft_exit_code = 0;
uint8_t check_fiwi_nets_n = 10;

namespace {

const char* const SPI_REQUEST_SEM = "/qx_spi_request_semaphore";
const char* const UART2F0_SEM = "/f0_uart_data_input_semaphore";
constexpr int START_TRIES = 3;

sem_t* spiRequestSem = SEM_FAILED;
sem_t* semUart2f0 = SEM_FAILED;
bool togt = false;
volatile double previousCtrlTime = 0.0;
// Set by SIGTERM; the loop flushes the console and ends the process at its next pass.
volatile sig_atomic_t termRequested = 0;
// A pass that never comes (a stuck exchange) must not keep a terminated process alive.
constexpr unsigned TERM_DEADLINE_SEC = 1;
void termDeadlineHandler(int) { _exit(1); }

struct LoopState {
  double tick1s = 0.0;
  double tick100ms = 0.0;
  bool sleeplock = false;
};

// The semaphores are private to the program's user; a restart reopens them.
sem_t* openSemaphore(sem_t* previous, const char* name) {
  if (previous != SEM_FAILED) sem_close(previous);
  return sem_open(name, O_CREAT, 0600, 0);
}

void printBanner() {
  std::printf("Orbinode V%d.%d%s\r\n", ORBINODE_VERSION_MAJOR, ORBINODE_VERSION_MINOR,
              isInverseSystem() ? "i" : "");
}

// Up to three tries 500 us apart; false when every one failed.
bool readWithRetries(bool (*read)()) {
  for (int i = 0; i < START_TRIES; i++) {
    if (read()) return true;
    delay_x100us(5);
  }
  return false;
}

void startGpio() {
  if (wiringPiSetup() < 0) {
    std::printf("Failed load wiringPi \r");
    platform_exit(1);
  }
  std::printf("GPIO lib loaded \r");
  gpio4motherboard_init();
  motherboard_spi_init();
}

void installSignalHandlers() {
  installCtrlSignalHandler(SIGINT, CtrlHandler);
  installCtrlSignalHandler(SIGQUIT, CtrlHandler);
  installCtrlSignalHandler(SIGTERM, termHandler);
}

void readMotherboardState() {
  std::printf("Reading radio settings \r\n ");
  if (!readWithRetries(pi2m_read_cc1101_settings)) setReadCc1101SettingsNeeded();
  std::printf("Reading motherboard versions \r\n ");
  if (!readWithRetries(pi2m_read_versions_settings)) setReadMotherboardVersionsNeeded();
}

void startUp(LoopState& loop) {
  ModemServices& svc = modemServices();
  soft_exit_code = 0;
  readSystemOptions();
  printBanner();
  startGpio();
  localtime_init();
  std::printf("Resetting motherboard \r");
  motherboard_reset(MB_NORMAL);
  installSignalHandlers();
  spiRequestSem = openSemaphore(spiRequestSem, SPI_REQUEST_SEM);
  pi2m_init();
  mb_master_init();
  // The in-process restart runs this again: the cycle clock, the oscilloscope and the
  // stream output start from their process-start state too.
  us_cycle_init();
  router_nia_init();
  router_ia_init();
  oscill_init();
  stream_serial_init();
  ulto_network_init();
  std::printf("Initialize sleep module...  \r");
  svc.sleep_net_init();
  std::printf("Reading settings and map \r");
  cflash_init();
  svc.cflash_init_map();
  svc.cflash_load_zones();
  svc.cflash_load_frozen_ranges();
  readMotherboardState();
  std::printf("Initialize router communication module...  \r");
  svc.router_dev_com_init();
  std::printf("Initialize slave communication module...  \r");
  svc.mb_slave_init();
  std::printf("UART configuring...  \r");
  pi2m_uart_readjust();
  if (!svc.createUart2f0()) {
    std::printf("Error: Unable to create Uart2f0\r");
    platform_exit(-1);
  }
  semUart2f0 = openSemaphore(semUart2f0, UART2F0_SEM);
  std::printf("Initialize network...  \r");
  svc.network_init();
  std::printf("Reading ultomap..  \r");
  svc.load_ultomap_file();
  svc.time_sync_init();
  svc.api_udp_preinit();
  svc.switch_to_map_radio_channel();
  std::printf("Starting execution \r");
  std::fflush(stdout);
  loop.tick1s = getCurrentTimeSec();
  loop.tick100ms = loop.tick1s;
  loop.sleeplock = false;
}

// Nothing posts the semaphore, so the wait must end at once and the loop keep polling.
// A timed wait does not: even on a deadline 100 ns ahead (or already passed) it sleeps
// for the kernel's timer slack, about 60 us here, many times a whole pass. The clock
// is still read, as its failure ends the program.
void spiRequestWait() {
  timespec ts{};
  if (platform_clock_realtime(&ts) != 0) {
    std::printf("clock_gettime error\r");
    platform_exit(-1);
  }
  if (spiRequestSem != SEM_FAILED) sem_trywait(spiRequestSem);
}

void runServices(ModemServices& svc) {
  svc.stream_serial_service();
  svc.api_udp_service();
  svc.router_object_service();
  svc.oscill_service();
  svc.router_service();
  svc.sleep_net_service();
  svc.request_monitor_service();
  svc.zones_service();
}

// True when a radio request went out: the rest of the pass is skipped.
bool radioStep(ModemServices& svc) {
  if (svc.waitingForReplyOnBroadcast()) return false;
  if (svc.sleep_net_wakeup_if_needed()) return false;
  return svc.router_dev_com_send_needed_radio_request();
}

void tick1s(ModemServices& svc) {
  if (svc.network_updated_1sec()) {
    std::printf("Initialize UDP streaming...  \r");
    svc.stream_udp_init();
  }
  svc.files_ext_rw_passed_1sec();
  svc.modbus_slave_service();
  pi2m_passed_1sec();
  togt = !togt;
  gpio_test1_set(togt);
  std::fflush(stdout);
}

void tick100ms(ModemServices& svc) {
  if (check_fiwi_nets_n != 0) {
    check_fiwi_nets_n--;
    svc.check_wifi_nets_100ms();
  }
  svc.fw_update_multi_passed_100ms();
  svc.api_udp_passed_100ms();
  svc.ultomap_passed_100ms();
}

void runTicks(ModemServices& svc, LoopState& loop) {
  double now = getCurrentTimeSec();
  if (now > loop.tick1s + 1.0) {
    loop.tick1s += 1.0;  // one step per pass: a late loop catches up pass by pass
    tick1s(svc);
  }
  if (now > loop.tick100ms + 0.1) {
    loop.tick100ms += 0.1;
    tick100ms(svc);
  }
}

// SIGTERM ends the process without the end-of-loop steps, but here rather than in the
// handler, so the console text still buffered (up to a second of it when stdout is a
// file or a pipe) is written first: the exit flushes the console.
void endIfTerminated() {
  if (termRequested) platform_exit(1);
}

void mainLoop(LoopState& loop) {
  ModemServices& svc = modemServices();
  while (!terminateProgram) {
    endIfTerminated();
    if (!loop.sleeplock) spiRequestWait();
    if (is_mboard_reset_state()) {
      std::printf("External HW reset\r");
      std::fflush(stdout);
      selfReboot();
    }
    pi2m_check_status_for_motherboard();
    if (!pi2m_poll_status() || pi2m_repeat_read_status_needed()) {
      loop.sleeplock = true;
      continue;
    }
    loop.sleeplock = false;
    runServices(svc);
    if (radioStep(svc)) continue;
    runTicks(svc, loop);
    if (soft_exit_code != 0) break;
  }
}

// True when the process is to start again in place.
bool endOfLoop() {
  ModemServices& svc = modemServices();
  std::printf("\r\nClosing orbinode \r");
  svc.destroyUart2f0();
  if (semUart2f0 != SEM_FAILED) {
    sem_close(semUart2f0);
    semUart2f0 = SEM_FAILED;
  }
  sem_unlink(UART2F0_SEM);
  svc.api_udp_stop();
  std::fflush(stdout);
  if (soft_exit_code == 0) return false;
  platform_sync();
  delay(1000);  // the GPIO library's delay, which tests run on their own clock
  return true;
}

}  // namespace

void exit_soft(int32_t code) { soft_exit_code = code; }

int orbinode_main() {
  LoopState loop;
  do {
    startUp(loop);
    mainLoop(loop);
  } while (endOfLoop());
  return 0;
}

void CtrlHandler(int) {
  double now = getCurrentTimeSec();
  if (now - previousCtrlTime < 1.0) {
    terminateProgram = 1;
  } else {
    switchDebugMode();
  }
  previousCtrlTime = now;
}

// Only async-signal-safe calls here: the flag for the loop, and a timer whose own
// handler ends the process should no pass come within the deadline.
void termHandler(int) {
  if (termRequested) return;  // a repeated SIGTERM does not push the deadline back
  termRequested = 1;
  struct sigaction sa {};
  sa.sa_handler = termDeadlineHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(TERM_DEADLINE_SEC);
}
