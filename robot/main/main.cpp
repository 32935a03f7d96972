// Entry of the robot program: carries the modem's time base and debug switch.
#include <csignal>
#include <cstdio>

#include "main/debug_m.h"
#include "main/localtime.h"

int main() {
  localtime_init();
  std::printf("qx_robot starting\r\n");
  std::fflush(stdout);
  return 0;
}
