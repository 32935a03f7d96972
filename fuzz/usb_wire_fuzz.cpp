// The simulated USB bus's two parsers against any bytes: the bus side runs the first
// line as a request against a simulated phone, the robot side parses the rest as an
// answer. A refused request ("-2") changes nothing at the phone; an accepted answer
// never carries more data than asked for, and a bulk answer no more than it transferred.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_lines.h"
#include "platform/seams/qx_usb_wire.h"
#include "sim/robot/sim_phone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLines in = fuzzLines(data, size);
  const std::string& request = in.request;
  const std::string& answer = in.answer;

  qxsim::SimPhone phone;
  phone.setMode(qxsim::PhoneMode::accessory);
  qxsim::SimPhoneUsb usb(phone);
  UsbWireServer server(usb);
  fuzzRequire(server.execute("open 6353 11521") == "1");
  std::string out = server.execute(request);
  fuzzRequire(!out.empty() && out.find('\n') == std::string::npos);
  if (out == "-2") fuzzRequire(phone.packets().empty() && phone.badPackets() == 0 && phone.reads() == 0);

  const char* const ops[] = {"init", "open", "control", "bulk"};
  for (const char* op : ops) {
    UsbWireAnswer a;
    size_t max = size % 64;
    if (!usbWireParseAnswer(op, answer, max, a)) continue;
    fuzzRequire(a.data.size() <= max);
    if (std::string(op) == "bulk") fuzzRequire(a.transferred >= 0 && a.data.size() <= static_cast<size_t>(a.transferred));
    if (std::string(op) == "init" || std::string(op) == "open") fuzzRequire(a.data.empty());
  }
  return 0;
}
