// Frames injected as if a device had sent them: sender, function, payload, then the CRC
// the radio appends. The router core fixture gives a clean device table around each
// test; the answer module's request state is reset too.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "protocols/mb_master_answers.h"
#include "protocols/pi2mboard.h"
#include "unit/router/router_core_fixture.h"
#include "utils/gen_utils.h"

using Bytes = std::vector<uint8_t>;

// sender, function, payload and two CRC bytes.
inline Bytes answerFrame(uint8_t sender, uint8_t function, const Bytes& payload) {
  Bytes f(payload.size() + 4, 0);
  f[0] = sender;
  f[1] = function;
  for (size_t i = 0; i < payload.size(); ++i) f[2 + i] = payload[i];
  set_crc16(f.data(), static_cast<uint8_t>(f.size() - 2));
  return f;
}

// A read answer of `total` bytes (CRC included) with data bytes from byte 3.
inline Bytes readAnswer(uint8_t sender, const Bytes& data, size_t total) {
  Bytes payload(total - 4, 0);
  payload[0] = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size() && i + 1 < payload.size(); ++i) payload[1 + i] = data[i];
  return answerFrame(sender, 3, payload);
}

// Function 91 with `lead` bytes before the embedded frame of `n` payload bytes.
inline Bytes announcement(uint8_t sender, uint8_t lead = 1, uint8_t n = 0, bool goodCrc = true) {
  Bytes payload(lead + 7u + n, 0x47);
  uint8_t* e = payload.data() + lead;
  const uint8_t header[5] = {0xFF, 0x47, 0x20, 0x00, n};
  for (uint8_t i = 0; i < 5; ++i) e[i] = header[i];
  for (uint8_t i = 0; i < n; ++i) e[5 + i] = i;
  set_crc16(e, static_cast<uint8_t>(5 + n));
  if (!goodCrc) payload.back() ^= 0x01;
  return answerFrame(sender, 91, payload);
}

class AnswersTest : public RouterCoreTest {
 protected:
  void SetUp() override {
    RouterCoreTest::SetUp();
    mb_master_answers_init();
    setInverse(false);
  }
  void TearDown() override {
    mb_master_answers_init();
    setInverse(false);
    RouterCoreTest::TearDown();
  }

  static uint8_t inject(const Bytes& f) { return mb_master_process_frame(f.data(), static_cast<uint16_t>(f.size())); }

  // The modem asked `address` for `code`.
  static void awaitRead(uint8_t address, uint16_t code) {
    readRequestAddress = address;
    mb_master_processing_request = code;
  }
  static void awaitWrite(uint8_t address, uint16_t code) {
    writeRequestAddress = address;
    mb_master_processing_request = code;
  }
};
