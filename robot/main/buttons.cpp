#include "main/buttons.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "main/localtime.h"
#include "main/serial_ports.h"

namespace qxrobot {

const char* const BUTTONS_PORT = "/dev/ttyS0";
ButtonsSerial buttonsSerial;

namespace {

constexpr int BUTTON_TIMES = 255;
constexpr int BUTTONS_USED = 22;
constexpr double PORT_CHECK_SEC = 3.0;
constexpr int POLL_MS = 50;

double buttons_push_time[BUTTON_TIMES];
uint32_t buttons_pushed = 0;
double buttons_cur_time = 0;
double buttons_prev_time = 0;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One byte within POLL_MS; false when none came.
bool readByte(int fd, uint8_t& byte) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, POLL_MS) <= 0) return false;
  if (!(p.revents & POLLIN)) {
    sleepMs(POLL_MS);  // a hung-up line reports at once; do not spin on it
    return false;
  }
  return ::read(fd, &byte, 1) == 1;
}

}  // namespace

void buttonsApply(ButtonsSerial& bs, ButtonsFrameAssembler::Result result, const ButtonsFrameAssembler& a) {
  using R = ButtonsFrameAssembler::Result;
  if (result == R::crcError) {
    std::printf("Buttons CRC error  % d\r\n", static_cast<int>(a.count()));
    return;
  }
  if (result != R::good && result != R::copiesDiffer) return;
  {
    std::lock_guard<std::mutex> guard(bs.lock_);
    if (result == R::copiesDiffer) {
      std::printf("Buttons state copies differ \r");
    } else {
      bs.buttonsPushedMask = a.states();
      bs.updated = true;
    }
  }
  if (bs.anyInputPacketCallback) bs.anyInputPacketCallback();
}

void buttons_uart_thread(ButtonsSerial* bs) {
  int fd = buttonsPortOpen(BUTTONS_PORT);
  double nextCheck = getCurrentTimeSec() + PORT_CHECK_SEC;
  ButtonsFrameAssembler assembler;
  while (!bs->terminationRequired.load()) {
    double now = getCurrentTimeSec();
    if (now > nextCheck) {
      if (fd >= 0) ::close(fd);
      fd = buttonsPortOpen(BUTTONS_PORT);
      nextCheck = now + PORT_CHECK_SEC;
      assembler.reset();
    }
    if (fd < 0) {
      sleepMs(POLL_MS);
      continue;
    }
    uint8_t byte = 0;
    if (!readByte(fd, byte)) continue;
    nextCheck = getCurrentTimeSec() + PORT_CHECK_SEC;
    ButtonsFrameAssembler::Result r = assembler.push(byte);
    if (r == ButtonsFrameAssembler::Result::pending) continue;
    if (r != ButtonsFrameAssembler::Result::crcError) tcflush(fd, TCIFLUSH);
    buttonsApply(*bs, r, assembler);
  }
  if (fd >= 0) ::close(fd);
  std::printf("close buttons read thread \r");
}

void buttons_init() {
  buttons_pushed = 0;
  for (int i = 0; i < BUTTONS_USED; i++) buttons_push_time[i] = 0;
  buttons_cur_time = buttons_prev_time = getCurrentTimeSec();
  {
    std::lock_guard<std::mutex> guard(buttonsSerial.lock_);
    buttonsSerial.buttonsPushedMask = 0;
    buttonsSerial.updated = false;
  }
  buttonsSerial.terminationRequired.store(false);
  buttonsSerial.thread_ = std::thread(buttons_uart_thread, &buttonsSerial);
}

void buttons_deinit() {
  buttonsSerial.terminationRequired.store(true);
  if (buttonsSerial.thread_.joinable()) buttonsSerial.thread_.join();
}

bool check_buttons_events() {
  uint32_t mask;
  {
    std::lock_guard<std::mutex> guard(buttonsSerial.lock_);
    mask = buttonsSerial.buttonsPushedMask;
  }
  buttons_prev_time = buttons_cur_time;
  buttons_cur_time = getCurrentTimeSec();
  for (int i = 0; i < BUTTONS_USED; i++)
    if (mask & (1u << i)) buttons_push_time[i] = buttons_cur_time;
  return false;
}

bool button_was_pressed(int id) { return id >= 0 && id < 32 && (buttons_pushed & (1u << id)) != 0; }

double get_button_push_time(int id) { return (id >= 0 && id < BUTTON_TIMES) ? buttons_push_time[id] : 0.0; }

}  // namespace qxrobot
