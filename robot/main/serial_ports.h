// The USB serial ports of the beacons and the motors board: a table of ten slots
// (/dev/ttyACM0 to 9), typed each second from the links in /dev/serial/by-id, and the
// openers of a table port and of the buttons port. The table is shared without a lock
// by the main loop and both reader threads, so its flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace qxrobot {

enum PortDevice : uint8_t { PORT_UNKNOWN = 0, PORT_NIMBET = 1, PORT_MOTORS = 2 };

constexpr int SERIAL_PORTS_NUM = 10;

struct SerialPortcontext {
  std::atomic<PortDevice> pd{PORT_UNKNOWN};
  std::atomic<bool> busy{false};
  char name[32] = {};
  char searchname[16] = {};
};
extern SerialPortcontext serial_ports[SERIAL_PORTS_NUM];

// Names every slot and marks all unknown and free.
void serial_ports_init();
void updateSerialPorts();
// The type a by-id link name gives its port.
PortDevice portDeviceOfLink(const char* linkName);

PortDevice getPortTypeByIndex(int i);
const char* getPortNameByIndex(int i);
void setSetialPortBusy(int i, bool v);
// The next slot after prev typed dev, printing each index tried; 0 after ten misses.
uint8_t nextSearchPortIndex(PortDevice dev, uint8_t prev);

// Opens slot i mod 10 at baud; the descriptor, or -1 (messages only when verbose).
int serialPortOpen(int i, uint32_t baud, bool verbose);
// Opens the buttons board's line at 115200 baud; the descriptor or -1.
int buttonsPortOpen(const char* path);

}  // namespace qxrobot
