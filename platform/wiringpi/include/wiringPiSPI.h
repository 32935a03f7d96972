// SPI calls of the board's GPIO library.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens an SPI channel at a clock speed in Hz; returns its descriptor or -1.
int wiringPiSPISetup(int channel, int speed);
// One full-duplex transfer of len bytes in place; returns len, or -1 on failure.
int wiringPiSPIDataRW(int channel, unsigned char* data, int len);

#ifdef __cplusplus
}
#endif
