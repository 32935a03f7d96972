// The request/answer frame of the motherboard link, as pure functions over bytes:
// [1][command][size n][n payload bytes][CRC-16 low, high]. An error answer is
// [1][command | 0x80][error code][CRC].
#pragma once

#include <cstdint>

constexpr uint8_t PI2M_FRAME_START = 1;
constexpr uint16_t PI2M_FRAME_OVERHEAD = 5;
constexpr uint16_t PI2M_MAX_PAYLOAD = 255;
constexpr uint8_t PI2M_ERROR_FLAG = 0x80;

// Results of one request (error codes of an error answer are 1..255).
constexpr uint16_t PI2M_OK = 0;
constexpr uint16_t PI2M_SPI_FAILED = 256;
constexpr uint16_t PI2M_BAD_CRC = 257;
constexpr uint16_t PI2M_BAD_START = 258;
constexpr uint16_t PI2M_ERROR_CODE_ZERO = 259;  // an error answer that carries code 0

// Writes the request frame into out; returns its size, or 0 when the payload is over
// PI2M_MAX_PAYLOAD bytes or out cannot hold the frame.
uint16_t pi2m_build_request(uint8_t cmd, const uint8_t* payload, uint16_t n, uint8_t* out, uint16_t outCap);
// Checks an answer that should carry m payload bytes (m + 5 bytes were clocked in).
// Returns PI2M_OK, PI2M_BAD_START, PI2M_BAD_CRC, the error code of an error answer,
// or PI2M_ERROR_CODE_ZERO.
uint16_t pi2m_check_answer(const uint8_t* answer, uint16_t m);
