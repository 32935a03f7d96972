// Answers of the measurement cycle's transmitter (see mb_master_answers_cycle.cpp).
#pragma once

#include <cstdint>

struct MbAnswer;

// Function 81, the non-inverse time-reset answer: result code (1 in the inverse system).
uint8_t mb_master_process_time_reset_answer_nia(const MbAnswer& a);
// Function 102, a mobile beacon's own position: 18 bytes with source byte 1.
uint8_t mb_master_process_imu_pos_answer(const MbAnswer& a);
// Function 83 in its 58-byte multi-frequency form, and function 84 that continues it.
uint8_t mb_master_process_mf_range_result(const MbAnswer& a);
uint8_t mb_master_process_mf_range_result_more(const MbAnswer& a);
