// The sandbox's USB over a socket: each call of the USB seam is one text line to the
// simulated USB bus ("<root>/usb.sock", served by qx_robotsim) and one line back.
//   init                                                  -> <rc>
//   open <vendor> <product>                               -> <handle id, 0 = none>
//   claim|release <h> <iface>   reset|close <h>           -> <rc>
//   control <h> <type> <request> <value> <index> <length> <timeout ms> <hex out>
//                                                         -> <rc> <hex in>
//   bulk <h> <endpoint> <length> <timeout ms> <hex out>   -> <rc> <transferred> <hex in>
// Numbers are decimal; "-" stands for no data bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/seams/qx_usb.h"

struct UsbWireAnswer {
  int rc = 0;
  int transferred = 0;
  std::vector<uint8_t> data;
};

std::string usbWireHex(const uint8_t* data, size_t size);
// False for anything but pairs of hex digits (or "-"), or more than max bytes.
bool usbWireUnhex(const std::string& text, size_t max, std::vector<uint8_t>& out);
// Parses an answer line of the op ("control" and "bulk" carry data); false when malformed
// or its data exceed max bytes.
bool usbWireParseAnswer(const std::string& op, const std::string& line, size_t max, UsbWireAnswer& out);

// The bus side: runs one request line against a backend and gives the answer line
// ("-2" for a malformed request). Handle ids are the server's own.
class UsbWireServer {
 public:
  explicit UsbWireServer(PlatformUsb& usb) : usb_(usb) {}
  std::string execute(const std::string& line);

 private:
  PlatformUsb& usb_;
  std::map<int, PlatformUsbHandle*> handles_;
  int nextId_ = 1;
  PlatformUsbHandle* handle(int id) const;
};

// The client: the seam's backend in the sandbox when "<root>/usb.sock" exists.
PlatformUsb* usbWireClient(const std::string& socketPath);

// A machine without USB devices: the library starts, nothing is ever found.
PlatformUsb& usbNoDevices();
// The sandbox's bus of a root: the client of "<root>/usb.sock" once that exists (looked
// for again at every call until then), else no devices. One client per process.
PlatformUsb& usbSandboxBus(const std::string& root);
