// The modem program's auxiliary UART context: created at start-up for "/dev/ttyAMA0"
// with verbose on and the semaphore callback, never started, freed at the end.
#pragma once

struct Uart2f0_context;

constexpr const char* UART2F0_PORT = "/dev/ttyAMA0";

// False when the context could not be allocated.
bool uart2f0_main_create();
void uart2f0_main_destroy();
// The program's context, null before creation and after destruction.
Uart2f0_context* uart2f0_main_context();
// Posts "/f0_uart_data_input_semaphore" (the reader's data callback).
void semCallbackUart2f0();
