#include "main/ctrl_signals.h"

#include <csignal>

void installCtrlSignalHandler(int signum, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGQUIT);
  sigaction(signum, &sa, nullptr);
}
