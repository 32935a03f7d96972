// Our stand-in for the positioning API library "libquovapi.so". The version query is
// answered here; qx_open_port_by_name opens the named serial line and greets the
// motors board with the name, and every later call is one request and one answer on
// that line (sim/robot/motors_wire.h) to the simulated motors board of qx_robotsim.
// No port, no answer within the time-out or a refused call give false.
//
// Built twice: in full, and without qx_set_robot_motors_control2
// (QX_QUOVAPI_WITHOUT_MOTORS_CONTROL2), each in its own output folder.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#pragma GCC visibility push(default)
#include "robot/main/quovapi.h"
#pragma GCC visibility pop
#include "sim/robot/motors_wire.h"

namespace {

enum Function : uint8_t {
#define QX_INDEX(name, kind) fn_##name,
  QUOVAPI_FUNCTIONS(QX_INDEX)
#undef QX_INDEX
};

constexpr uint32_t STANDIN_VERSION = 12345;
constexpr int ANSWER_TIMEOUT_MS = 400;

int portFd = -1;

// How many buffer bytes each call hands over; calls the robot program makes no use of
// hand over the whole buffer.
size_t inputSize(Function f) {
  switch (f) {
    case fn_qx_get_device_version_and_id:
    case fn_qx_get_robot_telemetry:
    case fn_qx_robotq7_get_lidars:
      return 0;
    case fn_qx_get_robot_settings:
      return 1;
    case fn_qx_set_robot_motors_control:
      return 3;
    case fn_qx_write_fw_address:
      return 4;
    case fn_qx_set_robot_command:
      return 7;
    case fn_qx_set_robot_program_item2:
      return 15;
    case fn_qx_set_robot_motors_control2:
      return 17;
    case fn_qx_set_robot_position:
      return 32;
    case fn_qx_set_robot_settings:
      return 34;
    case fn_qx_write_fw_buffer:
      return 36;
    default:
      return QUOVAPI_BUFFER_SIZE;
  }
}

void closePort() {
  if (portFd >= 0) ::close(portFd);
  portFd = -1;
}

bool writeAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(portFd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits for the answer to function f; answers to earlier, timed-out calls are skipped.
bool readAnswer(uint8_t f, qxsim::MotorsWireFrame& answer) {
  std::vector<uint8_t> stream;
  for (int waited = 0; waited < ANSWER_TIMEOUT_MS;) {
    pollfd p{portFd, POLLIN, 0};
    int r = ::poll(&p, 1, 10);
    waited += 10;
    if (r <= 0) continue;
    uint8_t buf[256];
    ssize_t n = ::read(portFd, buf, sizeof buf);
    if (n <= 0) continue;
    stream.insert(stream.end(), buf, buf + n);
    while (qxsim::motorsWireTake(stream, qxsim::MOTORS_WIRE_ANSWER, answer))
      if (answer.function == f) return true;
  }
  return false;
}

bool exchange(Function f, std::vector<uint8_t> payload, uint8_t* out) {
  if (portFd < 0) return false;
  ::tcflush(portFd, TCIFLUSH);
  if (!writeAll(qxsim::motorsWireEncode({qxsim::MOTORS_WIRE_REQUEST, f, 0, std::move(payload)}))) return false;
  qxsim::MotorsWireFrame answer;
  if (!readAnswer(f, answer) || answer.status != 1) return false;
  if (out && !answer.payload.empty())
    std::memcpy(out, answer.payload.data(), std::min<size_t>(answer.payload.size(), QUOVAPI_BUFFER_SIZE));
  return true;
}

bool callAddr(Function f, uint8_t address, uint8_t* buf) {
  std::vector<uint8_t> payload{address};
  if (buf) payload.insert(payload.end(), buf, buf + inputSize(f));
  return exchange(f, payload, buf);
}

bool callBuf(Function f, uint8_t* buf) {
  std::vector<uint8_t> payload;
  if (buf) payload.assign(buf, buf + inputSize(f));
  return exchange(f, payload, buf);
}

bool callVoid(Function f) { return exchange(f, {}, nullptr); }

bool openLine(const char* name) {
  portFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (portFd < 0) return false;
  termios tio{};
  if (::tcgetattr(portFd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(portFd, TCSANOW, &tio);
  }
  return true;
}

}  // namespace

extern "C" {

bool qx_api_version(uint8_t* buf) {
  if (!buf) return false;
  for (int i = 0; i < 4; i++) buf[i] = static_cast<uint8_t>(STANDIN_VERSION >> (8 * i));
  return true;
}

bool qx_open_port_by_name(const char* name) {
  closePort();
  if (!name || !openLine(name)) return false;
  std::vector<uint8_t> hello(name, name + ::strnlen(name, QUOVAPI_PORT_NAME_MAX + 1));
  if (exchange(fn_qx_open_port_by_name, hello, nullptr)) return true;
  closePort();
  return false;
}

bool qx_close_port(void) {
  closePort();
  return true;
}

#define QX_FORWARD_ADDR(name) \
  bool name(uint8_t address, uint8_t* buf) { return callAddr(fn_##name, address, buf); }
#define QX_FORWARD_BUF(name) \
  bool name(uint8_t* buf) { return callBuf(fn_##name, buf); }
#define QX_FORWARD_VOID(name) \
  bool name(void) { return callVoid(fn_##name); }

// Every other name is forwarded to the board.
QX_FORWARD_ADDR(qx_get_device_version_and_id)
#ifndef QX_QUOVAPI_WITHOUT_MOTORS_CONTROL2
QX_FORWARD_ADDR(qx_set_robot_motors_control2)
#endif
QX_FORWARD_ADDR(qx_wake_device)
QX_FORWARD_ADDR(qx_send_to_sleep_device)
QX_FORWARD_ADDR(qx_get_beacon_telemetry)
QX_FORWARD_ADDR(qx_get_ultrasound_settings)
QX_FORWARD_ADDR(qx_set_ultrasound_settings)
QX_FORWARD_ADDR(qx_set_default_settings)
QX_FORWARD_ADDR(qx_reset_device)
QX_FORWARD_ADDR(qx_set_beacon_location)
QX_FORWARD_ADDR(qx_set_robot_motors_control)
QX_FORWARD_ADDR(qx_set_robot_program_item)
QX_FORWARD_ADDR(qx_set_robot_program_item2)
QX_FORWARD_ADDR(qx_set_robot_command)
QX_FORWARD_ADDR(qx_set_robot_position)
QX_FORWARD_ADDR(qx_get_robot_telemetry)
QX_FORWARD_ADDR(qx_get_robot_settings)
QX_FORWARD_ADDR(qx_set_robot_settings)
QX_FORWARD_BUF(qx_get_devices_list)
QX_FORWARD_BUF(qx_get_last_locations)
QX_FORWARD_BUF(qx_get_last_locations2)
QX_FORWARD_BUF(qx_get_last_distances)
QX_FORWARD_BUF(qx_get_update_rate_setting)
QX_FORWARD_BUF(qx_set_update_rate_setting)
QX_FORWARD_BUF(qx_add_submap)
QX_FORWARD_BUF(qx_delete_submap)
QX_FORWARD_BUF(qx_freeze_submap)
QX_FORWARD_BUF(qx_unfreeze_submap)
QX_FORWARD_BUF(qx_get_submap_settings)
QX_FORWARD_BUF(qx_set_submap_settings)
QX_FORWARD_BUF(qx_beacons_to_axes)
QX_FORWARD_BUF(qx_read_flash_dump)
QX_FORWARD_BUF(qx_write_flash_dump)
QX_FORWARD_BUF(qx_get_air_temperature)
QX_FORWARD_BUF(qx_set_air_temperature)
QX_FORWARD_BUF(qx_set_beacons_distance)
QX_FORWARD_BUF(qx_write_fw_address)
QX_FORWARD_BUF(qx_write_fw_buffer)
QX_FORWARD_BUF(qx_robotq7_get_power)
QX_FORWARD_BUF(qx_robotq7_get_encoders)
QX_FORWARD_BUF(qx_robotq7_get_lidars)
QX_FORWARD_BUF(qx_robotq7_get_location)
QX_FORWARD_BUF(qx_robotq7_get_raw_imu)
QX_FORWARD_BUF(qx_robotq7_set_motors)
QX_FORWARD_BUF(qx_device_is_modem)
QX_FORWARD_BUF(qx_device_is_beacon)
QX_FORWARD_BUF(qx_device_is_nimbet)
QX_FORWARD_BUF(qx_device_is_robot)
QX_FORWARD_VOID(qx_open_port)
QX_FORWARD_VOID(qx_erase_map)
QX_FORWARD_VOID(qx_freeze_map)
QX_FORWARD_VOID(qx_unfreeze_map)
QX_FORWARD_VOID(qx_write_fw_start_update)

}  // extern "C"
