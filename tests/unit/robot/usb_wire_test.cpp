// The simulated USB bus's lines: requests run against the simulated phone, answers
// parsed back, malformed lines refused, and the sandbox's choice of backend.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/seams/qx_platform.h"
#include "platform/seams/qx_usb_wire.h"
#include "sim/robot/sim_phone.h"
#include "support/temp_dir.h"

namespace {

class UsbWire : public ::testing::Test {
 protected:
  void SetUp() override { phone.setMode(qxsim::PhoneMode::accessory); }
  qxsim::SimPhone phone;
  qxsim::SimPhoneUsb usb{phone};
  UsbWireServer server{usb};
};

}  // namespace

TEST_F(UsbWire, CallsRunAgainstThePhone) {
  EXPECT_EQ(server.execute("init"), "0");
  EXPECT_EQ(server.execute("open 6353 4946"), "0");  // 0x18D1 0x1352: no such device
  EXPECT_EQ(server.execute("open 6353 11521"), "1");
  EXPECT_EQ(server.execute("claim 1 0"), "0");
  phone.setReply(0x0F, 0x0208);
  std::string in = server.execute("bulk 1 129 39 100 -");
  UsbWireAnswer a;
  ASSERT_TRUE(usbWireParseAnswer("bulk", in, 39, a)) << in;
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.transferred, 39);
  ASSERT_EQ(a.data.size(), 39u);
  EXPECT_EQ(a.data[5], 0x0F);
  EXPECT_EQ(a.data[6], 0x08);
  EXPECT_EQ(a.data[7], 0x02);
  EXPECT_EQ(server.execute("bulk 1 1 3 100 ff4731"), "0 3 -");
  EXPECT_EQ(phone.badPackets(), 1);
  EXPECT_EQ(server.execute("close 1"), "0");
  EXPECT_EQ(server.execute("claim 1 0"), "-2");  // closed handle
}

TEST_F(UsbWire, ControlTransfersBothWays) {
  phone.setMode(qxsim::PhoneMode::normal);
  ASSERT_EQ(server.execute("open 6610 4946"), "1");
  UsbWireAnswer a;
  ASSERT_TRUE(usbWireParseAnswer("control", server.execute("control 1 192 51 0 0 2 1000 -"), 2, a));
  EXPECT_EQ(a.rc, 2);
  EXPECT_EQ(a.data, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(server.execute("control 1 64 52 0 3 4 1000 312e3000"), "4 -");
  EXPECT_EQ(phone.identification(3), std::string("1.0", 4));
}

TEST_F(UsbWire, MalformedRequestsAreRefusedAndChangeNothing) {
  ASSERT_EQ(server.execute("open 6353 11521"), "1");
  const char* const bad[] = {
      "",
      "launch",
      "init now",
      "open 6353",
      "open 6353 99999999",
      "open -1 5",
      "claim x 0",
      "bulk 1 1 3 100 ff47",      // fewer bytes than the length says
      "bulk 1 1 3 100 ff47zz",    // not hex
      "bulk 1 129 99999 100 -",   // longer than any transfer
      "bulk 2 129 39 100 -",      // no such handle
      "control 1 64 52 0 3 4 1000 31",
      "control 1 999 52 0 3 4 1000 -",
      "bulk 1 1 3 100 ff4731 extra",
  };
  for (const char* line : bad) EXPECT_EQ(server.execute(line), "-2") << line;
  EXPECT_TRUE(phone.packets().empty());
  EXPECT_EQ(phone.badPackets(), 0);
  EXPECT_EQ(phone.reads(), 0);
}

TEST(UsbWireAnswerParse, Table) {
  struct Case {
    const char* op;
    const char* line;
    size_t max;
    bool ok;
  };
  const Case cases[] = {
      {"init", "0", 0, true},           {"init", "0 1", 0, false},       {"init", "", 0, false},
      {"open", "x", 0, false},          {"control", "2 0200", 2, true},  {"control", "2 020000", 2, false},
      {"control", "0 -", 0, true},      {"control", "2", 2, false},      {"bulk", "0 39 -", 39, true},
      {"bulk", "0 40 -", 39, false},    {"bulk", "0 1 0102", 39, false}, {"bulk", "-7 0 -", 39, true},
      {"bulk", "0 -1 -", 39, false},    {"bulk", "0 2 0g01", 39, false},
  };
  for (const Case& c : cases) {
    UsbWireAnswer a;
    EXPECT_EQ(usbWireParseAnswer(c.op, c.line, c.max, a), c.ok) << c.op << " " << c.line;
    if (c.ok) {
      EXPECT_LE(a.data.size(), c.max);
    }
  }
}

TEST(UsbSeam, SandboxWithoutBusHasNoDevices) {
  TempDir d;
  platform_set_root(d.path());
  PlatformUsb& usb = platform_usb();
  EXPECT_EQ(usb.init(), 0);
  EXPECT_EQ(usb.openDevice(0x18D1, 0x2D01), nullptr);
  platform_reset();
}

TEST(UsbSeam, SandboxBusThatIsNotServingGivesErrors) {
  TempDir d;
  std::ofstream(d.path() + "/usb.sock") << "";  // a file, no server behind it
  platform_set_root(d.path());
  PlatformUsb& usb = platform_usb();
  EXPECT_LT(usb.init(), 0);
  EXPECT_EQ(usb.openDevice(0x18D1, 0x2D01), nullptr);
  platform_reset();
}

// The program's libusb backend is taken in the sandbox only when it says it serves the
// sandbox (its libusb is the preloaded shim); else the sandbox keeps to its own bus, which
// here, with no "<root>/usb.sock", has no devices.
TEST(UsbSeam, SystemBackendIsUsedInTheSandboxOnlyWhenItServesIt) {
  qxsim::SimPhone phone;
  phone.setMode(qxsim::PhoneMode::accessory);
  qxsim::SimPhoneUsb system{phone};
  struct Case {
    bool sandbox, servesSandbox, usesSystem;
  } cases[] = {{true, true, true}, {true, false, false}, {false, false, true}, {false, true, true}};
  for (const Case& c : cases) {
    TempDir d;
    if (c.sandbox) platform_set_root(d.path());
    platform_set_usb_system(&system, c.servesSandbox);
    EXPECT_EQ(&platform_usb() == &system, c.usesSystem) << c.sandbox << c.servesSandbox;
    PlatformUsbHandle* h = platform_usb().openDevice(0x18D1, 0x2D01);
    EXPECT_EQ(h != nullptr, c.usesSystem) << c.sandbox << c.servesSandbox;
    if (h) platform_usb().close(h);
    platform_set_usb_system(nullptr);
    platform_reset();
  }
}
