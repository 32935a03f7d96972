// GPIO lines and the SPI channel to the modem's motherboard microcontroller: line
// set-up, reset, the motherboard's reboot request and one SPI transaction.
#pragma once

#include <cstdint>

enum tmboard_boot_mode : uint8_t { MB_NORMAL = 0, MB_DFU = 1 };

// Pin numbers of the GPIO layer.
constexpr int MB_PIN_RESET = 0;
constexpr int MB_PIN_BOOT_MODE = 7;
constexpr int MB_PIN_SPI_CS = 15;
constexpr int MB_PIN_READY = 3;
constexpr int MB_PIN_WATCHDOG = 31;
constexpr int MB_PIN_TEST1 = 4;
constexpr int MB_PIN_TEST2 = 5;

constexpr int MB_SPI_CHANNEL = 1;
constexpr int MB_SPI_SPEED_HZ = 20000000;
constexpr uint32_t MB_READY_WAIT_READS = 1000000;
constexpr int MB_SPI_TRIES = 8;
// Largest frame one exchange carries in either direction.
constexpr uint16_t MB_SPI_MAX_FRAME = 0xFFFF;

extern int spi_fd;
extern uint16_t spi_tx_timeout_cnt;
extern uint16_t spi_rx_timeout_cnt;

void gpio4motherboard_init();
void gpio_test1_set(bool v);
void motherboard_reset(tmboard_boot_mode mode);
// True from the sixth consecutive low reading of the reset line on.
bool is_mboard_reset_state();
void motherboard_spi_init();
// One transaction: send sendSize bytes, then (when recvSize > 0) read recvSize bytes
// into recvBuf, which must hold recvSize + 1 bytes.
bool motherboard_spi_exchange(const uint8_t* sendBuf, uint16_t sendSize, uint8_t* recvBuf, uint16_t recvSize);
void spi_cs_on();
void spi_cs_off();
// Clears the counters and the reset-line count (start-up).
void mboard_gpio_reset_state();
