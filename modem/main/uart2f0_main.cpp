#include "main/uart2f0_main.h"

#include <fcntl.h>
#include <semaphore.h>

#include "protocols/uart2f0.h"

namespace {
Uart2f0_context* uart2f0 = nullptr;
}

void semCallbackUart2f0() {
  // Opened by name: the main loop owns its own handle of the same semaphore.
  sem_t* s = sem_open("/f0_uart_data_input_semaphore", O_CREAT, 0600, 0);
  if (s == SEM_FAILED) return;
  sem_post(s);
  sem_close(s);
}

bool uart2f0_main_create() {
  destroyUart2f0(uart2f0);
  uart2f0 = createUart2f0(UART2F0_PORT);
  if (!uart2f0) return false;
  uart2f0->verbose = true;
  uart2f0->anyInputPacketCallback = semCallbackUart2f0;
  return true;
}

void uart2f0_main_destroy() {
  destroyUart2f0(uart2f0);
  uart2f0 = nullptr;
}

Uart2f0_context* uart2f0_main_context() { return uart2f0; }
