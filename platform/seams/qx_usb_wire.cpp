#include "platform/seams/qx_usb_wire.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/seams/qx_line_client.h"

namespace {

constexpr int WIRE_ERROR_IO = -1, WIRE_ERROR_INVALID = -2;
constexpr size_t MAX_TRANSFER = 4096;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one whole number token; false for anything else.
bool number(std::istringstream& in, long& v) {
  std::string t;
  if (!(in >> t) || t.size() > 11) return false;
  char* end = nullptr;
  v = std::strtol(t.c_str(), &end, 10);
  return end && *end == '\0';
}

bool numbers(std::istringstream& in, long* out, int n) {
  for (int i = 0; i < n; i++)
    if (!number(in, out[i])) return false;
  return true;
}

bool noMore(std::istringstream& in) {
  std::string rest;
  return !(in >> rest);
}

}  // namespace

std::string usbWireHex(const uint8_t* data, size_t size) {
  if (!size) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; i++) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

bool usbWireUnhex(const std::string& text, size_t max, std::vector<uint8_t>& out) {
  out.clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 || text.size() / 2 > max) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

bool usbWireParseAnswer(const std::string& op, const std::string& line, size_t max, UsbWireAnswer& out) {
  std::istringstream in(line);
  long rc = 0, transferred = 0;
  if (!number(in, rc)) return false;
  out = UsbWireAnswer{};
  out.rc = static_cast<int>(rc);
  if (op != "control" && op != "bulk") return noMore(in);
  if (op == "bulk" && (!number(in, transferred) || transferred < 0 || static_cast<size_t>(transferred) > max))
    return false;
  std::string hex;
  if (!(in >> hex) || !usbWireUnhex(hex, max, out.data) || !noMore(in)) return false;
  out.transferred = static_cast<int>(transferred);
  if (op == "bulk" && out.data.size() > static_cast<size_t>(transferred)) return false;
  return true;
}

// ---- the bus side ------------------------------------------------------------------------

PlatformUsbHandle* UsbWireServer::handle(int id) const {
  auto it = handles_.find(id);
  return it == handles_.end() ? nullptr : it->second;
}

std::string UsbWireServer::execute(const std::string& line) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  long a[7] = {};
  const std::string bad = std::to_string(WIRE_ERROR_INVALID);
  if (op == "init") return noMore(in) ? std::to_string(usb_.init()) : bad;
  if (op == "open") {
    if (!numbers(in, a, 2) || !noMore(in) || a[0] < 0 || a[0] > 0xFFFF || a[1] < 0 || a[1] > 0xFFFF) return bad;
    PlatformUsbHandle* h = usb_.openDevice(static_cast<uint16_t>(a[0]), static_cast<uint16_t>(a[1]));
    if (!h) return "0";
    handles_[nextId_] = h;
    return std::to_string(nextId_++);
  }
  bool two = op == "claim" || op == "release";
  bool one = op == "reset" || op == "close";
  if (one || two) {
    if (!numbers(in, a, two ? 2 : 1) || !noMore(in)) return bad;
    PlatformUsbHandle* h = handle(static_cast<int>(a[0]));
    if (!h) return bad;
    if (op == "claim") return std::to_string(usb_.claimInterface(h, static_cast<int>(a[1])));
    if (op == "release") return std::to_string(usb_.releaseInterface(h, static_cast<int>(a[1])));
    if (op == "reset") return std::to_string(usb_.resetDevice(h));
    usb_.close(h);
    handles_.erase(static_cast<int>(a[0]));
    return "0";
  }
  std::string hex;
  std::vector<uint8_t> data;
  if (op == "control") {
    if (!numbers(in, a, 7) || !(in >> hex) || !noMore(in) || !usbWireUnhex(hex, MAX_TRANSFER, data)) return bad;
    PlatformUsbHandle* h = handle(static_cast<int>(a[0]));
    if (!h || a[1] < 0 || a[1] > 255 || a[2] < 0 || a[2] > 255 || a[3] < 0 || a[3] > 0xFFFF || a[4] < 0 ||
        a[4] > 0xFFFF || a[5] < 0 || static_cast<size_t>(a[5]) > MAX_TRANSFER || a[6] < 0)
      return bad;
    bool inDir = (a[1] & 0x80) != 0;
    if (!inDir && data.size() != static_cast<size_t>(a[5])) return bad;
    data.resize(static_cast<size_t>(a[5]));
    int rc = usb_.controlTransfer(h, static_cast<uint8_t>(a[1]), static_cast<uint8_t>(a[2]),
                                  static_cast<uint16_t>(a[3]), static_cast<uint16_t>(a[4]), data.data(),
                                  static_cast<uint16_t>(a[5]), static_cast<unsigned>(a[6]));
    size_t back = inDir && rc > 0 ? std::min(static_cast<size_t>(rc), data.size()) : 0;
    return std::to_string(rc) + " " + usbWireHex(data.data(), back);
  }
  if (op == "bulk") {
    if (!numbers(in, a, 4) || !(in >> hex) || !noMore(in) || !usbWireUnhex(hex, MAX_TRANSFER, data)) return bad;
    PlatformUsbHandle* h = handle(static_cast<int>(a[0]));
    if (!h || a[1] < 0 || a[1] > 255 || a[2] < 0 || static_cast<size_t>(a[2]) > MAX_TRANSFER || a[3] < 0) return bad;
    bool inDir = (a[1] & 0x80) != 0;
    if (!inDir && data.size() != static_cast<size_t>(a[2])) return bad;
    data.resize(static_cast<size_t>(a[2]));
    int transferred = 0;
    int rc = usb_.bulkTransfer(h, static_cast<uint8_t>(a[1]), data.data(), static_cast<int>(a[2]), &transferred,
                               static_cast<unsigned>(a[3]));
    if (transferred < 0 || static_cast<size_t>(transferred) > data.size()) transferred = 0;
    size_t back = inDir ? static_cast<size_t>(transferred) : 0;
    return std::to_string(rc) + " " + std::to_string(transferred) + " " + usbWireHex(data.data(), back);
  }
  return bad;
}

// ---- the client --------------------------------------------------------------------------

namespace {

class WireClient : public PlatformUsb {
 public:
  explicit WireClient(const std::string& path) : bus_(path, 2 * MAX_TRANSFER + 64) {}

  int init() override { return simple("init"); }
  void exit() override {}
  PlatformUsbHandle* openDevice(uint16_t vendor, uint16_t product) override {
    int id = simple("open " + std::to_string(vendor) + " " + std::to_string(product));
    return id > 0 ? reinterpret_cast<PlatformUsbHandle*>(static_cast<intptr_t>(id)) : nullptr;
  }
  int claimInterface(PlatformUsbHandle* h, int iface) override { return simple(call("claim", h, iface)); }
  int releaseInterface(PlatformUsbHandle* h, int iface) override { return simple(call("release", h, iface)); }
  int resetDevice(PlatformUsbHandle* h) override { return simple("reset " + id(h)); }
  void close(PlatformUsbHandle* h) override { simple("close " + id(h)); }
  int controlTransfer(PlatformUsbHandle* h, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned timeoutMs) override {
    bool inDir = (type & 0x80) != 0;
    std::ostringstream line;
    line << "control " << id(h) << ' ' << int(type) << ' ' << int(request) << ' ' << value << ' ' << index << ' '
         << length << ' ' << timeoutMs << ' ' << usbWireHex(data, inDir || !data ? 0 : length);
    UsbWireAnswer a;
    if (!ask("control", line.str(), length, a)) return WIRE_ERROR_IO;
    if (inDir && data) std::memcpy(data, a.data.data(), std::min(a.data.size(), static_cast<size_t>(length)));
    return a.rc;
  }
  int bulkTransfer(PlatformUsbHandle* h, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeoutMs) override {
    if (transferred) *transferred = 0;
    if (length < 0 || static_cast<size_t>(length) > MAX_TRANSFER) return WIRE_ERROR_INVALID;
    bool inDir = (endpoint & 0x80) != 0;
    std::ostringstream line;
    line << "bulk " << id(h) << ' ' << int(endpoint) << ' ' << length << ' ' << timeoutMs << ' '
         << usbWireHex(data, inDir || !data ? 0 : static_cast<size_t>(length));
    UsbWireAnswer a;
    if (!ask("bulk", line.str(), static_cast<size_t>(length), a)) return WIRE_ERROR_IO;
    if (inDir && data) std::memcpy(data, a.data.data(), a.data.size());
    if (transferred) *transferred = a.transferred;
    return a.rc;
  }

 private:
  LineClient bus_;

  static std::string id(PlatformUsbHandle* h) { return std::to_string(reinterpret_cast<intptr_t>(h)); }
  static std::string call(const char* op, PlatformUsbHandle* h, int arg) {
    return std::string(op) + " " + id(h) + " " + std::to_string(arg);
  }
  int simple(const std::string& line) {
    std::string op = line.substr(0, line.find(' '));
    UsbWireAnswer a;
    return ask(op, line, 0, a) ? a.rc : WIRE_ERROR_IO;
  }
  // One request and its answer; a bus that is gone or answers nonsense is an I/O error.
  bool ask(const std::string& op, const std::string& line, size_t max, UsbWireAnswer& a) {
    std::string answer;
    return bus_.ask(line, answer) && usbWireParseAnswer(op, answer, max, a);
  }
};

}  // namespace

PlatformUsb* usbWireClient(const std::string& socketPath) { return new WireClient(socketPath); }

// ---- the sandbox's bus -------------------------------------------------------------------

namespace {

class NoUsb : public PlatformUsb {
 public:
  int init() override { return 0; }
  void exit() override {}
  PlatformUsbHandle* openDevice(uint16_t, uint16_t) override { return nullptr; }
  int claimInterface(PlatformUsbHandle*, int) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  int releaseInterface(PlatformUsbHandle*, int) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  int resetDevice(PlatformUsbHandle*) override { return PLATFORM_USB_ERROR_NO_DEVICE; }
  void close(PlatformUsbHandle*) override {}
  int controlTransfer(PlatformUsbHandle*, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                      unsigned) override {
    return PLATFORM_USB_ERROR_NO_DEVICE;
  }
  int bulkTransfer(PlatformUsbHandle*, uint8_t, uint8_t*, int, int* transferred, unsigned) override {
    if (transferred) *transferred = 0;
    return PLATFORM_USB_ERROR_NO_DEVICE;
  }
};

}  // namespace

PlatformUsb& usbNoDevices() {
  static NoUsb none;
  return none;
}

PlatformUsb& usbSandboxBus(const std::string& root) {
  static SandboxPeer<PlatformUsb> bus("usb.sock", usbWireClient);
  PlatformUsb* usb = bus.get(root);
  return usb ? *usb : usbNoDevices();
}
