// Entry of the modem program. The start-up sequence and the main loop land with the
// motherboard link; until then the program reads its options and prints its banner.
#include <cstdio>

#include "main/adjust_sys.h"
#include "main/localtime.h"

int main() {
  readSystemOptions();
  localtime_init();
  std::printf("Orbinode V%d.%d%s\r\n", 7, 660, isInverseSystem() ? "i" : "");
  std::fflush(stdout);
  return 0;
}
