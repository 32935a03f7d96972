/*
 * Keeps the port table and opens lines from it. After serial_ports_init has named the slots,
 * updateSerialPorts gives them types, nextSearchPortIndex picks a slot by type, and serialPortOpen
 * claims it through its busy flag. The claim outlives a successful open and ends through
 * setSetialPortBusy or when a scan finds the slot without a type.
 */
#include "main/serial_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/seams/qx_platform.h"
#include "utils/serial_line.h"

namespace qxrobot {

SerialPortcontext serial_ports[SERIAL_PORTS_NUM];

namespace {

const char* const BY_ID_DIR = "/dev/serial/by-id";
constexpr size_t LINK_TARGET_MAX = 200;

bool validIndex(int i) { return i >= 0 && i < SERIAL_PORTS_NUM; }

// Types the first slot whose search name occurs in the link's target.
void typeFromLink(const char* linkName) {
  std::string link = platform_path((std::string(BY_ID_DIR) + "/" + linkName).c_str());
  char target[LINK_TARGET_MAX + 1];
  // readlink writes no terminator, so target has one byte more than the limit passed here, and n
  // can be 200 at most.
  ssize_t n = readlink(link.c_str(), target, LINK_TARGET_MAX);
  // The "." and ".." entries that readdir delivers are directories, not links; readlink fails on
  // them and they are dropped here.
  if (n < 0) return;
  target[n] = '\0';
  for (SerialPortcontext& p : serial_ports) {
    if (std::strstr(target, p.searchname)) {
      p.pd.store(portDeviceOfLink(linkName));
      return;
    }
  }
}

}  // namespace

void serial_ports_init() {
  for (int i = 0; i < SERIAL_PORTS_NUM; i++) {
    std::snprintf(serial_ports[i].name, sizeof serial_ports[i].name, "/dev/ttyACM%d", i);
    std::snprintf(serial_ports[i].searchname, sizeof serial_ports[i].searchname, "ttyACM%d", i);
    serial_ports[i].pd.store(PORT_UNKNOWN);
    serial_ports[i].busy.store(false);
  }
}

// The first name decides whether the port is one of ours at all, the second only splits motors
// from beacons. A link with the first name alone therefore counts as a beacon.
PortDevice portDeviceOfLink(const char* linkName) {
  if (!std::strstr(linkName, "Quorvantix")) return PORT_UNKNOWN;
  return std::strstr(linkName, "LinkPort-W5N") ? PORT_MOTORS : PORT_NIMBET;
}

void updateSerialPorts() {
  DIR* dir = opendir(platform_path(BY_ID_DIR).c_str());
  if (!dir) return;
  for (SerialPortcontext& p : serial_ports) p.pd.store(PORT_UNKNOWN);
  while (dirent* e = readdir(dir)) typeFromLink(e->d_name);
  closedir(dir);
  // A slot that got no type in this scan loses its claim, so the port can be opened again once its
  // link is back.
  for (SerialPortcontext& p : serial_ports)
    if (p.pd.load() == PORT_UNKNOWN) p.busy.store(false);
}

PortDevice getPortTypeByIndex(int i) { return validIndex(i) ? serial_ports[i].pd.load() : PORT_UNKNOWN; }

const char* getPortNameByIndex(int i) { return validIndex(i) ? serial_ports[i].name : ""; }

void setSetialPortBusy(int i, bool v) {
  if (validIndex(i)) serial_ports[i].busy.store(v);
}

// The search starts behind prev, wraps round and tries prev itself last: from 3 it goes 4 to 9,
// then 0 to 3. Slot 0 is also a valid hit, so a returned 0 does not by itself tell a miss.
uint8_t nextSearchPortIndex(PortDevice dev, uint8_t prev) {
  int index = prev;
  for (int step = 0; step < SERIAL_PORTS_NUM; step++) {
    index = (index + 1) % SERIAL_PORTS_NUM;
    if (serial_ports[index].pd.load() == dev) {
      std::printf(" !%d! ", index);
      return static_cast<uint8_t>(index);
    }
    std::printf(" %d ", index);
  }
  std::printf("\r");
  return 0;
}

int serialPortOpen(int i, uint32_t baud, bool verbose) {
  // The double remainder brings negative numbers into range too: -1 gives 9, 12 gives 2.
  SerialPortcontext& p = serial_ports[((i % SERIAL_PORTS_NUM) + SERIAL_PORTS_NUM) % SERIAL_PORTS_NUM];
  // Claimed before the open, so the two reader threads never open one port together.
  bool wasFree = false;
  // Test and set are one atomic step; the loser returns without touching the flag, which belongs
  // to the winner.
  if (!p.busy.compare_exchange_strong(wasFree, true)) {
    if (verbose) std::printf("Port is busy");
    return -1;
  }
  SerialLineMessages m{"Error: unable to open serial connection (possibly serial port is not available)",
                 "Error: unable to get serial port parameters", "Error: unable to set serial port parameters",
                 verbose};
  int fd = serialLineOpen(p.name, serialLineSpeed(baud, verbose), m);
  // A failed open gives the claim back, otherwise later attempts would find the port busy.
  if (fd < 0) p.busy.store(false);
  return fd;
}

int buttonsPortOpen(const char* path) {
  SerialLineMessages m{"Error: unable to open buttons serial connection (possibly serial port is not available)",
                 "Error: unable to get serial port parameters", "Error: unable to set serial port parameters",
                 true};
  return serialLineOpen(path, B115200, m);
}

}  // namespace qxrobot
