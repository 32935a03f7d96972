// Start-up sequence, main loop and in-process restart of the modem program.
#pragma once

#include <csignal>
#include <cstdint>

extern volatile sig_atomic_t terminateProgram;
extern volatile sig_atomic_t soft_exit_code;
// WiFi scans still to run on the 100 ms tick; 10 at process start, kept across restarts.
extern uint8_t check_fiwi_nets_n;

constexpr int ORBINODE_VERSION_MAJOR = 7;
constexpr int ORBINODE_VERSION_MINOR = 660;

// Asks the main loop to end and the process to start again in place.
void exit_soft(int32_t code);

// Runs start-up and the main loop, restarting in place after a soft exit, until the
// loop ends without one; returns the process exit status (0). The other ends of the
// process (status 1, -1, reboot) go through the platform seam.
int orbinode_main();

// Signal handlers, installed by start-up.
void CtrlHandler(int sig);
void termHandler(int sig);
