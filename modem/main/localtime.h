// Time base of both programs: every period, deadline and time-out runs on the
// monotonic clock, never the wall clock.
#pragma once

#include <cstdint>
#include <ctime>

double getCurrentTimeSec();
double getCurrentTimeShiftSec(double shift);
double getPassedTimeSec(double fromTime);
bool timePassed(double timev);
// Adds the count to the nanosecond field as it stands: 100 moves the time by 100 ns.
timespec addTime_us(timespec t, uint32_t usec);

void localtime_init();
double getTimeFromStart();
// Milliseconds since the last start-up; saturates at 0xFFFFFFFF after about 49.7 days.
uint32_t getWorkTimeStampMs();
double getProgramStartTime();
