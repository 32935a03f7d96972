// The oscilloscope on the global router: a receiver 5 and a transmitter 7 listed, the
// host's trace requests and the receiver's trace packets built by hand, the mode and
// the settings it reads put back afterwards.
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>

#include "dev_functions/oscill.h"
#include "router/devices_buffered_data.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "unit/router/router_core_fixture.h"

class OscillTest : public RouterCoreTest {
 protected:
  static constexpr uint8_t kRx = 5;
  static constexpr uint8_t kTx = 7;
  using Answer = std::array<uint8_t, OSCILL_ANSWER_SIZE>;

  void SetUp() override {
    RouterCoreTest::SetUp();
    setInverse(false);
    savedSkip_ = saveable_data_cflash.router_saveable2.oscill_skip_count;
    oscill_init();
    ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
    add(kRx);
    add(kTx);
  }
  void TearDown() override {
    oscill_init();
    ultrasonic_chans_set_mode(US_CHANS_MODE_OFF);
    saveable_data_cflash.router_saveable2.oscill_skip_count = savedSkip_;
    RouterCoreTest::TearDown();
  }

  // A host trace request: [address][function][byte 2][..][..][byte 5].
  bool request(uint8_t receiver, uint8_t byte2, uint8_t byte5, Answer* out = nullptr) {
    uint8_t frame[8] = {receiver, 3, byte2, 3, 0, byte5, 0, 0};
    Answer a;
    a.fill(0xEE);
    const bool ready = oscill_process_usb_request(receiver, frame, a.data());
    if (out) *out = a;
    return ready;
  }

  // Payload byte i of part p: a pattern that tells parts and traces apart.
  static uint8_t sample(uint8_t part, uint8_t i, uint8_t trace) { return static_cast<uint8_t>(trace * 64 + part * 7 + i); }

  // The additional bytes on show are those packet() made for that trace.
  static bool additionalShownFrom(uint8_t trace) {
    for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i)
      if (oscill_additional_trace()[i] != sample(OSCILL_ADDITIONAL_PART, i, trace)) return false;
    return true;
  }

  bool packet(uint8_t sender, uint8_t part, uint8_t extra, uint8_t trace = 1) {
    uint8_t p[OSCILL_PACKET_PAYLOAD];
    for (uint8_t i = 0; i < OSCILL_PART_SIZE; ++i) p[i] = sample(part, i, trace);
    p[OSCILL_PART_SIZE] = part;
    p[OSCILL_PART_SIZE + 1] = extra;
    return oscill_process_data_packet(sender, p, sizeof p);
  }

  // The 'Z' request, then the receiver's answer of the given parts; part 0 carries the
  // shift low byte, part 1 the high byte, part 7 the stage byte.
  void trace(std::initializer_list<uint8_t> parts, uint8_t trace = 1, uint8_t sender = kRx) {
    uint8_t z[OSCILL_REQUEST_SIZE];
    oscill_prepare_request(kRx, z);
    for (uint8_t p : parts) packet(sender, p, p == 0 ? kShiftLow : p == 1 ? kShiftHigh : kStage, trace);
  }

  static constexpr uint8_t kShiftLow = 0x34;
  static constexpr uint8_t kShiftHigh = 0x12;
  static constexpr uint8_t kStage = 0x42;
  uint8_t savedSkip_ = 1;
};
