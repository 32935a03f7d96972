#include "protocols/gps_clock.h"

#include <cstdio>

#include "platform/seams/qx_platform.h"
#include "protocols/nmea_time.h"

// A fixed argument vector and the clock seam: nothing the host sent is ever part of a
// command line.
bool GPSSetRealtime(uint32_t seconds) {
  platform_run_program({"systemctl", "stop", "systemd-timesyncd"});
  if (platform_set_realtime(seconds) != 0) {
    std::printf("Clock set failed \r\n");
    return false;
  }
  const StructTime t = nmeaCalendar(static_cast<uint64_t>(seconds) * 1000u);
  std::printf("Clock set to %02u/%02u/%04u %02u:%02u:%02u \r\n", static_cast<unsigned>(t.mon),
              static_cast<unsigned>(t.mday), static_cast<unsigned>(t.year), static_cast<unsigned>(t.hour),
              static_cast<unsigned>(t.min), static_cast<unsigned>(t.sec));
  return true;
}

bool GPSsyncTime(uint32_t seconds) { return GPSSetRealtime(seconds); }
