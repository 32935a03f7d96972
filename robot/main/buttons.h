// The buttons board on the Pi's own serial port: a reader thread keeps the last mask
// of pushed buttons it reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "main/buttons_frame.h"

namespace qxrobot {

extern const char* const BUTTONS_PORT;

struct ButtonsSerial {
  uint32_t buttonsPushedMask = 0;  // guarded by lock_
  bool updated = false;            // guarded by lock_
  std::atomic<bool> terminationRequired{false};
  void (*anyInputPacketCallback)() = nullptr;
  std::thread thread_;
  std::mutex lock_;
};
extern ButtonsSerial buttonsSerial;

void buttons_init();
void buttons_deinit();
void buttons_uart_thread(ButtonsSerial* bs);
// Applies one assembler result to the reader's state with its console line.
void buttonsApply(ButtonsSerial& bs, ButtonsFrameAssembler::Result result, const ButtonsFrameAssembler& a);

// The button-event interface: reads the mask and records the times, reports no event.
bool check_buttons_events();
bool button_was_pressed(int id);
double get_button_push_time(int id);

}  // namespace qxrobot
