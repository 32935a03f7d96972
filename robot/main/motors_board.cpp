/*
 * Runs the exchange with the motors board: motors_board_check finds and opens the port, and
 * motors_board_service then makes one pass over the work that waits. Pending records and flags are
 * shared with other threads under motorsLock, so a step copies its record under the lock and calls
 * the library after releasing it. One-shot records leave their slot before the send and are not
 * sent again on failure, while a page transfer keeps its flag until it succeeds and is retried at
 * its own period. Without an open port the service, telemetry and lidar calls do nothing.
 */
#include "main/motors_board.h"

#include <cstdio>
#include <cstring>

#include "main/android_ctrl.h"
#include "main/localtime.h"
#include "main/motors_data.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "main/quovapi_binding.h"
#include "main/robot_state.h"
#include "main/serial_ports.h"
#include "platform/seams/qx_platform.h"
#include "realsense/realsense.h"

namespace qxrobot {

namespace {

constexpr uint8_t BOARD = MOTORS_BOARD_ADDRESS;
// The periods are in seconds and count from the start of one try to the earliest next one, whether
// the first succeeded or failed.
constexpr double VERSION_PERIOD = 1.12;
constexpr double SETTINGS_WRITE_PERIOD = 1.12;
constexpr double SETTINGS_READ_PERIOD = 1.04;
constexpr double MOVEMENT_PERIOD = 1.32;
constexpr double COMMAND_PAGE_PERIOD = 1.19;
constexpr double BUTTONS_QUICK_RETRY = 0.1286;
constexpr double BUTTONS_SLOW_RETRY = 1.09;
constexpr uint8_t SETTINGS_PAGE = 0, MOVEMENT_PAGE = 50, MOVEMENT_PAGE2 = 51, COMMAND_PAGE = 99;
// Data bytes 0 to 28 of a page carry the 29 bytes the board keeps of a record.
constexpr size_t PAGE_RECORD_BYTES = 29;

// Index of the serial port the link holds open, -1 while there is none.
int motorsPortSlot = -1;

// Paces one kind of page transfer. A call with wanted false leaves next alone, so a request raised
// long after the last try goes out at once. With a period of 1.12, a try at 50.0 holds back the
// next until 51.12.
struct Retry {
  double next = 0;
  // True when the transfer is wanted and its time has come; the next try is then set.
  bool due(bool wanted, double now, double period) {
    if (!wanted || now < next) return false;
    next = now + period;
    return true;
  }
};
Retry versionTry, settingsWrite, settingsRead, movementWrite, commandPageWrite;

uint8_t buttonsSent = 0;
int buttonsFailures = 0;
double buttonsNextTry = 0;

// Moves a waiting record out of its slot so that the transfer can run without motorsLock; out
// stays untouched when nothing waits.
template <class T>
bool takePending(PendingRecord<T>& slot, T& out) {
  std::lock_guard<std::mutex> guard(motorsLock);
  if (!slot.updated) return false;
  out = slot.rec;
  slot.updated = false;  // freed before the send: a newer record set meanwhile waits
  return true;
}

// The flag comes by reference so that it is read only once the lock is held; passed by value it
// would be read before.
bool flagSet(const bool& flag) {
  std::lock_guard<std::mutex> guard(motorsLock);
  return flag;
}

void setFlag(bool& flag, bool value) {
  std::lock_guard<std::mutex> guard(motorsLock);
  flag = value;
}

// Asks for the identity until one read succeeds; after that the received flag ends the call at
// once.
void readVersion(double now) {
  if (odo_cpu_id_received || !versionTry.due(true, now, VERSION_PERIOD)) return;
  QuorvantixDeviceVersion v{};
  if (!qxGetVersionAndId(BOARD, &v)) return;
  char id[16];
  {
    std::lock_guard<std::mutex> guard(motorsLock);
    odoVersionMajor = v.fwVerMajor;
    odoVersionMinor = v.fwVerMinor;
    odoVersionMinor2 = v.fwVerMinor2;
    // At least six hex digits, padded with zeros: an id of 0x1A2B becomes "001A2B". Eight digits
    // at most, so it fits both 16-byte buffers.
    std::snprintf(odo_cpu_id_short, sizeof odo_cpu_id_short, "%.06X", static_cast<unsigned>(v.cpuId));
    std::strcpy(id, odo_cpu_id_short);
    odo_cpu_id_received = true;
  }
  std::printf("Odo CPU ID: %s \r\n", id);
  std::printf("Odo version: %d %d %d \r\n", v.fwVerMajor, v.fwVerMinor, v.fwVerMinor2);
}

void sendMotionCommand() {
  QuorvantixMotorsSettings2 c;
  if (!takePending(motorsCmd2, c)) return;
  std::printf("Motors command: %d %d %d %d\r\n", c.mode, c.moveType, c.levelPercents, c.param1);
  if (!qxSetMotorsControl2(BOARD, c)) std::printf("...failed\r");
  // Cleared after a failed send too. The next movement page sets it again, so true then means
  // telemetry handled after this command.
  setFlag(telemetry1Updated_4movement, false);
}

void sendProgramItem() {
  QuorvantixRobotProgramItem2 item;
  if (!takePending(robotProgramItem2, item)) return;
  std::printf("Waypoint: %d of %d, %d\r\n", item.itemIndex + 1, item.totalItemsNum, item.opCode);
  if (!qxSetRobotProgramItem2(BOARD, item)) std::printf("...failed\r");
  // The last item, such as index 4 of 5, asks for the settings page, which readSettingsPage can
  // fetch later in this same pass.
  if (item.itemIndex + 1 == item.totalItemsNum) setFlag(readRobotSettingsNeeded, true);
}

void sendRobotCommand() {
  QuorvantixRobotCommand c;
  if (!takePending(robotCommand, c)) return;
  std::printf("Robot command: %d\r\n", c.commandId);
  if (!qxSetRobotCommand(BOARD, c)) std::printf("...failed\r");
}

void sendPosition(PendingRecord<QuorvantixRobotPosition>& slot, bool ultrasound) {
  QuorvantixRobotPosition p;
  if (!takePending(slot, p)) return;
  if (!qxSetRobotPosition(BOARD, p)) std::printf("Robot position send failed\r");
  if (ultrasound) std::printf("*");
}

// The camera's records while it is needed (EKF mode 2, and the first second until the
// mode is known), else the beacons'.
void sendPositions() {
  if (realsenseNeeded.load()) {
    sendPosition(robotPositionRealsense, false);
    return;
  }
  sendPosition(robotPositionUsound, true);
  sendPosition(robotAngle, false);
}

// Data bytes past size stay zero. The copy does not check size, so it must fit the page's data
// field.
bool sendPage(uint8_t page, const uint8_t* data, size_t size) {
  QuorvantixRobotSettings s{};
  s.page = page;
  std::memcpy(s.data, data, size);
  return qxSetRobotSettings(BOARD, s);
}

// robotSettings belongs to the main thread, which alone runs this service.
void writeSettingsPage(double now) {
  if (!settingsWrite.due(flagSet(writeRobotSettingsNeeded), now, SETTINGS_WRITE_PERIOD)) return;
  if (!sendPage(SETTINGS_PAGE, robotSettings.data_page0 + 3, PAGE_RECORD_BYTES)) {
    std::printf("Robot settings send failed\r");
    return;
  }
  std::printf("Robot settings sent: page %d \r\n", SETTINGS_PAGE);
  setFlag(writeRobotSettingsNeeded, false);
}

void readSettingsPage(double now) {
  if (!settingsRead.due(flagSet(readRobotSettingsNeeded), now, SETTINGS_READ_PERIOD)) return;
  QuorvantixRobotSettings s{};
  s.page = SETTINGS_PAGE;
  if (!qxGetRobotSettings(BOARD, &s)) {
    std::printf("Robot settings read failed\r");
    return;
  }
  std::printf("Robot settings received: page %d \r\n", SETTINGS_PAGE);
  std::memcpy(robotSettings.data_page0, s.data, PAGE_RECORD_BYTES);
  setFlag(readRobotSettingsNeeded, false);
}

bool sendMovementPage(uint8_t page, const uint8_t* data, size_t size) {
  bool ok = sendPage(page, data, size);
  if (ok)
    std::printf("Robot movement file sent: page %d \r\n", page);
  else
    std::printf("Robot movement file send failed\r");
  return ok;
}

// Both pages are tried each time and the flag falls only when both went through, so if one fails
// the other is sent again with it.
void writeMovementPages(double now) {
  if (!movementWrite.due(flagSet(writeMovementFileNeeded), now, MOVEMENT_PERIOD)) return;
  uint8_t settings[MOVEMENT_SETTINGS_SIZE];
  movementSettingsCopy(settings);
  bool first = sendMovementPage(MOVEMENT_PAGE, settings, 30);
  bool second = sendMovementPage(MOVEMENT_PAGE2, settings + 30, 2);
  if (first && second) setFlag(writeMovementFileNeeded, false);
}

void writeCommandPage(double now) {
  if (!commandPageWrite.due(flagSet(writeRobotCommandNeeded), now, COMMAND_PAGE_PERIOD)) return;
  uint8_t record[PAGE_RECORD_BYTES];
  {
    // setRobotCommand may rewrite the buffer meanwhile, so the record is copied under the lock. It
    // starts at byte 3, where the command stands.
    std::lock_guard<std::mutex> guard(motorsLock);
    std::memcpy(record, robotCommandBuffer + 3, sizeof record);
  }
  if (!sendPage(COMMAND_PAGE, record, sizeof record)) {
    std::printf("Robot command send failed\r");
    return;
  }
  std::printf("Robot command sent: page %d \r\n", COMMAND_PAGE);
  // The settings read asked for here waits for a later pass, as readSettingsPage has already run
  // in this one.
  std::lock_guard<std::mutex> guard(motorsLock);
  writeRobotCommandNeeded = false;
  readRobotSettingsNeeded = true;
}

// The phone's flags are read holding no lock of ours (the link's lock comes first).
void driveByButtons(double now) {
  uint8_t flags = static_cast<uint8_t>(getAndroidButtonsFlags());
  // Nothing goes out while the buttons match the state last sent with success, so holding one
  // button costs a single transfer.
  if (flags == buttonsSent || now < buttonsNextTry) return;
  if (qxSetMotorsControl(BOARD, motorsButtonsMotion(flags))) {
    buttonsSent = flags;
    buttonsFailures = 0;
    return;
  }
  // Failures 1 to 3 retry after 0.1286 s, the fourth and later ones after 1.09 s. A retry sends
  // the buttons as they are by then.
  if (buttonsFailures < 100) buttonsFailures++;
  buttonsNextTry = now + (buttonsFailures <= 3 ? BUTTONS_QUICK_RETRY : BUTTONS_SLOW_RETRY);
}

}  // namespace

// The first matching bit wins: flags 0x28 give move type 3, as 0x08 is tested before 0x20.
QuorvantixMotorsSettings motorsButtonsMotion(uint8_t flags) {
  constexpr uint8_t LEVEL = 50;
  if (flags & 0x08) return {1, 3, LEVEL};
  if (flags & 0x20) return {1, 2, LEVEL};
  if (flags & 0x02) return {1, 0, LEVEL};
  if (flags & 0x80) return {1, 1, LEVEL};
  return {0, 0, LEVEL};
}

// motors_board_init calls this with motorsLock held, so nothing here may take that lock: a
// std::mutex cannot be locked twice by one thread.
void motors_link_init() {
  motorsPortSlot = -1;
  for (Retry* r : {&versionTry, &settingsWrite, &settingsRead, &movementWrite, &commandPageWrite}) *r = Retry{};
  buttonsSent = 0;
  buttonsFailures = 0;
  buttonsNextTry = 0;
  motors_telemetry_reset();
}

bool motorsPortOpened() { return motorsPortSlot >= 0; }

// Dropping a port ends the call, and a replacement is looked for on the next one. A failed open
// moves on to the next port typed as motors.
void motors_board_check() {
  if (motorsPortSlot >= 0) {
    if (getPortTypeByIndex(motorsPortSlot) == PORT_MOTORS) return;
    motorsPortSlot = -1;
    qxClosePort();
    return;
  }
  for (int i = 0; i < SERIAL_PORTS_NUM; i++) {
    if (getPortTypeByIndex(i) != PORT_MOTORS) continue;
    const char* name = getPortNameByIndex(i);
    // The library opens the sandboxed device; the console names the board's own path.
    if (qxOpenPortByName(platform_path(name).c_str())) {
      std::printf("Motors port opened: %s\r\n", name);
      motorsPortSlot = i;
      return;
    }
    std::printf("Motors port open failed: %s\r\n", name);
  }
}

// The order decides what one pass can finish: a program item goes out before a robot command, and
// both before the settings page is read.
void motors_board_service() {
  if (motorsPortSlot < 0) return;
  double now = getCurrentTimeSec();
  readVersion(now);
  sendMotionCommand();
  sendProgramItem();
  sendRobotCommand();
  sendPositions();
  writeSettingsPage(now);
  readSettingsPage(now);
  writeMovementPages(now);
  writeCommandPage(now);
  driveByButtons(now);
}

bool motors_read_robot_telemetry() {
  if (motorsPortSlot < 0) return false;
  QuorvantixRobotTelemetry t{};
  if (!qxGetRobotTelemetry(BOARD, &t)) {
    std::printf("Read robot telemetry failed\r");
    return false;
  }
  motors_handle_telemetry_page(t.data);
  return true;
}

// Without a port the library is not called and lidars keeps its old contents.
bool motors_lidars_read(QuorvantixRobotQ7Lidars* lidars) {
  return motorsPortSlot >= 0 && qxRobotQ7GetLidars(lidars);
}

}  // namespace qxrobot
