#include "protocols/host_link.h"

#include <cstdio>

#include "main/debug_m.h"

void host_process_request(const uint8_t* request, uint16_t size, uint8_t source) {
  (void)request;
  if (isDebugMode(0x200)) std::printf("Host request of %d bytes from source %d not served yet\r\n", size, source);
}
