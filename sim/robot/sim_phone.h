// A simulated Android phone on the robot's USB port: absent, in its normal mode
// (0x19D2:0x1352) or in accessory mode (0x18D1:0x2D01). In normal mode it answers the
// accessory requests 51 (protocol 2), 52 (identification strings, kept by index) and 53
// (switch: it comes back in accessory mode). In accessory mode it checks and captures
// every packet sent to endpoint 0x01 and answers each read of endpoint 0x81 with a
// 39-byte reply carrying the flags and buttons set by the test. Faults: silent, bad CRC,
// short reply, unplug after n packets, slow control transfers. Thread-safe.
// SimPhoneUsb serves it through the platform's USB seam.
//
// Control verbs (after "phone " on the robot boards' control line), answers end "ok" or
// "error <why>":
//   mode absent|normal|accessory   reply <flags> <buttons> [id]
//   fault none|silent|badcrc|short|unplug <n>|slow <ms>
//   packets   (one hex line per good packet)   bad   (count of bad packets)
//   strings   (the identification strings, one a line)   clear
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/seams/qx_usb.h"

namespace qxsim {

enum class PhoneMode { absent, normal, accessory };

struct PhoneControl {
  uint8_t requestType = 0, request = 0;
  uint16_t value = 0, index = 0;
  std::vector<uint8_t> data;  // what the robot sent (OUT requests)
  unsigned timeoutMs = 0;
};

struct PhoneFaults {
  bool silent = false;        // reads time out
  bool badCrc = false;        // replies with a broken CRC
  bool shortReply = false;    // replies of 20 bytes
  int unplugAfter = -1;       // unplugged after this many more packets (-1 never)
  uint32_t controlDelayUs = 0;  // each control transfer takes this long (platform sleep)
};

class SimPhone {
 public:
  void setMode(PhoneMode m);
  PhoneMode mode() const;
  void setReply(uint8_t flags, uint16_t buttons, uint16_t id = 65);
  void setFaults(const PhoneFaults& f);
  std::string execute(const std::string& args);

  // ---- the device side, reached through SimPhoneUsb ----
  // An opened device of these ids; 0 when none answers to them.
  int open(uint16_t vendor, uint16_t product);
  bool handleAlive(int generation) const;
  int control(int generation, const PhoneControl& c, uint8_t* in, uint16_t length);
  int bulkOut(int generation, const uint8_t* data, int length, int* transferred);
  int bulkIn(int generation, uint8_t* data, int length, int* transferred);
  void reset(int generation);

  // ---- captures ----
  std::vector<std::vector<uint8_t>> packets() const;  // good packets, in order
  int badPackets() const;                             // wrong start, size or CRC
  std::vector<PhoneControl> controls() const;
  std::string identification(int index) const;  // "" when not sent
  int opens() const;
  int resets() const;
  int reads() const;
  void clearCaptures();

 private:
  mutable std::mutex lock_;
  PhoneMode mode_ = PhoneMode::absent;
  int generation_ = 1;  // a new one at every plug-in or switch: old handles die
  uint8_t flags_ = 0;
  uint16_t buttons_ = 0;
  uint16_t replyId_ = 65;
  PhoneFaults faults_;
  std::vector<std::vector<uint8_t>> packets_;
  int badPackets_ = 0;
  std::vector<PhoneControl> controls_;
  std::string strings_[6];
  int opens_ = 0, resets_ = 0, reads_ = 0;

  void replug(PhoneMode m);
};

// The seam backend over one simulated phone; counts init and exit.
class SimPhoneUsb : public PlatformUsb {
 public:
  explicit SimPhoneUsb(SimPhone& phone) : phone_(phone) {}
  ~SimPhoneUsb() override;
  void failInit(bool fail) { failInit_ = fail; }
  int inits() const { return inits_; }
  int exits() const { return exits_; }
  int openHandles() const;

  int init() override;
  void exit() override;
  PlatformUsbHandle* openDevice(uint16_t vendor, uint16_t product) override;
  int claimInterface(PlatformUsbHandle* h, int iface) override;
  int releaseInterface(PlatformUsbHandle* h, int iface) override;
  int resetDevice(PlatformUsbHandle* h) override;
  void close(PlatformUsbHandle* h) override;
  int controlTransfer(PlatformUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned timeoutMs) override;
  int bulkTransfer(PlatformUsbHandle* h, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeoutMs) override;

 private:
  SimPhone& phone_;
  mutable std::mutex lock_;
  std::vector<int*> handles_;  // each handle is the phone generation it was opened on
  bool failInit_ = false;
  int inits_ = 0, exits_ = 0;

  int generation(PlatformUsbHandle* h) const;
};

}  // namespace qxsim
