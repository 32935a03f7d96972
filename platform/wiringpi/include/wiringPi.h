// GPIO calls of the board's GPIO library, as the modem and robot programs use them.
// On this machine they are served by our stand-in (platform/wiringpi); on the board
// the real library is linked instead (-DQX_REAL_WIRINGPI=ON).
#pragma once

#define INPUT 0
#define OUTPUT 1
#define LOW 0
#define HIGH 1
#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

#ifdef __cplusplus
extern "C" {
#endif

// 0 on success, -1 when the GPIO layer cannot be started.
int wiringPiSetup(void);
void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
int digitalRead(int pin);
void digitalWrite(int pin, int value);
// Sleeps howLong milliseconds.
void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif
