// A simulated motors and odometry board as the stand-in positioning API library reaches
// it over a serial line (sim/robot/motors_wire.h): version and CPU id, settings pages
// 0, 50, 51 and 99, telemetry (type-1 pages from its state, scripted pages of any type
// before them), lidar words, program items and robot commands (command 9 steps
// cur_movement through the stored items, 0 and 4 stop), firmware address, chunks and
// start. Every call is captured with its time and bytes; faults are set per function.
// Thread-safe: a serving thread and a test may use it at once.
//
// Control verbs (after "motors <i> " on the robot boards' control line):
//   version <major>.<minor>.<minor2>   cpuid <hex>   battery <x100mV>   alarm <dir>
//   lidar <k> <word>   step <reads per item>   page <hex>   (a scripted telemetry page)
//   run <n>   (n stored items of its own, run as by robot command 9)
//   fault <function> none|fail <n>|call <k>|delay <ms>|noanswer   (a delay holds the serving thread)
//   captures [function]   (one line each: "<seconds> <function> <hex>")
//   settings <page>   firmware   clear
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qxsim {

struct MotorsCapture {
  double time = 0;
  uint8_t function = 0;
  std::vector<uint8_t> payload;  // as the library sent it: address first where the call has one
};

struct MotorsFault {
  int failTimes = 0;  // refuse the next n calls
  int failCall = 0;   // refuse the k-th call (1 = the next one)
  int delayMs = 0;    // answer this much later
  bool noAnswer = false;
};

class SimMotorsBoard {
 public:
  static constexpr int LIDARS = 12;
  static constexpr size_t PAGE = 64;

  // The library's function index of a name, -1 when unknown; and the reverse.
  static int functionIndex(const std::string& name);
  static const char* functionName(uint8_t index);

  // Bytes the library wrote; returns the answer bytes (maybe after a delay fault).
  std::vector<uint8_t> receive(const uint8_t* data, size_t size);
  std::string execute(const std::string& args);

  void setVersion(uint8_t major, uint8_t minor, uint8_t minor2);
  void setCpuId(uint32_t id);
  void setBattery(uint8_t x100mv);
  void setLidarAlarm(uint8_t dir);
  void setLidarWord(int i, uint16_t word);
  void setStepReads(int reads);
  void runItems(int count);
  void scriptPage(const std::vector<uint8_t>& page);
  void setFault(int function, const MotorsFault& fault);
  // Runs for each call taken, in the serving thread, before the answer goes out: what
  // another thread of the robot does while its main thread waits in the library.
  using CallHook = std::function<void(uint8_t function)>;
  void setCallHook(CallHook hook);

  std::vector<MotorsCapture> captures(int function = -1) const;
  void clearCaptures();
  // The 32 stored data bytes of a page, empty when it was never written.
  std::vector<uint8_t> storedPage(uint8_t page) const;
  uint32_t firmwareAddress() const;
  std::vector<uint8_t> firmwareImage() const;
  bool firmwareStarted() const;

 private:
  struct Answer {
    bool send = true;
    int delayMs = 0;
    std::vector<uint8_t> bytes;
  };
  Answer handle(uint8_t function, const std::vector<uint8_t>& payload);
  bool refused(uint8_t function);
  bool dispatch(uint8_t function, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
  std::vector<uint8_t> telemetryPage();
  void robotCommand(uint8_t id);
  std::string capturesText(const std::string& name) const;
  std::string faultCommand(const std::string& args);

  mutable std::mutex lock_;
  std::vector<uint8_t> stream_;
  uint8_t version_[3] = {2, 5, 1};
  uint32_t cpuId_ = 0x00ABCDEF;
  uint8_t battery_ = 0;
  int16_t posX_cm_ = 0, posY_cm_ = 0;
  uint8_t alarmDir_ = 0;
  uint16_t lidars_[LIDARS] = {};
  std::map<uint8_t, std::vector<uint8_t>> pages_;
  std::vector<std::vector<uint8_t>> items_;
  uint8_t totalItems_ = 0;
  int curMovement_ = 255;
  int stepReads_ = 10;
  int readsOnItem_ = 0;
  std::deque<std::vector<uint8_t>> scripted_;
  uint32_t fwAddress_ = 0;
  std::vector<uint8_t> fwImage_;
  bool fwStarted_ = false;
  std::map<int, MotorsFault> faults_;
  std::map<int, int> calls_;
  std::vector<MotorsCapture> captures_;
  CallHook hook_;
};

}  // namespace qxsim
