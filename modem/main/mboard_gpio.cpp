#include "main/mboard_gpio.h"

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdio>
#include <cstring>

int spi_fd = -1;
uint16_t spi_tx_timeout_cnt = 0;
uint16_t spi_rx_timeout_cnt = 0;

namespace {

uint8_t extResetCount = 0;
constexpr uint8_t kExtResetCap = 100;
constexpr uint8_t kExtResetAbove = 5;

// One byte more than the largest frame: every transfer clocks a filler byte.
uint8_t scratch[static_cast<uint32_t>(MB_SPI_MAX_FRAME) + 1];

bool waitReady() {
  for (uint32_t i = 0; i < MB_READY_WAIT_READS; i++)
    if (digitalRead(MB_PIN_READY) == LOW) return true;
  return false;
}

void shortSpin() {
  for (volatile int i = 0; i < 10000; i = i + 1) {
  }
}

// Up to MB_SPI_TRIES transfers of len bytes; clearFirst zeroes the buffer before each.
bool transferWithRetries(uint8_t* buf, int len, bool clearFirst) {
  for (int attempt = 0; attempt < MB_SPI_TRIES; attempt++) {
    if (attempt > 0) shortSpin();
    spi_cs_on();
    if (clearFirst) std::memset(buf, 0, static_cast<size_t>(len));
    int r = wiringPiSPIDataRW(MB_SPI_CHANNEL, buf, len);
    spi_cs_off();
    if (r >= 0) return true;
  }
  return false;
}

}  // namespace

void mboard_gpio_reset_state() {
  extResetCount = 0;
  spi_tx_timeout_cnt = 0;
  spi_rx_timeout_cnt = 0;
}

void gpio4motherboard_init() {
  mboard_gpio_reset_state();
  pinMode(MB_PIN_RESET, INPUT);
  pullUpDnControl(MB_PIN_RESET, PUD_UP);
  pinMode(MB_PIN_BOOT_MODE, INPUT);
  pullUpDnControl(MB_PIN_BOOT_MODE, PUD_DOWN);
  pinMode(MB_PIN_SPI_CS, OUTPUT);
  digitalWrite(MB_PIN_SPI_CS, HIGH);
  pinMode(MB_PIN_READY, INPUT);
  pinMode(MB_PIN_WATCHDOG, INPUT);
  pinMode(MB_PIN_TEST1, OUTPUT);
  digitalWrite(MB_PIN_TEST1, LOW);
  pinMode(MB_PIN_TEST2, OUTPUT);
  digitalWrite(MB_PIN_TEST2, LOW);
}

void gpio_test1_set(bool v) { digitalWrite(MB_PIN_TEST1, v ? HIGH : LOW); }

void motherboard_reset(tmboard_boot_mode mode) {
  if (mode == MB_DFU) {
    pinMode(MB_PIN_BOOT_MODE, OUTPUT);
    digitalWrite(MB_PIN_BOOT_MODE, HIGH);
  } else {
    pinMode(MB_PIN_BOOT_MODE, INPUT);
    pullUpDnControl(MB_PIN_BOOT_MODE, PUD_DOWN);
  }
  pinMode(MB_PIN_RESET, OUTPUT);
  digitalWrite(MB_PIN_RESET, LOW);
  delay(500);
  pinMode(MB_PIN_RESET, INPUT);
  pullUpDnControl(MB_PIN_RESET, PUD_UP);
  delay(100);
}

bool is_mboard_reset_state() {
  if (digitalRead(MB_PIN_RESET) == HIGH) {
    extResetCount = 0;
  } else if (extResetCount < kExtResetCap) {
    extResetCount++;
  }
  return extResetCount > kExtResetAbove;
}

void motherboard_spi_init() { spi_fd = wiringPiSPISetup(MB_SPI_CHANNEL, MB_SPI_SPEED_HZ); }

void spi_cs_on() { digitalWrite(MB_PIN_SPI_CS, LOW); }
void spi_cs_off() { digitalWrite(MB_PIN_SPI_CS, HIGH); }

bool motherboard_spi_exchange(const uint8_t* sendBuf, uint16_t sendSize, uint8_t* recvBuf, uint16_t recvSize) {
  if (!sendBuf) return false;
  std::memcpy(scratch, sendBuf, sendSize);
  scratch[sendSize] = 0;  // filler byte clocked after the frame
  if (!waitReady()) {
    std::printf("SPI TX timeout\r");
    spi_tx_timeout_cnt++;
    return false;
  }
  if (!transferWithRetries(scratch, static_cast<int>(sendSize) + 1, false)) return false;
  if (!recvBuf || recvSize == 0) return true;
  if (!waitReady()) {
    std::printf("SPI RX timeout\r");
    spi_rx_timeout_cnt++;
    return false;
  }
  return transferWithRetries(recvBuf, static_cast<int>(recvSize) + 1, true);
}
